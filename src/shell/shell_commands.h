#pragma once
// The shell's own commands: the two hotkeys and restart_app.

#include <vector>

#include "framework/command.h"

namespace quillary {

std::vector<Command> shell_commands();

}  // namespace quillary
