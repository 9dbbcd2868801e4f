#include "shell/command_tables.h"

namespace quillary {

std::vector<Command> demo_commands() {
    return {};
}

}  // namespace quillary
