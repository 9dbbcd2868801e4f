/*
 * Maps note ids to files and moves whole notes between disk and memory; a read stops at the first
 * step that fails.
 */
#include "notebook/note_store.h"

#include "core/text.h"
#include "notebook/listing_head_start.h"
#include "notebook/note_cache.h"

namespace quillary {

fs::path note_path(const fs::path& folder, std::string_view id) {
    // Appended as text, so an id with a dot keeps it: "a.b" gives "a.b.json".
    std::string name(id);
    name += ".json";
    return folder / name;
}

bool is_note_file_name(std::string_view name) {
    // The extension is what follows the last dot, provided something precedes that dot.
    auto dot = name.rfind('.');
    // ".json" alone has its last dot at 0 and is refused; "a.b.json" has it at 3 and passes.
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot) == ".json";
}

Result<NoteFile> read_note(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes.ok()) return std::move(bytes).failure();
    if (!is_valid_utf8(*bytes)) return fail(Fault::Unreadable, std::string(kNotUtf8));
    auto note = parse_note_file(*bytes);
    if (!note.ok()) return fail(Fault::Unparsable, std::move(note).error());
    return note;
}

Status write_note(const fs::path& path, const NoteFile& note) {
    note_notebook_written();
    // Dropped before the write, so the entry is gone even when the write fails.
    note_cache().forget(path);
    return write_file_atomic(path, note_json(note));
}

}  // namespace quillary
