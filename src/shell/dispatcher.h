#pragma once
// The program's one command table: every subsystem's own table joined. The window's bridge and
// the headless host both answer from it.

#include "framework/command.h"

namespace quillary {

struct CaptureState;

// Every command of the shell, the notebook, the capture, the service and the demo. The capture
// commands work on `capture`, which must outlive the table and every call answered from it.
CommandTable program_commands(CaptureState& capture);
// The same as the window's app has them: once its first listing has answered, the search
// snapshot is made in the background (search_warm_up, setup.h), so that the first search a
// person types is made from it. The headless host, whose first search is its own, has none.
CommandTable app_commands(CaptureState& capture);

}  // namespace quillary
