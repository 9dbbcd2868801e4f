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
#include <memory>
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

// The first listing of a folder after a start, made from its kept summaries alone when they
// hold every note file listed in it as it is now and none of them is due to expire at `now_ms`:
// each note's list text and update time, in listing order, without a summary being built. The
// texts point into the kept bytes, which the listing holds. Nothing when the folder has its
// entries in the note cache already, or the summaries do not cover it; when they were sound,
// they are in the note cache then, so the walk that follows reads only what they lack.
struct KeptNote {
    std::string_view record;
    int64_t updated = 0;
};
struct KeptListing {
    std::vector<KeptNote> notes;
    fs::path folder;
    std::shared_ptr<const ReadBuffer> bytes;  // what the texts point into
    size_t body_at = 0;
    uint64_t generation = 0;  // the note cache's, when it was read
};
std::optional<KeptListing> kept_listing(const fs::path& folder, int64_t now_ms);
// Fills the note cache with the listing's summaries on a thread of its own, so that the answer
// made from it does not wait for them; a walk or listing of the folder that comes meanwhile
// waits for it.
void fill_cache_later(KeptListing listing);

// Asks for the settled entries that the note cache holds for `folder` to be written, in the
// background: at once the first time, then at most once every so often, so that a run of
// autosaves does not rewrite the file at each one.
void keep_summaries(const fs::path& folder);
// Writes whatever has been asked for and not yet written, and waits for it; a process that is
// about to end calls it.
void flush_kept_summaries();

}  // namespace quillary
