#pragma once
// The notebook's command table: notes, spaces, threads and search.

#include <vector>

#include "framework/command.h"

namespace quillary {

std::vector<Command> notebook_commands();

}  // namespace quillary
