#pragma once
// The capture's table of commands: start_capture and stop_capture (capture_start.h,
// capture_stop.h), which run a recording, and the commands that offer the recordings a crash
// interrupted (recovered_recordings.h).

#include <vector>

#include "framework/command.h"

namespace quillary {

struct CaptureState;

// The capture commands over the program's one capture state, created at start.
std::vector<Command> capture_commands(CaptureState& state);

}  // namespace quillary
