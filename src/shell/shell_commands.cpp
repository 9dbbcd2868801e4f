#include "shell/command_tables.h"

namespace quillary {

std::vector<Command> shell_commands() {
    return {};
}

}  // namespace quillary
