/*
 * Joins the subsystems' command lists into one table, in two variants: the plain one, and the
 * app's, where `list_notes` is wrapped to warm the search.
 */
#include "shell/dispatcher.h"

#include "capture/capture_commands.h"
#include "demo/demo_commands.h"
#include "notebook/notebook_commands.h"
#include "service/service_commands.h"
#include "shell/setup.h"
#include "shell/shell_commands.h"
#include "speech/speech_commands.h"

namespace quillary {

namespace {

std::vector<Command> all_commands(CaptureState& capture) {
    std::vector<Command> all;
    // `list` is a copy because the elements of a braced list are const; the commands are then
    // moved out of that copy.
    for (auto list : {shell_commands(), notebook_commands(), capture_commands(capture), speech_commands(),
                      service_commands(), demo_commands()})
        for (auto& c : list) all.push_back(std::move(c));
    return all;
}

}  // namespace

CommandTable program_commands(CaptureState& capture) { return CommandTable(all_commands(capture)); }

CommandTable app_commands(CaptureState& capture) {
    std::vector<Command> all = all_commands(capture);
    for (Command& c : all)
        if (c.name == "list_notes") c = warm_search_after(std::move(c));
    return CommandTable(std::move(all));
}

}  // namespace quillary
