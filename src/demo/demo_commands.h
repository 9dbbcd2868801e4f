#pragma once
// The demo's command table: enter_demo, seed_demo_note, leave_demo.

#include <vector>

#include "framework/command.h"

namespace quillary {

std::vector<Command> demo_commands();

}  // namespace quillary
