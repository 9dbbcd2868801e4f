#include "shell/command_tables.h"

namespace quillary {

std::vector<Command> capture_commands() {
    return {};
}

}  // namespace quillary
