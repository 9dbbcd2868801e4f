#pragma once
// What the walks of the notes folders remember of the files they have read, so that a file is
// read again only when it has changed.
//
// For each version of each note file (told apart by its identity: device, inode, size and
// modification time in nanoseconds) the cache keeps its summary with the summary's text in the
// note list, and, once a search asked for it, its searchable text; or, for a file that could not
// be read, why not, so that it is not read again (nor reported again) until it changes. Every
// write through write_note drops the file's entry. The cache has a lock of its own, held only to
// copy or publish entries: what an entry points to never changes, so a copy stays valid after
// the lock is let go.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/fs.h"
#include "notebook/note_records.h"
#include "notebook/note_search.h"

namespace quillary {

namespace fs = std::filesystem;

// One readable note as a listing needs it: its summary, and the summary as the note list
// answers it (the record's keys in declared order), made once per version of the file.
struct ListedSummary {
    NoteSummary summary;
    std::string record;
};
// The summary with its text, written as the command table writes the note list's records.
std::shared_ptr<const ListedSummary> listed_summary(NoteSummary summary);

// What is known of one version of one note file.
struct CachedFile {
    FileIdentity identity;
    // Whether the file had not been changed for a while when it was read. A file changed again
    // within the time resolution of its modification time would keep its identity; only files
    // older than that when read are trusted across a restart.
    bool settled = false;
    std::shared_ptr<const ListedSummary> note;  // null when the file could not be read or parsed
    std::shared_ptr<const SearchText> search;   // once a search needed it
    std::shared_ptr<const std::string> error;   // why not, when `note` is null
};

class NoteCache {
public:
    // The entries of `names` in `folder`, where it has one: slots[i] and known[i] are set for
    // each. Answers how many entries the folder has in all.
    size_t find(const fs::path& folder, const std::vector<std::string>& names, std::vector<CachedFile>& slots,
                std::vector<char>& known) const;
    // Whether it holds anything for `folder`.
    bool has_folder(const fs::path& folder) const;
    // Makes the folder's entries the ones given (names[i] with slots[i]). A searchable text
    // another walk published meanwhile for the same version is kept and copied into the slot.
    void publish(const fs::path& folder, const std::vector<std::string>& names, std::vector<CachedFile>& slots);
    // Takes in entries for a folder it knows nothing of yet (read back after a restart).
    void seed(const fs::path& folder, std::vector<std::pair<std::string, CachedFile>> entries);
    // Counts the clears and the folders forgotten, so that entries made in the background are
    // taken in (seed_unless_cleared) only when nothing was dropped since they were started.
    uint64_t generation() const;
    void seed_unless_cleared(const fs::path& folder, std::vector<std::pair<std::string, CachedFile>> entries,
                             uint64_t generation);
    // The folder's settled readable entries, by file name, for keeping on disk.
    std::vector<std::pair<std::string, CachedFile>> settled_entries(const fs::path& folder) const;
    // Drops the entry of one file.
    void forget(const fs::path& file);
    // Drops the folder's entries (it could not be listed).
    void forget_folder(const fs::path& folder);
    void clear();
    // True the first time it is asked about this version of a damaged file, so that each
    // version is logged once, whatever the cache forgets meanwhile.
    bool first_report(const fs::path& file, const FileIdentity& identity);

private:
    using FolderEntries = std::unordered_map<std::string, CachedFile>;
    mutable std::mutex m_mutex;
    std::map<fs::path, FolderEntries> m_folders;
    std::map<fs::path, FileIdentity> m_reported;
    uint64_t m_generation = 0;
};

// The process's one cache of note files.
NoteCache& note_cache();

}  // namespace quillary
