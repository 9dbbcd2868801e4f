/*
 * Ties three command names to the demo functions, turning each JSON request into a plain call and
 * the outcome into a JSON answer.
 */
#include "demo/demo_commands.h"

#include "demo/demo_mode.h"

namespace quillary {

std::vector<Command> demo_commands() {
    return {
        {"enter_demo", Mode::Sync, [](const Args&, AppHandle&) -> Result<Json> { return enter_demo(); }},
        {"seed_demo_note", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             // The first argument that fails ends the command, so nothing is written from a partly
             // readable request.
             std::string id = TRY(args.text("id"));
             std::string title = TRY(args.text("title"));
             std::string blocks = TRY(args.text("blocks"));
             uint64_t minutes_ago = TRY(args.unsigned_integer("minutesAgo"));
             std::vector<std::string> entities = TRY(args.texts("entities"));
             TRY_STATUS(seed_demo_note(id, title, blocks, minutes_ago, entities));
             return Json(nullptr);
         }},
        {"leave_demo", Mode::Sync,
         [](const Args&, AppHandle&) -> Result<Json> {
             // A folder that could not be removed is only logged, so the answer is null then too.
             leave_demo();
             return Json(nullptr);
         }},
    };
}

}  // namespace quillary
