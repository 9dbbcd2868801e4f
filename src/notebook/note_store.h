#pragma once
// Note files on disk: reading with the kind of failure, atomic writing, and the listing of a
// notes folder through a cache of parsed notes.
//
// The cache keeps each file's summary (and, once asked for, its plain text) keyed by the file's
// identity: device, inode, size and modification time in nanoseconds. Every write through
// write_note drops the entry, and a changed identity makes the next listing read the file
// again, so answers are those of a fresh read. Callers hold the notebook lock
// (lock_notebook()) around each of these calls and around whole read-change-write sequences.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "notebook/note_records.h"
#include "notebook/note_search.h"

namespace quillary {

namespace fs = std::filesystem;

inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

enum class NoteFault { None, Missing, Unreadable, Unparsable };

struct NoteRead {
    std::optional<NoteFile> note;
    NoteFault fault = NoteFault::None;
    std::string error;  // the system text, kNotUtf8 or the parser text
};

fs::path note_path(const fs::path& folder, std::string_view id);

NoteRead read_note(const fs::path& path);
// Whole file, atomically; the failure is the system text.
Status write_note(const fs::path& path, const NoteFile& note);

// Whether a directory entry's name is a note's: its extension is exactly "json".
bool is_note_file_name(std::string_view name);

// The parsed notes of a folder in the order the folder listing gives them; unreadable and
// unparsable files are skipped. Nothing when the folder cannot be listed.
struct ListedNote {
    std::string file_name;
    NoteSummary summary;
};
std::vector<ListedNote> list_folder_notes(const fs::path& folder);
// The same without copies: `visit` sees each note's file name and summary, which stay valid
// until the next call into this store.
using FolderVisitor = std::function<void(const std::string& file_name, const NoteSummary& summary)>;
void walk_folder_notes(const fs::path& folder, const FolderVisitor& visit);

// Calls `visit` for every parsed note of the current account's notes folder, in listing order,
// with its summary and its searchable text (title, " — ", plain text (note_text of its blocks),
// and its lowered copy), kept in the cache with the note so that a repeated search reads nothing
// again. Takes the notebook lock for the whole walk, so `visit` must not wait for other threads.
using SearchVisitor = std::function<void(const NoteSummary& summary, const SearchText& text)>;
void visit_notes_for_search(const SearchVisitor& visit);

// Drops every cached entry (tests and benchmarks measure cold reads with it).
void clear_note_cache();

// Sets a file's modification time to `ms` milliseconds since the epoch.
Status set_file_time(const fs::path& path, int64_t ms);

}  // namespace quillary
