/*
 * Serves a fresh speech setup status as JSON; asking can also record the paths of newly found
 * resources.
 */
#include "speech/speech_commands.h"

#include "speech/speech_setup.h"

namespace quillary {

std::vector<Command> speech_commands() {
    return {
        {"speech_setup_status", Mode::Sync,
         [](const Args&, AppHandle&) -> Result<Json> { return speech_setup_json(speech_setup_status()); }},
    };
}

}  // namespace quillary
