#include "notebook/listing_head_start.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/clock.h"
#include "core/fs.h"
#include "notebook/data_folder.h"
#include "notebook/expiry.h"
#include "notebook/note_commands.h"

namespace quillary {
namespace {

namespace fs = std::filesystem;

// A head start not asked for within this long after it was made is not given: the page asks
// for its first listing a second or two after the start, and a folder changed in place (by
// something else than the program) would keep its time.
constexpr auto kKeptFor = std::chrono::seconds(30);

std::atomic<uint64_t> g_writes{0};

enum class Stage { None, Running, Done, Given };

struct HeadStart {
    std::mutex mutex;
    std::condition_variable done;
    Stage stage = Stage::None;
    // What the listing was made of: the writes counted, the folder and its identity before and
    // after it.
    uint64_t writes = 0;
    fs::path folder;
    std::optional<FileIdentity> before;
    std::optional<FileIdentity> after;
    std::optional<Json> list;  // none when the listing failed
    size_t unreadable = 0;
    int64_t first_expiry = 0;  // the earliest time a listed note expires; 0 for none
    std::chrono::steady_clock::time_point made;
};

HeadStart& head_start() {
    // Never destroyed: the thread may still be listing while the process ends.
    static auto* state = new HeadStart;
    return *state;
}

// The earliest expiry among the listed notes, read off the answer's text: each record has its
// "expires" key, and no text inside a record can hold that key's quotes unescaped.
int64_t first_expiry_of(std::string_view text) {
    static constexpr std::string_view kKey = "\"expires\":";
    int64_t first = 0;
    size_t at = 0;
    while ((at = text.find(kKey, at)) != std::string_view::npos) {
        at += kKey.size();
        bool negative = at < text.size() && text[at] == '-';
        if (negative) ++at;
        int64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
        if (!negative && value > 0 && (first == 0 || value < first)) first = value;
    }
    return first;
}

void make_head_start() {
    HeadStart& h = head_start();
    // The folder is found first: the first call moves an older layout, which is no write the
    // listing could miss.
    fs::path folder = notes_dir();
    uint64_t writes = g_writes.load();
    std::optional<FileIdentity> before = file_identity(folder);
    std::optional<Json> list;
    size_t unreadable = 0;
    int64_t first_expiry = 0;
    try {
        auto listed = list_notes_now(&unreadable);
        if (listed.ok()) {
            list = std::move(listed).value();
            if (is_prewritten_json(*list)) first_expiry = first_expiry_of(prewritten_text(*list));
        }
    } catch (...) {
        // Out of memory, say: the page's listing is made afresh and tells its own failure.
        list.reset();
    }
    std::optional<FileIdentity> after = file_identity(folder);
    bool same_folder = notes_dir() == folder;
    std::lock_guard lock(h.mutex);
    h.writes = writes;
    h.folder = std::move(folder);
    h.before = before;
    h.after = same_folder ? after : std::nullopt;
    h.list = std::move(list);
    h.unreadable = unreadable;
    h.first_expiry = first_expiry;
    h.made = std::chrono::steady_clock::now();
    h.stage = Stage::Done;
    h.done.notify_all();
}

// Whether a listing now would answer what the head start holds (see the header).
bool still_holds(const HeadStart& h) {
    if (!h.list || !h.before || h.before != h.after) return false;
    if (g_writes.load() != h.writes) return false;
    if (std::chrono::steady_clock::now() - h.made > kKeptFor) return false;
    if (h.first_expiry > 0 && expiry_due(h.first_expiry, now())) return false;
    if (notes_dir() != h.folder) return false;
    return file_identity(h.folder) == h.before;
}

}  // namespace

void start_listing_head_start() {
    HeadStart& h = head_start();
    {
        std::lock_guard lock(h.mutex);
        if (h.stage != Stage::None) return;
        h.stage = Stage::Running;
    }
    try {
        std::thread([] { make_head_start(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the page's listing is made when it asks, as without a head start.
        std::lock_guard lock(h.mutex);
        h.stage = Stage::Given;
        h.done.notify_all();
    }
}

void note_notebook_written() { g_writes.fetch_add(1); }

std::optional<HeadStartListing> take_listing_head_start() {
    HeadStart& h = head_start();
    std::unique_lock lock(h.mutex);
    if (h.stage == Stage::None || h.stage == Stage::Given) return std::nullopt;
    h.done.wait(lock, [&] { return h.stage != Stage::Running; });
    if (h.stage == Stage::Given) return std::nullopt;
    h.stage = Stage::Given;
    std::optional<HeadStartListing> out;
    if (still_holds(h)) out = HeadStartListing{std::move(*h.list), h.unreadable};
    h.list.reset();
    return out;
}

void wait_for_listing_head_start_for_tests() {
    HeadStart& h = head_start();
    std::unique_lock lock(h.mutex);
    h.done.wait(lock, [&] { return h.stage != Stage::Running; });
}

void reset_listing_head_start_for_tests() {
    HeadStart& h = head_start();
    std::unique_lock lock(h.mutex);
    h.done.wait(lock, [&] { return h.stage != Stage::Running; });
    h.stage = Stage::None;
    h.list.reset();
}

}  // namespace quillary
