#pragma once
// The note list's summaries kept on disk between runs, so that the first listing after a start
// only looks at each file's identity instead of reading it.
//
// It is a cache and nothing more: made from the note files, checked against them entry by entry
// (a file whose identity differs, or that it does not name, is read as if there were no cache),
// written atomically, and ignored whole when it is missing, damaged, of another format or of
// another folder; the next listing then writes it anew. Damaged notes are never kept in it, so
// a fresh process reads and reports them as before.
//
// It lives outside the account folders, in <data root>/cache/<account folder>.<folder name>
// (say "cache/local.notes"), so that no listing, move or clean-up of a notebook folder meets it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notebook/note_cache.h"

namespace quillary {

namespace fs = std::filesystem;

using KeptEntries = std::vector<std::pair<std::string, CachedFile>>;

// Where the summaries of `folder` are kept; nothing for a folder that is not in an account
// folder.
std::optional<fs::path> summary_file_path(const fs::path& folder);

// The file's bytes for the entries of a folder of identity `folder` (device and inode count).
std::string encode_summaries(const FileIdentity& folder, const KeptEntries& entries);
// The entries back, each summary with the list text kept beside it (it is read back, not
// written again); nothing when the bytes are not a whole, undamaged summary file of that folder.
std::optional<KeptEntries> decode_summaries(std::string_view bytes, const FileIdentity& folder);

// The entries kept for `folder`; nothing when there are none to trust.
std::optional<KeptEntries> load_summaries(const fs::path& folder);

// Asks for the settled entries that the note cache holds for `folder` to be written, in the
// background: at once the first time, then at most once every so often, so that a run of
// autosaves does not rewrite the file at each one.
void keep_summaries(const fs::path& folder);
// Writes whatever has been asked for and not yet written, and waits for it; a process that is
// about to end calls it.
void flush_kept_summaries();

}  // namespace quillary
