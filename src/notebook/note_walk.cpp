#include "notebook/note_walk.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "core/fs.h"
#include "core/parallel.h"
#include "core/text.h"
#include "core/text_arena.h"
#include "notebook/data_folder.h"
#include "notebook/note_store.h"
#include "notebook/summary_file.h"

namespace quillary {
namespace {

std::atomic<bool> g_single_pass{false};
std::atomic<size_t> g_files_read{0};

// The searchable texts the cache keeps, and how many bytes they may take.
std::atomic<size_t> g_kept_text_bytes{0};
std::atomic<size_t> g_kept_text_budget{size_t{192} << 20};

// A file changed again within this time of its last change may keep its identity (file systems
// keep times to a tick, some to two seconds), so only files older than that when read are kept
// on disk.
constexpr int64_t kSettleNs = int64_t{2} * 1000 * 1000 * 1000;

enum class Want { Summary, SearchText };

// What one thread of a walk keeps from one file to the next: the file's bytes and its plain
// text are made in these, so that the only memory a file leaves behind is what the cache keeps.
struct Scratch {
    ReadBuffer file;
    std::string plain_text;
    SearchTextScratch search;
    TextArena texts;  // where the searchable texts it makes are kept
};

// The arenas of the searchable texts, lent to each walk's threads.
TextArenaPool& text_arenas() {
    static TextArenaPool* pool = new TextArenaPool;
    return *pool;
}

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What a cache slot holds for a note whose searchable text was not kept: a search makes it again
// from the file. One object, so that a slot's text can be told from it by its address.
const std::shared_ptr<const SearchText>& not_kept_text() {
    static auto* text = new std::shared_ptr<const SearchText>(std::make_shared<const SearchText>());
    return *text;
}

// The searchable text of a note for the cache to keep, counted against the budget while it
// lives; not_kept_text() when it would go past the budget.
std::shared_ptr<const SearchText> kept_search_text(std::string_view title, std::string_view plain_text,
                                                   SearchTextScratch& scratch, TextArena& arena) {
    auto admit = [](size_t bytes) {
        const size_t budget = g_kept_text_budget.load(std::memory_order_relaxed);
        size_t kept = g_kept_text_bytes.load(std::memory_order_relaxed);
        do {
            if (bytes > budget || kept > budget - bytes) return false;
        } while (!g_kept_text_bytes.compare_exchange_weak(kept, kept + bytes, std::memory_order_relaxed));
        return true;
    };
    auto made = make_search_text_within(title, plain_text, scratch, arena, admit);
    if (!made) return not_kept_text();
    const size_t bytes = search_text_bytes(*made);
    return std::shared_ptr<const SearchText>(new SearchText(std::move(*made)), [bytes](const SearchText* t) {
        g_kept_text_bytes.fetch_sub(bytes, std::memory_order_relaxed);
        delete t;
    });
}

CachedFile damaged(const FileIdentity& identity, std::string why) {
    return CachedFile{identity, false, nullptr, nullptr, std::make_shared<const std::string>(std::move(why))};
}

// Reads one file into a fresh slot: the summary alone (the block tree checked but not built),
// or the summary with the searchable text. Nothing when the file has gone or is not a regular
// file any more. `known` is the cache's entry for the file, if any: when the file read is still
// its settled version (a search reading a file that a listing has read), its summary and list
// text are taken over rather than made again.
std::optional<CachedFile> read_slot(const OpenFolder& folder, const std::string& name, Want want, int64_t walk_ns,
                                    const CachedFile* known, Scratch& scratch) {
    g_files_read.fetch_add(1, std::memory_order_relaxed);
    auto identity = folder.read_regular_file(name, scratch.file);
    if (!identity.ok()) {
        if (identity.failed_with(Fault::Missing)) return std::nullopt;
        auto now = folder.regular_file_identity(name);
        if (!now) return std::nullopt;
        return damaged(*now, std::move(identity).error());
    }
    if (!*identity) return std::nullopt;
    const FileIdentity& id = **identity;
    std::string_view bytes = scratch.file.bytes();
    if (!is_valid_utf8(bytes)) return damaged(id, std::string(kNotUtf8));
    // The plain text is read straight from the file; no block tree is built either way.
    std::string* text = nullptr;
    if (want == Want::SearchText) {
        text = &scratch.plain_text;
        text->clear();
    }
    auto summary = parse_note_summary(bytes, text);
    if (!summary.ok()) return damaged(id, std::move(summary).error());
    CachedFile slot;
    slot.identity = id;
    slot.settled = id.mtime_ns + kSettleNs < walk_ns;
    if (want == Want::SearchText) slot.search = kept_search_text(summary->title, *text, scratch.search, scratch.texts);
    if (known && known->note && known->settled && known->identity == id)
        slot.note = known->note;
    else
        slot.note = listed_summary(std::move(summary).value());
    return slot;
}

void report_damaged(const fs::path& path, const CachedFile& slot) {
    if (!note_cache().first_report(path, slot.identity)) return;
    std::fprintf(stderr, "[notebook] note file %s could not be read: %s\n", path.filename().c_str(),
                 slot.error->c_str());
}

}  // namespace

std::optional<std::vector<std::string>> note_file_names(const OpenFolder& dir, const fs::path& folder) {
    auto listed = dir.names();
    if (!listed.ok()) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(listed->size());
    for (std::string& name : *listed)
        if (is_listed_note_file(folder, name)) names.push_back(std::move(name));
    return names;
}

bool is_listed_note_file(const fs::path& folder, std::string_view name) {
    if (is_note_file_name(name)) return true;
    // A write cut short by a kill; nobody will finish it.
    if (is_stale_write_temporary(name)) (void)remove_file(folder / name);
    return false;
}

namespace {

// Notes of a snapshot per thread: most have their text kept, and are only matched.
constexpr size_t kNotesPerThread = 64;

// How far a walk has got with one listed file.
enum State : char { Unknown, Known, Kept, Read, Gone };

// One walk's files: first as the cache has them, then up to date.
struct Pass {
    std::vector<std::string> names;
    std::vector<CachedFile> slots;
    std::vector<char> known;
    std::vector<State> state;
    size_t cached_count = 0;
};

// Files whose identity matches their slot are only looked at (stat); the others are read,
// checked and parsed on every core.
// A walk ahead of the searches (`stop` given) reads its files at the lowest priority, and gives up
// at its next file once `stop` is set.
void bring_up_to_date(const OpenFolder& dir, Pass& pass, Want want, const std::atomic<bool>* stop) {
    constexpr size_t kFilesPerThread = 4;
    const size_t count = pass.names.size();
    size_t workers = g_single_pass.load() ? 1 : parallel_workers(count, kFilesPerThread);
    std::vector<Scratch> scratch(workers);
    if (want == Want::SearchText)
        for (Scratch& s : scratch) s.texts = text_arenas().take();
    const int64_t walk_ns = now_ns();
    auto one = [&](size_t worker, size_t i) {
        if (stop && stop->load(std::memory_order_relaxed)) return;
        if (pass.known[i]) {
            // Only regular files are opened (a pipe named like a note would block the walk).
            auto identity = dir.regular_file_identity(pass.names[i]);
            if (!identity) {
                pass.state[i] = Gone;
                return;
            }
            const CachedFile& old = pass.slots[i];
            if (*identity == old.identity && (want == Want::Summary || old.search || !old.note)) {
                pass.state[i] = Kept;
                return;
            }
        }
        auto read =
            read_slot(dir, pass.names[i], want, walk_ns, pass.known[i] ? &pass.slots[i] : nullptr, scratch[worker]);
        if (!read) {
            pass.state[i] = Gone;
            return;
        }
        pass.slots[i] = std::move(*read);
        pass.state[i] = Read;
    };
    auto all = [&] {
        if (workers <= 1) {
            for (size_t i = 0; i < count; ++i) one(0, i);
        } else {
            parallel_for_workers(count, one, kFilesPerThread);
        }
    };
    // Only the reading is put behind everything else: what takes a lock is done by the caller.
    if (stop)
        run_at_lowest_priority(all);
    else
        all();
    if (want == Want::SearchText)
        for (Scratch& s : scratch) text_arenas().give(std::move(s.texts));
}

struct Walk {
    std::vector<std::string> names;  // the listed note files that are there, in listing order
    std::vector<CachedFile> slots;   // theirs
    size_t unreadable = 0;
    bool changed = false;  // whether anything differs from what the cache held
    bool stopped = false;  // a walk ahead of the searches given up: nothing in it
};

// The files that are there, in listing order, moved to the front; damaged ones read now are
// reported.
Walk keep_present(Pass& pass, const fs::path& folder) {
    Walk out;
    size_t kept = 0;
    out.changed = pass.cached_count != pass.names.size();
    for (size_t i = 0; i < pass.names.size(); ++i) {
        if (pass.state[i] != Kept) out.changed = true;
        if (pass.state[i] == Gone) continue;
        if (!pass.slots[i].note) {
            ++out.unreadable;
            if (pass.state[i] == Read) report_damaged(folder / pass.names[i], pass.slots[i]);
        }
        if (kept != i) {
            pass.names[kept] = std::move(pass.names[i]);
            pass.slots[kept] = std::move(pass.slots[i]);
        }
        ++kept;
    }
    pass.names.resize(kept);
    pass.slots.resize(kept);
    out.names = std::move(pass.names);
    out.slots = std::move(pass.slots);
    return out;
}

// Lists a folder and brings every note file's slot up to date. The slots come back in listing
// order and are published to the cache for the next walk; a listing that found changes asks
// for the summaries on disk to be written again.
Walk walk_folder(const fs::path& folder, Want want, const std::atomic<bool>* stop = nullptr) {
    use_large_pages_for_this_thread();
    auto opened = OpenFolder::open(folder);
    auto names = opened.ok() ? note_file_names(*opened, folder) : std::nullopt;
    if (!names) {
        note_cache().forget_folder(folder);
        return Walk{};
    }
    // The first listing of a folder in this process starts from the summaries kept on disk. A
    // search reads every file anyway, so it does not.
    if (want == Want::Summary && !note_cache().has_folder(folder)) {
        if (auto kept = load_summaries(folder)) note_cache().seed(folder, std::move(*kept));
    }
    Pass pass;
    pass.names = std::move(*names);
    pass.slots.resize(pass.names.size());
    pass.known.assign(pass.names.size(), 0);
    pass.state.assign(pass.names.size(), Unknown);
    pass.cached_count = note_cache().find(folder, pass.names, pass.slots, pass.known);
    bring_up_to_date(*opened, pass, want, stop);
    if (stop && stop->load()) {
        Walk given_up;
        given_up.stopped = true;
        return given_up;
    }
    Walk out = keep_present(pass, folder);
    // When every file was found as the cache had it, the cache holds them already.
    if (out.changed) {
        note_cache().publish(folder, out.names, out.slots);
        keep_summaries(folder);
    }
    return out;
}

// Whether a walk's slot is a note of its snapshot, and the text the snapshot holds for it.
bool in_snapshot(const CachedFile& slot) { return slot.note && slot.search; }
std::shared_ptr<const SearchText> snapshot_text(const CachedFile& slot) {
    return slot.search == not_kept_text() ? nullptr : slot.search;
}

// The snapshot of a walk, made on every core, the names moved out of the walk: at tens of
// thousands of notes, copying the pointers and names is a few tens of milliseconds on one thread,
// which a person typing waits for.
std::shared_ptr<const SearchSnapshot> snapshot_of(const fs::path& folder, Walk& walk) {
    auto out = std::make_shared<SearchSnapshot>();
    out->folder = folder;
    std::vector<uint32_t> from;  // the walk's slot of each note of the snapshot
    from.reserve(walk.slots.size());
    for (size_t i = 0; i < walk.slots.size(); ++i)
        if (in_snapshot(walk.slots[i])) from.push_back(static_cast<uint32_t>(i));
    out->notes.resize(from.size());
    parallel_for(from.size(), [&](size_t k) {
        const CachedFile& slot = walk.slots[from[k]];
        out->notes[k] = SearchableNote{std::shared_ptr<const NoteSummary>(slot.note, &slot.note->summary),
                                       snapshot_text(slot), std::move(walk.names[from[k]])};
    });
    return out;
}

// Whether `snapshot` holds the notes of `walk`, the same versions in the same order, so that
// the walk need not be made into a snapshot of its own.
bool snapshot_holds(const SearchSnapshot& snapshot, const Walk& walk) {
    size_t k = 0;
    for (size_t i = 0; i < walk.slots.size(); ++i) {
        const CachedFile& slot = walk.slots[i];
        if (!in_snapshot(slot)) continue;
        if (k == snapshot.notes.size()) return false;
        const SearchableNote& note = snapshot.notes[k++];
        if (note.summary.get() != &slot.note->summary || note.text != snapshot_text(slot) ||
            note.file_name != walk.names[i])
            return false;
    }
    return k == snapshot.notes.size();
}

// Reads one note file for a search that keeps nothing, as a walk reads it (damaged files are
// reported as a walk reports them): the summary and searchable text it holds, or nothing when it
// has gone, is damaged, or `may_hold` (when given) rules it out. The text is the scratch
// space's, valid until it is used again.
struct FileNote {
    NoteSummary summary;
    SearchText text;
};
std::optional<FileNote> read_file_note(const OpenFolder& dir, const fs::path& folder, const std::string& name,
                                       const std::function<bool(std::string_view)>* may_hold, Scratch& s) {
    g_files_read.fetch_add(1, std::memory_order_relaxed);
    auto report = [&](const FileIdentity& identity, std::string why) {
        report_damaged(folder / name, damaged(identity, std::move(why)));
    };
    auto identity = dir.read_regular_file(name, s.file);
    if (!identity.ok()) {
        if (identity.failed_with(Fault::Missing)) return std::nullopt;
        if (auto now = dir.regular_file_identity(name)) report(*now, std::move(identity).error());
        return std::nullopt;
    }
    if (!*identity) return std::nullopt;
    std::string_view bytes = s.file.bytes();
    if (!is_valid_utf8(bytes)) {
        report(**identity, std::string(kNotUtf8));
        return std::nullopt;
    }
    if (may_hold && !(*may_hold)(bytes)) return std::nullopt;
    s.plain_text.clear();
    auto summary = parse_note_summary(bytes, &s.plain_text);
    if (!summary.ok()) {
        report(**identity, std::move(summary).error());
        return std::nullopt;
    }
    SearchText text = search_text_in_scratch(summary->title, s.plain_text, s.search);
    return FileNote{std::move(summary).value(), std::move(text)};
}

// Whether two snapshots hold the same versions of the same notes in the same order.
bool same_notes(const SearchSnapshot& a, const SearchSnapshot& b) {
    if (a.notes.size() != b.notes.size()) return false;
    for (size_t i = 0; i < a.notes.size(); ++i)
        if (a.notes[i].summary != b.notes[i].summary || a.notes[i].text != b.notes[i].text) return false;
    return true;
}

// The search walks of one folder, shared: a caller is answered by a walk that started after it
// came, and all who came while one walk ran share the next one.
class SharedSearchWalks {
public:
    std::shared_ptr<const SearchSnapshot> walk(const fs::path& folder) {
        std::unique_lock lock(m_mutex);
        Folder& f = m_folders[folder];
        const uint64_t wanted = f.started + 1;
        for (;;) {
            if (f.finished >= wanted && f.last) return f.last;
            if (!f.running) break;
            m_done.wait(lock);
        }
        // A walk ahead of the searches gives way: this one reads the files as it would have
        // without it.
        f.stop_warming.store(true);
        f.running = true;
        const uint64_t id = ++f.started;
        std::shared_ptr<const SearchSnapshot> last = f.last;
        lock.unlock();
        std::shared_ptr<const SearchSnapshot> made;
        try {
            Walk walk = walk_folder(folder, Want::SearchText);
            // While no note changes, a person typing gets the last snapshot again.
            made = last && snapshot_holds(*last, walk) ? last : snapshot_of(folder, walk);
        } catch (...) {
            lock.lock();
            f.running = false;
            m_done.notify_all();
            throw;
        }
        lock.lock();
        // While no note changes, the callers keep getting the one snapshot, so that what they
        // build from it can be kept too.
        if (!f.last || (made != f.last && !same_notes(*f.last, *made))) f.last = std::move(made);
        f.finished = id;
        f.running = false;
        m_done.notify_all();
        return f.last;
    }

    // A walk ahead of the searches, unless a snapshot has been made or is being made. Its
    // snapshot is the one the first search is made from, unless a search's own walk came first.
    void warm(const fs::path& folder) {
        std::unique_lock lock(m_mutex);
        Folder& f = m_folders[folder];
        if (f.last || f.running || f.warming) return;
        f.warming = true;
        f.stop_warming.store(false);
        lock.unlock();
        std::shared_ptr<const SearchSnapshot> made;
        try {
            Walk walk = walk_folder(folder, Want::SearchText, &f.stop_warming);
            if (!walk.stopped) made = snapshot_of(folder, walk);
        } catch (...) {
            // Out of memory, say: the searches make their own walks.
        }
        lock.lock();
        if (made && !f.last && !f.running && !f.stop_warming.load()) f.last = std::move(made);
        f.warming = false;
    }

    // As a fresh process has them: no snapshots and no searches made. The entries stay, for
    // the callers that wait on them.
    void forget() {
        std::lock_guard lock(m_mutex);
        for (auto& [folder, f] : m_folders) {
            f.last = nullptr;
            f.searched = false;
            f.stop_warming.store(true);
        }
    }

    // True once per folder, while it has no snapshot. A walk ahead of the searches that still
    // runs does not count: the search is made from the files, as it would have been without it.
    bool first_search(const fs::path& folder) {
        std::lock_guard lock(m_mutex);
        Folder& f = m_folders[folder];
        if (f.last || f.running || f.searched) return false;
        f.searched = true;
        return true;
    }

private:
    struct Folder {
        uint64_t started = 0;
        uint64_t finished = 0;
        bool running = false;
        bool searched = false;  // a search has been made from the files
        bool warming = false;   // a walk ahead of the searches runs
        std::atomic<bool> stop_warming{false};
        std::shared_ptr<const SearchSnapshot> last;
    };
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::map<fs::path, Folder> m_folders;
};

SharedSearchWalks& shared_search_walks() {
    static SharedSearchWalks* walks = new SharedSearchWalks;
    return *walks;
}

}  // namespace

FolderNotes folder_notes(const fs::path& folder) {
    Walk walk = walk_folder(folder, Want::Summary);
    FolderNotes out;
    out.unreadable = walk.unreadable;
    out.notes.reserve(walk.names.size());
    for (size_t i = 0; i < walk.names.size(); ++i)
        if (walk.slots[i].note)
            out.notes.push_back(FolderNote{std::move(walk.names[i]), std::move(walk.slots[i].note)});
    return out;
}

size_t walk_folder_notes(const fs::path& folder, const FolderVisitor& visit) {
    Walk walk = walk_folder(folder, Want::Summary);
    for (size_t i = 0; i < walk.names.size(); ++i)
        if (walk.slots[i].note) visit(walk.names[i], walk.slots[i].note->summary);
    return walk.unreadable;
}

std::vector<ListedNote> list_folder_notes(const fs::path& folder) {
    std::vector<ListedNote> out;
    walk_folder_notes(folder, [&](const std::string& name, const NoteSummary& summary) {
        out.push_back(ListedNote{name, summary});
    });
    return out;
}

std::shared_ptr<const SearchSnapshot> search_snapshot() { return shared_search_walks().walk(notes_dir()); }

namespace {

// visit_snapshot_texts, telling `visit` which of `workers` threads calls it.
using WorkerTextVisitor =
    std::function<void(size_t worker, size_t at, const NoteSummary& summary, const SearchText& text)>;
void visit_snapshot_texts_on(const SearchSnapshot& snapshot, size_t count, size_t workers,
                             const WorkerTextVisitor& visit, const std::vector<size_t>* only,
                             const std::function<bool(std::string_view)>* may_hold) {
    const std::vector<SearchableNote>& notes = snapshot.notes;
    auto place = [&](size_t k) { return only ? (*only)[k] : k; };
    std::optional<OpenFolder> opened;
    for (size_t k = 0; k < count; ++k) {
        if (notes[place(k)].text) continue;
        if (auto dir = OpenFolder::open(snapshot.folder); dir.ok()) opened.emplace(std::move(dir).value());
        break;
    }
    std::vector<Scratch> scratch(workers);
    parallel_for_workers(
        count,
        [&](size_t worker, size_t k) {
            const SearchableNote& note = notes[place(k)];
            if (note.text) {
                visit(worker, k, *note.summary, *note.text);
            } else if (opened) {
                if (auto file = read_file_note(*opened, snapshot.folder, note.file_name, may_hold, scratch[worker]))
                    visit(worker, k, file->summary, file->text);
            }
        },
        kNotesPerThread);
}

// The hits of one search as the threads that find them write them: each thread into a buffer of
// its own, with each note's place in it kept, so that no thread writes the whole answer and
// putting it together in listing order is copying alone.
class HitTexts {
public:
    HitTexts(size_t notes, size_t workers) : m_places(notes), m_buffers(workers) {}

    void write(size_t worker, size_t at, const HitWriter& write, const NoteSummary& summary, const SearchText& text) {
        std::string& out = m_buffers[worker];
        const size_t from = out.size();
        if (write(summary, text, out))
            m_places[at] = Place{worker, from, out.size() - from};
        else
            out.resize(from);
    }

    SearchAnswer join() {
        SearchAnswer answer;
        size_t size = 2;
        for (const Place& p : m_places) {
            if (p.size == 0) continue;
            size += p.size + (answer.hits > 0);
            ++answer.hits;
        }
        std::string& text = answer.text;
        text.reserve(size + kAnswerEnvelopeRoom);
        advise_large_pages(text.data(), text.capacity());
        text += '[';
        bool first = true;
        for (const Place& p : m_places) {
            if (p.size == 0) continue;
            if (!first) text += ',';
            first = false;
            text.append(m_buffers[p.worker], p.from, p.size);
        }
        text += ']';
        return answer;
    }

private:
    struct Place {
        size_t worker = 0;
        size_t from = 0;
        size_t size = 0;  // 0: no hit
    };
    std::vector<Place> m_places;
    std::vector<std::string> m_buffers;
};

}  // namespace

void visit_snapshot_texts(const SearchSnapshot& snapshot, const SnapshotTextVisitor& visit,
                          const std::vector<size_t>* only, const std::function<bool(std::string_view)>* may_hold) {
    const size_t count = only ? only->size() : snapshot.notes.size();
    visit_snapshot_texts_on(
        snapshot, count, parallel_workers(count, kNotesPerThread),
        [&](size_t, size_t at, const NoteSummary& summary, const SearchText& text) { visit(at, summary, text); }, only,
        may_hold);
}

SearchAnswer search_snapshot_notes(const SearchSnapshot& snapshot,
                                   const std::function<bool(std::string_view)>& may_hold, const HitWriter& write) {
    const size_t count = snapshot.notes.size();
    const size_t workers = parallel_workers(count, kNotesPerThread);
    HitTexts hits(count, workers);
    visit_snapshot_texts_on(
        snapshot, count, workers,
        [&](size_t worker, size_t at, const NoteSummary& summary, const SearchText& text) {
            hits.write(worker, at, write, summary, text);
        },
        nullptr, &may_hold);
    return hits.join();
}

void visit_notes_for_search(const SearchVisitor& visit) {
    auto snapshot = search_snapshot();
    std::vector<size_t> one(1);
    for (one[0] = 0; one[0] < snapshot->notes.size(); ++one[0])
        visit_snapshot_texts(
            *snapshot, [&](size_t, const NoteSummary& summary, const SearchText& text) { visit(summary, text); }, &one);
}

bool search_from_files() { return shared_search_walks().first_search(notes_dir()); }

void warm_search_snapshot() { shared_search_walks().warm(notes_dir()); }

SearchAnswer search_note_files(const std::function<bool(std::string_view)>& may_hold, const HitWriter& write) {
    fs::path folder = notes_dir();
    use_large_pages_for_this_thread();
    auto opened = OpenFolder::open(folder);
    auto names = opened.ok() ? note_file_names(*opened, folder) : std::nullopt;
    if (!names) return HitTexts(0, 0).join();
    constexpr size_t kFilesPerThread = 4;
    const size_t count = names->size();
    size_t workers = g_single_pass.load() ? 1 : parallel_workers(count, kFilesPerThread);
    std::vector<Scratch> scratch(workers);
    HitTexts hits(count, workers);
    auto one = [&](size_t worker, size_t i) {
        if (auto file = read_file_note(*opened, folder, (*names)[i], &may_hold, scratch[worker]))
            hits.write(worker, i, write, file->summary, file->text);
    };
    if (workers <= 1) {
        for (size_t i = 0; i < count; ++i) one(0, i);
    } else {
        parallel_for_workers(count, one, kFilesPerThread);
    }
    return hits.join();
}

void clear_note_cache() {
    note_cache().clear();
    shared_search_walks().forget();
}

void set_kept_text_budget(size_t bytes) { g_kept_text_budget.store(bytes); }

size_t kept_text_bytes() { return g_kept_text_bytes.load(); }

void set_single_pass_walks_for_tests(bool single) { g_single_pass.store(single); }

size_t note_files_read_for_tests() { return g_files_read.load(); }

}  // namespace quillary
