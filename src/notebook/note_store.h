#pragma once
// One note's file on disk: its path, reading it with the kind of failure, and writing it
// atomically. The listing of whole folders is the walk's (note_walk.h).

#include <filesystem>
#include <string_view>

#include "core/fs.h"
#include "core/result.h"
#include "notebook/note_records.h"
#include "notebook/note_walk.h"

namespace quillary {

namespace fs = std::filesystem;

inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

fs::path note_path(const fs::path& folder, std::string_view id);

// The note in a file. A failure is the system text (of kind Missing when there is no such file,
// Unreadable otherwise), kNotUtf8 (Unreadable) or the parser's text (Unparsable).
Result<NoteFile> read_note(const fs::path& path);
// Whole file, atomically, and the file's cached entry dropped; the failure is the system text.
Status write_note(const fs::path& path, const NoteFile& note);

// Whether a directory entry's name is a note's: its extension is exactly "json".
bool is_note_file_name(std::string_view name);

}  // namespace quillary
