#pragma once
// The speech subsystem's table of commands: speech_setup_status, which tells the page whether
// transcription can run.

#include <vector>

#include "framework/command.h"

namespace quillary {

std::vector<Command> speech_commands();

}  // namespace quillary
