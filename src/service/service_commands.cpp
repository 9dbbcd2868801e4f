#include "shell/command_tables.h"

namespace quillary {

std::vector<Command> service_commands() {
    return {};
}

}  // namespace quillary
