#include "notebook/note_commands.h"
#include "shell/command_tables.h"

namespace quillary {

std::vector<Command> notebook_commands() {
    return {
        {"list_notes", Mode::Sync, {}, [](const Args&, Caller&) { return list_notes(); }},
        {"load_note", Mode::Sync, {"id"},
         [](const Args& args, Caller&) -> Result<Json> {
             auto id = TRY(args.text("id"));
             return load_note(id);
         }},
        {"save_note", Mode::Sync, {"id", "title", "blocks"},
         [](const Args& args, Caller&) -> Result<Json> {
             auto id = TRY(args.text("id"));
             auto title = TRY(args.text("title"));
             auto blocks = TRY(args.text("blocks"));
             return save_note(id, title, blocks);
         }},
        {"rename_note", Mode::Sync, {"id", "title"},
         [](const Args& args, Caller&) -> Result<Json> {
             auto id = TRY(args.text("id"));
             auto title = TRY(args.text("title"));
             return rename_note(id, title);
         }},
        {"delete_note", Mode::Sync, {"id"},
         [](const Args& args, Caller&) -> Result<Json> {
             auto id = TRY(args.text("id"));
             return delete_note(id);
         }},
        {"restore_note", Mode::Sync, {"id"},
         [](const Args& args, Caller&) -> Result<Json> {
             auto id = TRY(args.text("id"));
             return restore_note(id);
         }},
        {"create_temp_note", Mode::Sync, {}, [](const Args&, Caller&) { return create_temp_note(); }},
        {"save_note_entities", Mode::Sync, {"id", "entities"},
         [](const Args& args, Caller&) -> Result<Json> {
             auto id = TRY(args.text("id"));
             auto entities = TRY(args.texts("entities"));
             return save_note_entities(id, entities);
         }},
    };
}

}  // namespace quillary
