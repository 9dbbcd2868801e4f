#include "notebook/note_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/fs.h"
#include "core/parallel.h"
#include "core/text.h"
#include "notebook/data_folder.h"

namespace quillary {
namespace {

struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{st.st_dev, st.st_ino, st.st_size,
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

struct CacheEntry {
    FileIdentity identity;
    NoteSummary summary;
    std::optional<std::string> text;           // the plain text, until its searchable text is made
    std::shared_ptr<const SearchText> search;  // made on first search, from summary and text
    unsigned seen = 0;                         // the walk that last listed the file
};

struct FolderCache {
    std::unordered_map<std::string, CacheEntry> entries;
    unsigned walk = 0;
};

// folder -> its entries. Guarded by the notebook lock, like the files themselves.
std::map<fs::path, FolderCache> g_cache;

// Reads a whole file relative to an open folder; fills `st` from the open descriptor so that
// the identity belongs to the bytes read.
Result<std::string> read_at(int dir_fd, const char* name, struct stat& st, int* open_errno = nullptr) {
    int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (open_errno) *open_errno = errno;
        return fail(system_text(errno));
    }
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fail(system_text(e));
    }
    std::string out;
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    for (;;) {
        if (got == out.size()) out.resize(out.size() + 4096);
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(system_text(e));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

Result<NoteFile> parse_note_bytes(const std::string& bytes) {
    if (!is_valid_utf8(bytes)) return fail(std::string(kNotUtf8));
    return parse_note_file(bytes);
}

// Reads and parses one listed file into its cache entry; false when it is not a readable note.
bool load_entry(int dir_fd, const std::string& name, CacheEntry& entry, bool want_text) {
    struct stat st {};
    auto bytes = read_at(dir_fd, name.c_str(), st);
    if (!bytes.ok()) return false;
    auto note = parse_note_bytes(*bytes);
    if (!note.ok()) return false;
    entry.identity = identity_of(st);
    entry.summary = note_summary(*note);
    entry.text.reset();
    entry.search.reset();
    if (want_text) entry.text = note_text(note->blocks);
    return true;
}

// A write cut short (the process killed between writing its temporary file and renaming it)
// leaves "<name>.tmp-<pid>-<n>" behind. Once that process is gone nobody will finish it.
bool is_stale_temporary(std::string_view name) {
    auto at = name.rfind(".tmp-");
    if (at == std::string_view::npos) return false;
    std::string_view rest = name.substr(at + 5);
    auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0) return false;
    long pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9' || pid > 100000000) return false;
        pid = pid * 10 + (c - '0');
    }
    if (pid <= 0 || pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Entries are updated in place and those the listing no longer shows are dropped at the end,
// so a walk over an unchanged folder costs a listing and a stat per file.
template <class Fn>
void walk_folder(const fs::path& folder, bool want_text, Fn&& fn) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        g_cache.erase(folder);
        return;
    }
    int dir_fd = ::dirfd(dir);
    FolderCache& cache = g_cache[folder];
    unsigned walk = ++cache.walk;
    while (dirent* d = ::readdir(dir)) {
        std::string_view name = d->d_name;
        if (!is_note_file_name(name)) {
            if (is_stale_temporary(name)) ::unlinkat(dir_fd, d->d_name, 0);
            continue;
        }
        struct stat st {};
        if (::fstatat(dir_fd, d->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        auto [it, added] = cache.entries.try_emplace(std::string(name));
        CacheEntry& entry = it->second;
        bool fresh = !added && entry.identity == identity_of(st);
        if (!fresh || (want_text && !entry.text && !entry.search)) {
            if (!load_entry(dir_fd, it->first, entry, want_text)) {
                cache.entries.erase(it);
                continue;
            }
        }
        entry.seen = walk;
        fn(it->first, entry);
    }
    ::closedir(dir);
    std::erase_if(cache.entries, [walk](const auto& item) { return item.second.seen != walk; });
}

}  // namespace

fs::path note_path(const fs::path& folder, std::string_view id) {
    std::string name(id);
    name += ".json";
    return folder / name;
}

bool is_note_file_name(std::string_view name) {
    // The extension is what follows the last dot, provided something precedes that dot.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot) == ".json";
}

NoteRead read_note(const fs::path& path) {
    NoteRead out;
    struct stat st {};
    int open_errno = 0;
    auto bytes = read_at(AT_FDCWD, path.c_str(), st, &open_errno);
    if (!bytes.ok()) {
        out.fault = open_errno == ENOENT ? NoteFault::Missing : NoteFault::Unreadable;
        out.error = bytes.error();
        return out;
    }
    if (!is_valid_utf8(*bytes)) {
        out.fault = NoteFault::Unreadable;
        out.error = std::string(kNotUtf8);
        return out;
    }
    auto note = parse_note_file(*bytes);
    if (!note.ok()) {
        out.fault = NoteFault::Unparsable;
        out.error = note.error();
        return out;
    }
    out.note = std::move(note).value();
    return out;
}

Status write_note(const fs::path& path, const NoteFile& note) {
    auto folder = g_cache.find(path.parent_path());
    if (folder != g_cache.end()) folder->second.entries.erase(path.filename().string());
    return write_file_atomic(path, note_json(note));
}

void walk_folder_notes(const fs::path& folder, const FolderVisitor& visit) {
    walk_folder(folder, false, [&](const std::string& name, const CacheEntry& e) { visit(name, e.summary); });
}

std::vector<ListedNote> list_folder_notes(const fs::path& folder) {
    std::vector<ListedNote> out;
    walk_folder(folder, false, [&](const std::string& name, const CacheEntry& e) {
        out.push_back(ListedNote{name, e.summary});
    });
    return out;
}

void visit_notes_for_search(const SearchVisitor& visit) {
    auto lock = lock_notebook();
    // Entries of the map stay where they are while it changes, so the listed ones can be
    // worked on after the walk. The searchable texts missing (all of them, the first time) are
    // made on every core.
    std::vector<CacheEntry*> listed;
    walk_folder(notes_dir(), true, [&](const std::string&, CacheEntry& e) { listed.push_back(&e); });
    std::vector<CacheEntry*> missing;
    for (CacheEntry* e : listed)
        if (!e->search) missing.push_back(e);
    parallel_for(missing.size(), [&](size_t i) {
        CacheEntry& e = *missing[i];
        e.search = std::make_shared<const SearchText>(make_search_text(e.summary.title, *e.text));
        e.text.reset();  // the searchable text holds it
    });
    for (CacheEntry* e : listed) visit(e->summary, *e->search);
}

void clear_note_cache() {
    auto lock = lock_notebook();
    g_cache.clear();
}

Status set_file_time(const fs::path& path, int64_t ms) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(ms / 1000);
    times[1].tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return fail(system_text(errno));
    return {};
}

}  // namespace quillary
