#include "shell/dispatcher.h"

#include "capture/capture_commands.h"
#include "demo/demo_commands.h"
#include "notebook/notebook_commands.h"
#include "service/service_commands.h"
#include "shell/shell_commands.h"
#include "speech/speech_commands.h"

namespace quillary {

CommandTable program_commands(CaptureState& capture) {
    std::vector<Command> all;
    for (auto list : {shell_commands(), notebook_commands(), capture_commands(capture), speech_commands(),
                      service_commands(), demo_commands()})
        for (auto& c : list) all.push_back(std::move(c));
    return CommandTable(std::move(all));
}

}  // namespace quillary
