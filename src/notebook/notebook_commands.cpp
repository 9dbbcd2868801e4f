#include "shell/command_tables.h"

namespace quillary {

std::vector<Command> notebook_commands() {
    return {};
}

}  // namespace quillary
