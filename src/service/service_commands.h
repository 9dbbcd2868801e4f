#pragma once
// The service's command table: sign-in, accounts and the online features.

#include <vector>

#include "framework/command.h"

namespace quillary {

std::vector<Command> service_commands();

}  // namespace quillary
