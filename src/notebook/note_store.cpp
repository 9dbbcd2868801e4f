#include "notebook/note_store.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/parallel.h"
#include "core/text.h"
#include "notebook/data_folder.h"

namespace quillary {
namespace {

// What the cache knows of one version of one file. Either a summary or the reason it could not
// be read; the searchable text once a search has needed it.
struct Slot {
    FileIdentity identity;
    std::shared_ptr<const NoteSummary> summary;  // null when the file could not be read or parsed
    std::shared_ptr<const SearchText> search;
    std::shared_ptr<const std::string> error;  // why not, when summary is null
};

using FolderCache = std::unordered_map<std::string, Slot>;

std::mutex g_cache_mutex;
// folder -> file name -> slot. Slots are copied out and published whole under the mutex; what
// they point to never changes, so a snapshot stays valid after the mutex is let go.
std::map<fs::path, FolderCache> g_cache;
// The version of every damaged file that has been reported, so each is logged once, whatever
// the cache forgets meanwhile.
std::map<fs::path, FileIdentity> g_reported;
std::atomic<bool> g_single_pass{false};

enum class Want { Summary, SearchText };

Failure unreadable(std::string text) { return fail(FileFault::Unreadable, std::move(text)); }

// What one thread of a walk keeps from one file to the next: the file's bytes and its plain
// text are made in these, so that the only memory a file leaves behind is what the cache keeps.
struct Scratch {
    ReadBuffer file;
    std::string plain_text;
    SearchTextScratch search;
    TextArena texts;  // where the searchable texts it makes are kept
};

// The arenas of the searchable texts, lent to each walk's threads.
TextArenaPool g_text_arenas;

// Reads one file into a fresh slot: the summary alone (the block tree checked but not built),
// or the summary with the searchable text. Nothing when the file has gone or is not a regular
// file any more.
std::optional<Slot> read_slot(const OpenFolder& folder, const std::string& name, Want want, Scratch& scratch) {
    auto identity = folder.read_regular_file(name, scratch.file);
    if (!identity.ok()) {
        if (identity.failed_with(FileFault::Missing)) return std::nullopt;
        auto now = folder.regular_file_identity(name);
        if (!now) return std::nullopt;
        return Slot{*now, nullptr, nullptr, std::make_shared<const std::string>(std::move(identity).error())};
    }
    if (!*identity) return std::nullopt;
    Slot slot;
    slot.identity = **identity;
    std::string_view bytes = scratch.file.bytes();
    if (!is_valid_utf8(bytes)) {
        slot.error = std::make_shared<const std::string>(kNotUtf8);
        return slot;
    }
    // The plain text is read straight from the file; no block tree is built either way.
    std::string* text = nullptr;
    if (want == Want::SearchText) {
        text = &scratch.plain_text;
        text->clear();
    }
    auto summary = parse_note_summary(bytes, text);
    if (!summary.ok()) {
        slot.error = std::make_shared<const std::string>(std::move(summary).error());
        return slot;
    }
    if (want == Want::SearchText)
        slot.search =
            std::make_shared<const SearchText>(make_search_text(summary->title, *text, scratch.search, &scratch.texts));
    slot.summary = std::make_shared<const NoteSummary>(std::move(summary).value());
    return slot;
}

void report_damaged(const fs::path& path, const Slot& slot) {
    {
        std::lock_guard lock(g_cache_mutex);
        auto [it, added] = g_reported.try_emplace(path, slot.identity);
        if (!added && it->second == slot.identity) return;
        it->second = slot.identity;
    }
    std::fprintf(stderr, "[notebook] note file %s could not be read: %s\n", path.filename().c_str(),
                 slot.error->c_str());
}

struct Walk {
    std::vector<std::string> names;  // the listed note files that are there, in listing order
    std::vector<Slot> slots;         // theirs
    size_t unreadable = 0;
};

// Lists a folder and brings every note file's slot up to date. Files whose identity matches
// their slot are only looked at (stat); the others are read, checked and parsed on every core.
// The slots come back in listing order and are published to the cache for the next walk.
Walk walk_folder(const fs::path& folder, Want want) {
    Walk out;
    auto opened = OpenFolder::open(folder);
    auto listed = opened.ok() ? opened->names() : std::move(opened).failure();
    if (!listed.ok()) {
        std::lock_guard lock(g_cache_mutex);
        g_cache.erase(folder);
        return out;
    }
    const OpenFolder& dir = *opened;
    std::vector<std::string> names;
    names.reserve(listed->size());
    for (std::string& name : *listed) {
        if (is_note_file_name(name)) {
            names.push_back(std::move(name));
        } else if (is_stale_write_temporary(name)) {
            // A write cut short by a kill; nobody will finish it.
            (void)remove_file(folder / name);
        }
    }

    // Each listed file's slot, first as the cache has it (when it has one), then up to date.
    enum State : char { Unknown, Known, Kept, Read, Gone };
    std::vector<Slot> slots(names.size());
    std::vector<State> state(names.size(), Unknown);
    size_t cached_count = 0;
    {
        std::lock_guard lock(g_cache_mutex);
        auto cached = g_cache.find(folder);
        if (cached != g_cache.end()) {
            cached_count = cached->second.size();
            for (size_t i = 0; i < names.size(); ++i) {
                auto it = cached->second.find(names[i]);
                if (it == cached->second.end()) continue;
                slots[i] = it->second;
                state[i] = Known;
            }
        }
    }

    constexpr size_t kFilesPerThread = 4;
    size_t workers = g_single_pass.load() ? 1 : parallel_workers(names.size(), kFilesPerThread);
    std::vector<Scratch> scratch(workers);
    if (want == Want::SearchText)
        for (Scratch& s : scratch) s.texts = g_text_arenas.take();
    auto bring_up_to_date = [&](size_t worker, size_t i) {
        if (state[i] == Known) {
            // A file whose identity matches its slot is only looked at. Only regular files are
            // opened (a pipe named like a note would block the walk).
            auto identity = dir.regular_file_identity(names[i]);
            if (!identity) {
                state[i] = Gone;
                return;
            }
            const Slot& old = slots[i];
            if (*identity == old.identity && (want == Want::Summary || old.search || !old.summary)) {
                state[i] = Kept;
                return;
            }
        }
        auto read = read_slot(dir, names[i], want, scratch[worker]);
        if (!read) {
            state[i] = Gone;
            return;
        }
        slots[i] = std::move(*read);
        state[i] = Read;
    };
    if (workers <= 1) {
        for (size_t i = 0; i < names.size(); ++i) bring_up_to_date(0, i);
    } else {
        parallel_for_workers(names.size(), bring_up_to_date, kFilesPerThread);
    }
    if (want == Want::SearchText)
        for (Scratch& s : scratch) g_text_arenas.give(std::move(s.texts));
    scratch.clear();

    // The files that are there, in listing order, moved to the front.
    size_t kept = 0;
    bool changed = cached_count != names.size();
    for (size_t i = 0; i < names.size(); ++i) {
        if (state[i] != Kept) changed = true;
        if (state[i] == Gone) continue;
        if (!slots[i].summary) {
            ++out.unreadable;
            if (state[i] == Read) report_damaged(folder / names[i], slots[i]);
        }
        if (kept != i) {
            names[kept] = std::move(names[i]);
            slots[kept] = std::move(slots[i]);
        }
        ++kept;
    }
    names.resize(kept);
    slots.resize(kept);
    out.names = std::move(names);
    out.slots = std::move(slots);

    // The folder's entries become the ones listed now; when every file was found as the cache
    // had it, the cache holds them already. Another walk may have published a searchable text
    // for the same version meanwhile; it is kept rather than made again.
    if (!changed) return out;
    std::lock_guard lock(g_cache_mutex);
    FolderCache& cache = g_cache[folder];
    for (size_t i = 0; i < out.names.size(); ++i) {
        Slot& slot = out.slots[i];
        auto [it, added] = cache.try_emplace(out.names[i], slot);
        if (added) continue;
        if (!slot.search && slot.summary && it->second.identity == slot.identity && it->second.search)
            slot.search = it->second.search;
        it->second = slot;
    }
    if (cache.size() != out.names.size()) {
        // Files have gone since the last walk: only the ones listed now stay.
        FolderCache next;
        next.reserve(out.names.size());
        for (size_t i = 0; i < out.names.size(); ++i) next.emplace(out.names[i], out.slots[i]);
        cache = std::move(next);
    }
    return out;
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

Result<NoteFile> read_note(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes.ok()) return std::move(bytes).failure();
    if (!is_valid_utf8(*bytes)) return unreadable(std::string(kNotUtf8));
    auto note = parse_note_file(*bytes);
    if (!note.ok()) return fail(FileFault::Unparsable, std::move(note).error());
    return note;
}

Status write_note(const fs::path& path, const NoteFile& note) {
    {
        std::lock_guard lock(g_cache_mutex);
        auto folder = g_cache.find(path.parent_path());
        if (folder != g_cache.end()) folder->second.erase(path.filename().string());
    }
    return write_file_atomic(path, note_json(note));
}

FolderNotes folder_notes(const fs::path& folder) {
    Walk walk = walk_folder(folder, Want::Summary);
    FolderNotes out;
    out.unreadable = walk.unreadable;
    out.notes.reserve(walk.names.size());
    for (size_t i = 0; i < walk.names.size(); ++i)
        if (walk.slots[i].summary)
            out.notes.push_back(FolderNote{std::move(walk.names[i]), std::move(walk.slots[i].summary)});
    return out;
}

size_t walk_folder_notes(const fs::path& folder, const FolderVisitor& visit) {
    Walk walk = walk_folder(folder, Want::Summary);
    for (size_t i = 0; i < walk.names.size(); ++i)
        if (walk.slots[i].summary) visit(walk.names[i], *walk.slots[i].summary);
    return walk.unreadable;
}

std::vector<ListedNote> list_folder_notes(const fs::path& folder) {
    std::vector<ListedNote> out;
    walk_folder_notes(folder, [&](const std::string& name, const NoteSummary& summary) {
        out.push_back(ListedNote{name, summary});
    });
    return out;
}

std::vector<SearchableNote> searchable_notes() {
    Walk walk = walk_folder(notes_dir(), Want::SearchText);
    std::vector<SearchableNote> out;
    out.reserve(walk.slots.size());
    for (Slot& slot : walk.slots)
        if (slot.summary && slot.search) out.push_back(SearchableNote{std::move(slot.summary), std::move(slot.search)});
    return out;
}

void visit_notes_for_search(const SearchVisitor& visit) {
    for (const SearchableNote& note : searchable_notes()) visit(*note.summary, *note.text);
}

void clear_note_cache() {
    std::lock_guard lock(g_cache_mutex);
    g_cache.clear();
}

void set_single_pass_walks_for_tests(bool single) { g_single_pass.store(single); }

}  // namespace quillary
