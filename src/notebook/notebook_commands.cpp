#include "notebook/notebook_commands.h"

#include "framework/app_handle.h"
#include "notebook/note_commands.h"
#include "notebook/note_records.h"
#include "notebook/space_commands.h"

namespace quillary {

std::vector<Command> notebook_commands() {
    return {
        // Off the window's thread: at tens of thousands of notes a listing takes long enough to
        // hold back keys and frames. The page sends it after the save it follows has answered.
        // The answer is written in kNoteSummarySpec's order already (list_notes_answer), so the
        // entry names no answer spec: putting megabytes in order again would only copy them.
        {"list_notes", Mode::Async,
         [](const Args&, AppHandle& app) -> Result<Json> {
             size_t unreadable = 0;
             auto list = list_notes_answer(&unreadable);
             if (list.ok()) tell_unreadable_notes(app, unreadable);
             return list;
         }},
        {"load_note", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             auto id = TRY(args.text("id"));
             return load_note(id);
         }},
        {"save_note", Mode::Sync,
         [](const Args& args, AppHandle& app) -> Result<Json> {
             auto id = TRY(args.text("id"));
             auto title = TRY(args.text("title"));
             auto blocks = TRY(args.text("blocks"));
             std::string kept_aside;
             auto saved = save_note(id, title, blocks, &kept_aside);
             if (!kept_aside.empty())
                 app.emit(kNoteKeptAsideEvent, Json{{"id", std::string(id)}, {"keptAs", kept_aside}});
             return saved;
         }},
        {"rename_note", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             auto id = TRY(args.text("id"));
             auto title = TRY(args.text("title"));
             return rename_note(id, title);
         }},
        {"delete_note", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             auto id = TRY(args.text("id"));
             return delete_note(id);
         }},
        {"restore_note", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             auto id = TRY(args.text("id"));
             return restore_note(id);
         }},
        {"create_temp_note", Mode::Sync, [](const Args&, AppHandle&) { return create_temp_note(); }},
        {"save_note_entities", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             auto id = TRY(args.text("id"));
             auto entities = TRY(args.texts("entities"));
             return save_note_entities(id, entities);
         }},
        // Off the window's thread too: it reads a snapshot and takes no notebook lock. Each hit
        // is written in kSearchHitSpec's order where it is found (search_notes_answer), so the
        // entry names no answer spec, as list_notes does.
        {"search_notes", Mode::Async,
         [](const Args& args, AppHandle&) -> Result<Json> {
             auto query = TRY(args.text("query"));
             return search_notes_answer(query);
         }},
        {"list_spaces", Mode::Sync, [](const Args&, AppHandle&) { return list_spaces(); }, &kSpaceSpec},
        {"create_space", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             auto name = TRY(args.text("name"));
             return create_space(name);
         },
         &kSpaceSpec},
        {"delete_space", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             auto id = TRY(args.text("id"));
             return delete_space(id);
         }},
        {"set_note_space", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             auto id = TRY(args.text("id"));
             auto space = TRY(args.opt_text("space"));
             return set_note_space(id, space);
         }},
        {"load_thread", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             auto id = TRY(args.text("noteId"));
             return load_thread(id);
         }},
        {"save_thread", Mode::Sync,
         [](const Args& args, AppHandle&) -> Result<Json> {
             auto id = TRY(args.text("noteId"));
             auto messages = TRY(args.any("messages"));
             return save_thread(id, messages);
         }},
    };
}

}  // namespace quillary
