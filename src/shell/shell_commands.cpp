#include "framework/app_handle.h"
#include "shell/command_tables.h"

namespace quillary {

std::vector<Command> shell_commands() {
    return {
        // The page calls it after an update was installed. The process is replaced before an
        // answer could be sent, so it never answers.
        {"restart_app", Mode::Sync, {}, [](const Args&, Caller& caller) -> Result<Json> {
             caller.app.restart();
             __builtin_unreachable();
         }},
    };
}

}  // namespace quillary
