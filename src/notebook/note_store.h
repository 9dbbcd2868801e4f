#pragma once
// Note files on disk: reading with the kind of failure, atomic writing, and the listing of a
// notes folder through a cache of what was read.
//
// The cache keeps each file's summary (and, once a search asked for it, its searchable text)
// keyed by the file's identity: device, inode, size and modification time in nanoseconds. Every
// write through write_note drops the entry, and a changed identity makes the next walk read the
// file again, so answers are those of a fresh read. A file that could not be read is kept as
// such too, so it is not read again (nor reported again) until it changes.
//
// A walk reads the files it must on every core and needs no notebook lock: each file is read
// whole, and the writers replace files by renaming, so a walk sees one version of every file.
// The cache has a lock of its own, held only to copy or publish entries. Callers hold the
// notebook lock (lock_notebook()) around read-change-write sequences, as before.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.h"
#include "core/result.h"
#include "notebook/note_records.h"
#include "notebook/note_search.h"

namespace quillary {

namespace fs = std::filesystem;

inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

fs::path note_path(const fs::path& folder, std::string_view id);

// The note in a file. A failure is the system text (of kind Missing when there is no such file,
// Unreadable otherwise), kNotUtf8 (Unreadable) or the parser's text (Unparsable).
Result<NoteFile> read_note(const fs::path& path);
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
// The same without copies of the summaries, which the answer shares with the cache, and with the
// number of note files of the folder that could not be read or parsed.
struct FolderNote {
    std::string file_name;
    std::shared_ptr<const NoteSummary> summary;
};
struct FolderNotes {
    std::vector<FolderNote> notes;
    size_t unreadable = 0;
};
FolderNotes folder_notes(const fs::path& folder);
// `visit` sees each note's file name and summary in listing order, valid during the call.
// Answers how many note files of the folder could not be read or parsed.
using FolderVisitor = std::function<void(const std::string& file_name, const NoteSummary& summary)>;
size_t walk_folder_notes(const fs::path& folder, const FolderVisitor& visit);

// One note of a search: its summary and its searchable text (title, " — ", plain text (note_text
// of its blocks), lowered), shared with the cache, so they stay valid while held.
struct SearchableNote {
    std::shared_ptr<const NoteSummary> summary;
    std::shared_ptr<const SearchText> text;
};
// The parsed notes of the current account's notes folder, in listing order, with their
// searchable texts (made once per version of a file, on every core, and kept in the cache).
// Takes no notebook lock: the answer is a snapshot that the caller searches at leisure.
std::vector<SearchableNote> searchable_notes();
// The same, visited in order.
using SearchVisitor = std::function<void(const NoteSummary& summary, const SearchText& text)>;
void visit_notes_for_search(const SearchVisitor& visit);

// Drops every cached entry (tests and benchmarks measure cold reads with it).
void clear_note_cache();

// Tests only: every walk reads its files one after another on the calling thread (true) or on
// every core (false), so that the two can be compared.
void set_single_pass_walks_for_tests(bool single);

}  // namespace quillary
