#include "notebook/summary_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "core/parallel.h"
#include "core/siphash.h"
#include "notebook/expiry.h"
#include "notebook/note_walk.h"

namespace quillary {
namespace {

// The format's name and version; a file that does not begin with it is not read.
constexpr std::string_view kMagic = "quillary note summaries 1\n";
constexpr uint64_t kChecksumKey0 = 0x71756c6c6e6f7465ULL;
constexpr uint64_t kChecksumKey1 = 0x73756d6d61726965ULL;
// Between two writes of one folder's file, unless the process is about to end.
constexpr std::chrono::seconds kWriteGap{30};

uint64_t checksum(std::string_view bytes) { return siphash_64(1, 3, kChecksumKey0, kChecksumKey1, bytes); }

class Writer {
public:
    void u8(uint8_t v) { m_out.push_back(static_cast<char>(v)); }
    void u64(uint64_t v) {
        char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
        m_out.append(b, 8);
    }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void text(std::string_view s) {
        u64(s.size());
        m_out.append(s);
    }
    std::string& out() { return m_out; }

private:
    std::string m_out;
};

// Every read checks that the bytes are there; one that fails makes the whole file untrusted. A
// reader that does not keep (`kKeep` false) only steps over the texts, looking at their lengths.
template <bool kKeep> class Reader {
public:
    explicit Reader(std::string_view bytes, size_t at = 0) : m_bytes(bytes), m_at(at) {}
    bool u8(uint8_t& v) {
        if (m_at + 1 > m_bytes.size()) return false;
        v = static_cast<uint8_t>(m_bytes[m_at++]);
        return true;
    }
    bool u64(uint64_t& v) {
        if (m_bytes.size() - m_at < 8) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(m_bytes[m_at + i])) << (8 * i);
        m_at += 8;
        return true;
    }
    bool i64(int64_t& v) {
        uint64_t u = 0;
        if (!u64(u)) return false;
        v = static_cast<int64_t>(u);
        return true;
    }
    bool text(std::string& s) {
        uint64_t size = 0;
        if (!u64(size) || size > m_bytes.size() - m_at) return false;
        m_last = m_bytes.substr(m_at, size);
        if constexpr (kKeep) s.assign(m_last);
        m_at += size;
        return true;
    }
    // The text the last call of text() stepped over.
    std::string_view last() const { return m_last; }
    bool done() const { return m_at == m_bytes.size(); }
    size_t at() const { return m_at; }

private:
    std::string_view m_bytes;
    std::string_view m_last;
    size_t m_at = 0;
};

enum Flags : uint8_t { kHasSpace = 1, kCustomTitle = 2 };

// The summary's text is kept too, so that a start reads it back rather than writes it again.
void write_entry(Writer& w, const std::string& name, const CachedFile& slot) {
    const NoteSummary& s = slot.note->summary;
    w.text(slot.note->record);
    w.text(name);
    w.u64(slot.identity.device);
    w.u64(slot.identity.inode);
    w.i64(slot.identity.size);
    w.i64(slot.identity.mtime_ns);
    w.text(s.id);
    w.text(s.title);
    w.i64(s.created);
    w.i64(s.updated);
    w.i64(s.expires);
    w.u8(static_cast<uint8_t>((s.space ? kHasSpace : 0) | (s.custom_title ? kCustomTitle : 0)));
    if (s.space) w.text(*s.space);
    w.u64(s.entities.size());
    for (const std::string& e : s.entities) w.text(e);
}

using Entry = KeptEntries::value_type;

// What a listing from the kept summaries needs of an entry, pointing into the kept bytes.
struct EntryView {
    std::string_view record;
    std::string_view name;
    FileIdentity identity;
    int64_t updated = 0;
    int64_t expires = 0;
};

// One entry, as write_entry writes it: read into `out`, or with a reader that does not keep,
// only stepped over (then `out` is scratch space that gets no text, and `view`, when given,
// what a listing needs of it), so that the entries can be found first and then read on every
// core. The one description of an entry's fields.
template <bool kKeep> bool read_entry(Reader<kKeep>& r, Entry& out, EntryView* view = nullptr) {
    ListedSummary unkept;
    std::shared_ptr<ListedSummary> listed;
    if constexpr (kKeep) listed = std::make_shared<ListedSummary>();
    ListedSummary& l = kKeep ? *listed : unkept;
    NoteSummary& s = l.summary;
    FileIdentity& id = out.second.identity;
    uint8_t flags = 0;
    uint64_t entities = 0;
    if (!r.text(l.record)) return false;
    if (view) view->record = r.last();
    if (!r.text(out.first)) return false;
    if (view) view->name = r.last();
    if (!r.u64(id.device) || !r.u64(id.inode) || !r.i64(id.size) || !r.i64(id.mtime_ns) || !r.text(s.id) ||
        !r.text(s.title) || !r.i64(s.created) || !r.i64(s.updated) || !r.i64(s.expires) || !r.u8(flags) ||
        flags > (kHasSpace | kCustomTitle))
        return false;
    if (view) {
        view->identity = id;
        view->updated = s.updated;
        view->expires = s.expires;
    }
    if (flags & kHasSpace) {
        s.space.emplace();
        if (!r.text(*s.space)) return false;
    }
    s.custom_title = (flags & kCustomTitle) != 0;
    if (!r.u64(entities)) return false;
    std::string unkept_entity;
    for (uint64_t i = 0; i < entities; ++i) {
        if (!r.text(kKeep ? s.entities.emplace_back() : unkept_entity)) return false;
    }
    out.second.settled = true;
    if constexpr (kKeep) out.second.note = std::move(listed);
    return true;
}

// The data root of a folder of an account folder (<root>/accounts/<account>/<folder>).
std::optional<fs::path> data_root_of(const fs::path& folder) {
    fs::path account = folder.parent_path();
    if (folder.filename().empty() || account.filename().empty() || account.parent_path().filename() != "accounts")
        return std::nullopt;
    return account.parent_path().parent_path();
}

std::optional<FileIdentity> folder_identity(const fs::path& folder) {
    auto identity = file_identity(folder);
    if (!identity) return std::nullopt;
    // Only which folder it is counts; its size and time move with every note added.
    return FileIdentity{identity->device, identity->inode, 0, 0};
}

// Puts the entries in the order the folder lists their files (those it does not list last), so
// that the next start, listing the same folder, finds each file's entry where the file is in its
// listing rather than looks it up by name: at tens of thousands of notes the look-ups go all over
// memory.
void put_in_listing_order(const fs::path& folder, KeptEntries& entries) {
    auto dir = OpenFolder::open(folder);
    if (!dir.ok()) return;
    std::unordered_map<std::string_view, size_t> place;
    place.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) place.emplace(entries[i].first, i);
    std::vector<size_t> order;
    order.reserve(entries.size());
    std::vector<char> placed(entries.size(), 0);
    Status listed = dir->list_in_batches([&](NameBatch&& batch) {
        for (std::string_view name : batch.names)
            if (auto found = place.find(name); found != place.end()) {
                order.push_back(found->second);
                placed[found->second] = 1;
            }
    });
    if (!listed.ok()) return;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!placed[i]) order.push_back(i);
    KeptEntries sorted;
    sorted.reserve(entries.size());
    for (size_t i : order) sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

// Writes the files asked for on a thread of its own, so that no listing waits for it.
class SummaryWriter {
public:
    void ask(const fs::path& folder) {
        std::lock_guard lock(m_mutex);
        m_pending.insert(folder);
        if (!m_started) {
            m_started = true;
            std::thread([this] { run(); }).detach();
        }
        m_wake.notify_all();
    }

    void flush() {
        std::unique_lock lock(m_mutex);
        if (m_pending.empty() && !m_busy) return;
        ++m_flushing;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return m_pending.empty() && !m_busy; });
        --m_flushing;
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_pending.empty(); });
            fs::path folder = *m_pending.begin();
            auto last = m_last_write.find(folder);
            if (last != m_last_write.end() && m_flushing == 0) {
                auto at = last->second + kWriteGap;
                if (std::chrono::steady_clock::now() < at) {
                    // Then looked at again: the time has come, or a flush wants it now.
                    m_wake.wait_until(lock, at, [this] { return m_flushing > 0; });
                    continue;
                }
            }
            m_pending.erase(folder);
            m_busy = true;
            lock.unlock();
            write(folder);
            lock.lock();
            m_last_write[folder] = std::chrono::steady_clock::now();
            m_busy = false;
            m_wake.notify_all();
        }
    }

    void write(const fs::path& folder) {
        auto path = summary_file_path(folder);
        auto identity = folder_identity(folder);
        if (!path || !identity) return;
        KeptEntries entries = note_cache().settled_entries(folder);
        put_in_listing_order(folder, entries);
        std::string bytes = encode_summaries(*identity, entries);
        // A listing that only read notes changed moments ago changes nothing that is kept.
        if (auto current = read_file(*path); current.ok() && *current == bytes) return;
        // The cache folder is made in a data root that is there; one that has gone (a test's
        // temporary home) is not made again.
        std::error_code ec;
        if (!fs::is_directory(path->parent_path().parent_path(), ec)) return;
        if (!create_dirs(path->parent_path()).ok()) return;
        (void)write_file_atomic(*path, bytes);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<fs::path> m_pending;
    std::map<fs::path, std::chrono::steady_clock::time_point> m_last_write;
    bool m_started = false;
    bool m_busy = false;
    int m_flushing = 0;
};

SummaryWriter& summary_writer() {
    // Never destroyed: its thread runs until the process ends.
    static SummaryWriter* writer = new SummaryWriter;
    return *writer;
}

}  // namespace

std::optional<fs::path> summary_file_path(const fs::path& folder) {
    auto root = data_root_of(folder);
    if (!root) return std::nullopt;
    return *root / "cache" / (folder.parent_path().filename().string() + "." + folder.filename().string());
}

namespace {

// The summary's fields as the list writes them: kept texts of another layout are not used.
std::string record_layout() {
    std::string out;
    for (const FieldSpec& field : kNoteSummarySpec.fields) {
        out += field.name;
        out += ',';
    }
    return out;
}

}  // namespace

namespace {

// Where each entry of a summary file's body begins (and, at the end, where the last one ends),
// every read checked against its end; with `views`, what a listing needs of each. Nothing when
// the body is not whole.
std::optional<std::vector<size_t>> entry_bounds(std::string_view body, std::vector<EntryView>* views = nullptr) {
    Reader<true> r(body);
    std::string layout;
    uint64_t count = 0;
    if (!r.text(layout) || layout != record_layout() || !r.u64(count)) return std::nullopt;
    // (The count is trusted for memory only as far as that many entries fit in the body.)
    constexpr size_t kLeastEntry = 12 * 8 + 1;  // four empty texts, eight numbers, the flags
    std::vector<size_t> bounds;
    bounds.reserve(std::min<uint64_t>(count, body.size() / kLeastEntry) + 1);
    if (views) {
        views->reserve(bounds.capacity());
        advise_large_pages(views->data(), views->capacity() * sizeof(EntryView));
    }
    Reader<false> steps(body, r.at());
    Entry scratch;
    EntryView view;
    for (uint64_t i = 0; i < count; ++i) {
        bounds.push_back(steps.at());
        if (!read_entry(steps, scratch, views ? &view : nullptr)) return std::nullopt;
        if (views) views->push_back(view);
    }
    bounds.push_back(steps.at());
    if (!steps.done()) return std::nullopt;
    return bounds;
}

// The entries of a summary file's body found at `bounds`, read on every core: at tens of
// thousands of notes their summaries are most of a start's listing.
// `cores`: on every core, or on the calling thread alone (in the background, beside an answer
// that is being written).
enum class Cores { All, One };
std::optional<KeptEntries> decode_entries(std::string_view body, const std::vector<size_t>& bounds,
                                          Cores cores = Cores::All) {
    const size_t count = bounds.size() - 1;
    KeptEntries out(count);
    std::atomic<bool> whole{true};
    auto one = [&](size_t i) {
        Reader<true> entry(body.substr(bounds[i], bounds[i + 1] - bounds[i]));
        if (!read_entry(entry, out[i]) || !entry.done()) whole.store(false, std::memory_order_relaxed);
    };
    if (cores == Cores::One) {
        for (size_t i = 0; i < count; ++i) one(i);
    } else {
        parallel_for(count, one, 256);
    }
    if (!whole.load()) return std::nullopt;
    return out;
}

// The entries of a summary file's body, every read checked against its end.
std::optional<KeptEntries> decode_body(std::string_view body, Cores cores = Cores::All) {
    auto bounds = entry_bounds(body);
    if (!bounds) return std::nullopt;
    return decode_entries(body, *bounds, cores);
}

// Which entry names a file: a table of places by the name's hash, open addressing, in one block
// of memory (no allocation per name).
class NameIndex {
public:
    explicit NameIndex(const std::vector<EntryView>& views) : m_views(views) {
        size_t size = 16;
        while (size < views.size() * 2) size *= 2;
        m_mask = size - 1;
        m_places.assign(size, kEmpty);
        for (size_t i = 0; i < views.size(); ++i) {
            size_t at = std::hash<std::string_view>{}(views[i].name) & m_mask;
            while (m_places[at] != kEmpty) at = (at + 1) & m_mask;
            m_places[at] = static_cast<uint32_t>(i);
        }
    }
    // The entry of `name`, or nothing.
    std::optional<uint32_t> find(std::string_view name) const {
        for (size_t at = std::hash<std::string_view>{}(name)&m_mask; m_places[at] != kEmpty; at = (at + 1) & m_mask)
            if (m_views[m_places[at]].name == name) return m_places[at];
        return std::nullopt;
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    const std::vector<EntryView>& m_views;
    std::vector<uint32_t> m_places;
    size_t m_mask = 0;
};

}  // namespace

std::string encode_summaries(const FileIdentity& folder, const KeptEntries& entries) {
    Writer body;
    body.text(record_layout());
    body.u64(entries.size());
    for (const auto& [name, slot] : entries) write_entry(body, name, slot);
    Writer head;
    head.out() = kMagic;
    head.u64(folder.device);
    head.u64(folder.inode);
    head.u64(body.out().size());
    head.u64(checksum(body.out()));
    head.out() += body.out();
    return std::move(head.out());
}

namespace {

constexpr size_t kHeadSize = 32;

// The body of a summary file of the folder `folder` and the checksum it should have; nothing
// when the head says it is not one.
struct Body {
    std::string_view bytes;
    uint64_t sum = 0;
};
std::optional<Body> body_of(std::string_view bytes, const FileIdentity& folder) {
    if (!bytes.starts_with(kMagic)) return std::nullopt;
    Reader<true> head(bytes.substr(kMagic.size()));
    uint64_t device = 0, inode = 0, size = 0, sum = 0;
    if (!head.u64(device) || !head.u64(inode) || !head.u64(size) || !head.u64(sum)) return std::nullopt;
    if (device != folder.device || inode != folder.inode) return std::nullopt;
    std::string_view body = bytes.substr(kMagic.size() + kHeadSize);
    if (body.size() != size) return std::nullopt;
    return Body{body, sum};
}

// Runs `work` while the body's checksum is taken on a thread of its own: every read is checked
// against the bytes' end, so damaged bytes are read safely, and then refused. Whether the
// checksum held.
bool while_summing(const Body& body, const std::function<void()>& work) {
    std::atomic<bool> summed{false};
    std::thread summing;
    try {
        summing = std::thread([&] { summed.store(checksum(body.bytes) == body.sum); });
    } catch (const std::system_error&) {
        summed.store(checksum(body.bytes) == body.sum);
    }
    work();
    if (summing.joinable()) summing.join();
    return summed.load();
}

// The kept summaries of a folder, read whole into one buffer (as big as every note's summary
// together) rather than through a second copy; nothing when there are none.
std::shared_ptr<ReadBuffer> read_kept_file(const fs::path& folder) {
    auto path = summary_file_path(folder);
    if (!path) return nullptr;
    auto cache = OpenFolder::open(path->parent_path());
    if (!cache.ok()) return nullptr;
    auto bytes = std::make_shared<ReadBuffer>();
    auto read = cache->map_regular_file(path->filename().string(), *bytes);
    if (!read.ok() || !*read) return nullptr;
    return bytes;
}

// The folders whose cache entries a thread of fill_cache_later is making.
class PendingFills {
public:
    void add(const fs::path& folder) {
        std::lock_guard lock(m_mutex);
        m_folders.insert(folder);
    }
    void done(const fs::path& folder) {
        std::lock_guard lock(m_mutex);
        m_folders.erase(folder);
        m_done.notify_all();
    }
    void wait(const fs::path& folder) {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return !m_folders.contains(folder); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::set<fs::path> m_folders;
};

PendingFills& pending_fills() {
    static PendingFills* fills = new PendingFills;
    return *fills;
}

}  // namespace

std::optional<KeptEntries> decode_summaries(std::string_view bytes, const FileIdentity& folder) {
    auto body = body_of(bytes, folder);
    if (!body) return std::nullopt;
    std::optional<KeptEntries> entries;
    if (!while_summing(*body, [&] { entries = decode_body(body->bytes); })) return std::nullopt;
    return entries;
}

std::optional<KeptEntries> load_summaries(const fs::path& folder) {
    pending_fills().wait(folder);
    auto identity = folder_identity(folder);
    if (!identity) return std::nullopt;
    auto bytes = read_kept_file(folder);
    if (!bytes) return std::nullopt;
    return decode_summaries(bytes->bytes(), *identity);
}

namespace {

// How many entries a summary file's body says it holds (trusted only to size the work).
uint64_t entry_count(std::string_view body) {
    Reader<false> r(body);
    std::string layout;
    uint64_t count = 0;
    if (!r.text(layout) || !r.u64(count)) return 0;
    return count;
}

// The batches of a folder's note names listed so far, which the threads of a kept listing take
// in turn, each with the place in the listing of its first name.
struct ListedBatches {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<size_t, NameBatch>> waiting;
    bool indexed = false;  // the kept entries are found and indexed (or found damaged)
    bool listed = false;   // no batch is to come
};

}  // namespace

std::optional<KeptListing> kept_listing(const fs::path& folder, int64_t now_ms) {
    pending_fills().wait(folder);
    if (note_cache().has_folder(folder)) return std::nullopt;
    const uint64_t generation = note_cache().generation();
    auto identity = folder_identity(folder);
    auto dir = OpenFolder::open(folder);
    if (!identity || !dir.ok()) return std::nullopt;
    std::shared_ptr<ReadBuffer> bytes = read_kept_file(folder);
    std::optional<Body> body = bytes ? body_of(bytes->bytes(), *identity) : std::nullopt;
    if (!body) return std::nullopt;

    // The folder is listed on this thread, the kept entries are found and indexed by name on
    // another, and each batch of listed note files is looked at (on every core) and matched to
    // its entry as soon as both are there, while the checksum is taken: the listing and the
    // indexing are each one pass that no other core can share, and the looking does not wait
    // for the end of the listing. A file that is not there as kept makes the listing one of the
    // usual walk.
    std::vector<EntryView> views;
    std::optional<std::vector<size_t>> bounds;
    std::optional<NameIndex> by_name;
    std::vector<uint32_t> entry_of;  // each listed note file's entry
    std::atomic<bool> covered{true};
    ListedBatches batches;
    auto index = [&] {
        bounds = entry_bounds(body->bytes, &views);
        if (bounds) {
            by_name.emplace(views);
            entry_of.resize(views.size());
        }
        {
            std::lock_guard lock(batches.mutex);
            batches.indexed = true;
        }
        batches.changed.notify_all();
    };
    auto look_at = [&](size_t first, const NameBatch& batch) {
        for (size_t k = 0; k < batch.names.size(); ++k) {
            const size_t i = first + k;
            std::string_view name = batch.names[k];
            // The entries are kept in listing order, so in a folder that has not changed since,
            // each file's entry is at its place in the listing.
            std::optional<uint32_t> kept;
            if (i < views.size() && views[i].name == name)
                kept = static_cast<uint32_t>(i);
            else
                kept = by_name->find(name);
            auto now = kept ? dir->regular_file_identity(name.data()) : std::nullopt;
            if (!now || *now != views[*kept].identity || expiry_due(views[*kept].expires, now_ms) ||
                i >= entry_of.size()) {
                covered.store(false, std::memory_order_relaxed);
                return;
            }
            entry_of[i] = *kept;
        }
    };
    // Takes batches until the listing is done and none is left.
    auto take_batches = [&] {
        std::unique_lock lock(batches.mutex);
        for (;;) {
            batches.changed.wait(lock, [&] { return batches.indexed && (!batches.waiting.empty() || batches.listed); });
            if (batches.waiting.empty()) return;
            auto [first, batch] = std::move(batches.waiting.front());
            batches.waiting.pop_front();
            lock.unlock();
            if (by_name && covered.load(std::memory_order_relaxed)) look_at(first, batch);
            lock.lock();
        }
    };

    size_t listed = 0;
    bool listing_ok = false;
    bool summed = while_summing(*body, [&] {
        std::vector<std::thread> helpers;
        try {
            helpers.emplace_back([&] {
                index();
                take_batches();
            });
        } catch (const std::system_error&) {
            index();
        }
        const size_t threads = parallel_workers(entry_count(body->bytes), 64);
        try {
            while (helpers.size() + 1 < threads) helpers.emplace_back(take_batches);
        } catch (const std::system_error&) {
            // Fewer threads look, or this one alone once the listing is done.
        }
        listing_ok = dir->list_in_batches([&](NameBatch&& batch) {
                            std::erase_if(batch.names,
                                          [&](std::string_view name) { return !is_listed_note_file(folder, name); });
                            if (batch.names.empty()) return;
                            const size_t first = listed;
                            listed += batch.names.size();
                            {
                                std::lock_guard lock(batches.mutex);
                                batches.waiting.emplace_back(first, std::move(batch));
                            }
                            batches.changed.notify_one();
                        })
                         .ok();
        {
            std::lock_guard lock(batches.mutex);
            batches.listed = true;
        }
        batches.changed.notify_all();
        take_batches();
        for (std::thread& helper : helpers) helper.join();
    });
    if (!summed || !listing_ok || !by_name) return std::nullopt;
    if (!covered.load()) {
        // Sound summaries that do not cover the folder now: the walk that follows starts from
        // them, as it would have read them itself.
        if (auto entries = decode_entries(body->bytes, *bounds))
            note_cache().seed_unless_cleared(folder, std::move(*entries), generation);
        return std::nullopt;
    }
    KeptListing out;
    out.notes.reserve(listed);
    for (size_t i = 0; i < listed; ++i)
        out.notes.push_back(KeptNote{views[entry_of[i]].record, views[entry_of[i]].updated});
    out.folder = folder;
    out.body_at = static_cast<size_t>(body->bytes.data() - bytes->bytes().data());
    out.bytes = std::move(bytes);
    out.generation = generation;
    return out;
}

void fill_cache_later(KeptListing listing) {
    listing.notes = {};  // the answer has been made; the bytes are what the fill needs
    pending_fills().add(listing.folder);
    auto fill = [listing = std::move(listing)] {
        std::string_view body = listing.bytes->bytes().substr(listing.body_at);
        try {
            if (auto entries = decode_body(body, Cores::One))
                note_cache().seed_unless_cleared(listing.folder, std::move(*entries), listing.generation);
        } catch (...) {
            // Out of memory, say: the next walk reads the summaries itself.
        }
        pending_fills().done(listing.folder);
    };
    try {
        std::thread(fill).detach();
    } catch (const std::system_error&) {
        fill();
    }
}

void keep_summaries(const fs::path& folder) {
    if (summary_file_path(folder)) summary_writer().ask(folder);
}

void flush_kept_summaries() { summary_writer().flush(); }

}  // namespace quillary
