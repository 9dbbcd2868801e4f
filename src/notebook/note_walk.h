#pragma once
// The walk of a notes folder: the listing of its note files, brought up to date through the note
// cache (note_cache.h) and, on the first listing after a start, through the summaries kept on
// disk (summary_file.h).
//
// A walk reads the files it must on every core and needs no notebook lock: each file is read
// whole, and the writers replace files by renaming, so a walk sees one version of every file.
// Callers hold the notebook lock (lock_notebook()) around read-change-write sequences, as
// before. Walks for a search share their work: one that starts while another runs waits for it
// and then makes one more pass (with the files the first one read, so it only looks at them)
// for every caller that came meanwhile, so that many searches and questions at once read and
// keep the notebook's text once.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "notebook/note_cache.h"

namespace quillary {

namespace fs = std::filesystem;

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
    std::shared_ptr<const ListedSummary> note;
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

// The names of the folder's note files, in listing order; temporaries that a killed write left
// behind are removed on the way. Nothing when the folder cannot be listed.
std::optional<std::vector<std::string>> note_file_names(const OpenFolder& dir, const fs::path& folder);
// Whether a name listed in the folder is a note file's, as note_file_names tells them; a
// temporary that a killed write left behind is removed on the way.
bool is_listed_note_file(const fs::path& folder, std::string_view name);

// One note of a search: its summary and its searchable text (title, " — ", plain text (note_text
// of its blocks), lowered), shared with the cache, so they stay valid while held. The texts are
// kept up to a budget (set_kept_text_budget); a note past it has no text here, and a search
// makes its text again from its file.
struct SearchableNote {
    std::shared_ptr<const NoteSummary> summary;
    std::shared_ptr<const SearchText> text;  // null when it was not kept
    std::string file_name;
};
// The parsed notes of the current account's notes folder, in listing order, with their
// searchable texts (made once per version of a file, on every core, and kept in the cache up to
// the budget). Takes no notebook lock: the answer is a snapshot that the caller searches at
// leisure. While no note changes, every call answers the same snapshot object.
struct SearchSnapshot {
    fs::path folder;
    std::vector<SearchableNote> notes;
};
std::shared_ptr<const SearchSnapshot> search_snapshot();
// Visits the notes of a snapshot with their searchable texts on every core: the kept texts as
// they are, and the notes past the budget read from their files as search_snapshot_notes reads
// them (one gone or damaged since is not visited; one whose bytes `may_hold`, when given, rules
// out neither), for the call alone, so that nothing past the budget is kept. `only`, when given,
// names the places of the notes to visit; `visit` (called on any thread, texts valid during the
// call) gets the place in `only` of each, or in the snapshot without it.
using SnapshotTextVisitor = std::function<void(size_t at, const NoteSummary& summary, const SearchText& text)>;
void visit_snapshot_texts(const SearchSnapshot& snapshot, const SnapshotTextVisitor& visit,
                          const std::vector<size_t>* only = nullptr,
                          const std::function<bool(std::string_view bytes)>* may_hold = nullptr);
// Every note of the current snapshot with its text, visited in order on the calling thread.
using SearchVisitor = std::function<void(const NoteSummary& summary, const SearchText& text)>;
void visit_notes_for_search(const SearchVisitor& visit);

// Whether a search of the current account's notes folder should be made from its files
// (search_note_files): only the first one in this process, while no snapshot has been taken.
// The next ones take and keep snapshots, which answer the many searches of a person typing.
bool search_from_files();

// What a search answers: its hits' text as the command answers it (a JSON array of the hits'
// records in listing order, written with room for the answer's envelope) and how many there are.
struct SearchAnswer {
    std::string text;
    size_t hits = 0;
};
// Appends the answer text of the hit a note is, if it is one, to `out` (called on any thread,
// each with its own `out`) and says whether it was.
using HitWriter = std::function<bool(const NoteSummary& summary, const SearchText& text, std::string& out)>;

// Makes the current account's search snapshot ahead of the searches, reading the files only on
// cores that nothing else wants (what takes a lock runs as usual), so that a search a person
// types later is made from it; the kept texts stay within their budget. Nothing when a snapshot
// has been made or is being made. A search that comes meanwhile is made as it would have been
// without it: the first from the files, a later one with a walk of its own, which this one gives
// way to (it stops at its next file and keeps nothing). Returns once done or given up.
void warm_search_snapshot();

// A search straight from the files of the current account's notes folder, for the first search
// after a start: every file is read and checked as a walk reads it, but one whose bytes
// `may_hold` rules out is passed over unparsed; the others are parsed, their searchable text
// made, and `write` writes the hit each is, if any, where it was found. Keeps nothing.
SearchAnswer search_note_files(const std::function<bool(std::string_view bytes)>& may_hold, const HitWriter& write);
// A search of a snapshot, on every core: its kept texts are matched as they are, and the notes
// without one are read from their files as search_note_files reads them.
SearchAnswer search_snapshot_notes(const SearchSnapshot& snapshot,
                                   const std::function<bool(std::string_view bytes)>& may_hold, const HitWriter& write);

// The bytes of searchable text the cache may keep for this process (its lowered texts and the
// edits that restore their case); a text that would go past it is not kept. 192 MiB unless set.
void set_kept_text_budget(size_t bytes);
// The bytes of the searchable texts kept now.
size_t kept_text_bytes();

// Drops every cached entry and snapshot, as a fresh process starts (tests and benchmarks measure
// cold reads with it; the next search is made from the files); the summaries kept on disk stay.
void clear_note_cache();

// Tests only: every walk reads its files one after another on the calling thread (true) or on
// every core (false), so that the two can be compared.
void set_single_pass_walks_for_tests(bool single);
// Tests only: how many note files the walks of this process have read.
size_t note_files_read_for_tests();

}  // namespace quillary
