#include "notebook/space_commands.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/fs.h"
#include "core/ids.h"
#include "core/parallel.h"
#include "core/text.h"
#include "notebook/data_folder.h"
#include "notebook/note_records.h"
#include "notebook/note_search.h"
#include "notebook/note_store.h"
#include "notebook/note_walk.h"

namespace quillary {
namespace {

// A thread file that is there but does not read back: unreadable, not UTF-8 or not JSON.
bool thread_damaged(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes.ok()) return entry_exists(path);
    return !is_valid_utf8(*bytes) || !parse_json_strict(*bytes).ok();
}

// The conversation in a damaged thread file may still be worth reading by hand, so a save keeps
// it as "<noteId>.json.bad-<ms>" before replacing it; when it cannot be kept, nothing is
// replaced.
Status keep_damaged_thread(const fs::path& path) {
    auto aside = keep_file_aside(path);
    if (!aside.ok()) {
        std::fprintf(stderr, "[notebook] thread %s could not be read and could not be kept aside: %s\n",
                     path.filename().string().c_str(), aside.error().c_str());
        return std::move(aside).failure();
    }
    std::fprintf(stderr, "[notebook] thread %s could not be read; kept it as %s\n", path.filename().string().c_str(),
                 aside->filename().string().c_str());
    return {};
}

}  // namespace

Result<Json> list_spaces() {
    auto lock = lock_notebook();
    Json out = Json::array();
    for (const auto& s : load_spaces()) out.push_back(space_value(s));
    return out;
}

Result<Json> create_space(std::string_view name) {
    auto lock = lock_notebook();
    auto spaces = load_spaces();
    // Two spaces of one id would be one space to delete_space and set_note_space.
    std::string id = make_time_id("sp-", [&](const std::string& candidate) {
        return std::any_of(spaces.begin(), spaces.end(), [&](const Space& s) { return s.id == candidate; });
    });
    Space space{std::move(id), std::string(trim_white_space(name))};
    spaces.push_back(space);
    // Answering a space that was never stored would let the page show it until the next
    // start, so a failed write is the answer instead.
    TRY_STATUS(try_save_spaces(spaces));
    return space_value(space);
}

Result<Json> delete_space(std::string_view id) {
    auto lock = lock_notebook();
    auto spaces = load_spaces();
    std::erase_if(spaces, [&](const Space& s) { return s.id == id; });
    // A space answered as deleted but still stored would be back at the next start.
    TRY_STATUS(try_save_spaces(spaces));

    fs::path folder = notes_dir();
    for (const auto& listed : list_folder_notes(folder)) {
        if (!listed.summary.space || *listed.summary.space != id) continue;
        fs::path path = folder / listed.file_name;
        auto read = read_note(path);
        if (!read.ok() || !read->space || *read->space != id) continue;
        read->space.reset();
        (void)write_note(path, *read);  // a failed write leaves this note in the space
    }
    return Json(nullptr);
}

Result<Json> set_note_space(std::string_view id, const std::optional<std::string>& space) {
    TRY_STATUS(check_file_id(id));
    auto lock = lock_notebook();
    fs::path path = note_path(notes_dir(), id);
    auto read = read_note(path);
    if (!read.ok()) return std::move(read).failure();
    read->space = space;
    TRY_STATUS(write_note(path, *read));
    return Json(nullptr);
}

Result<Json> load_thread(std::string_view note_id) {
    TRY_STATUS(check_file_id(note_id));
    auto lock = lock_notebook();
    auto bytes = read_file(threads_dir() / (std::string(note_id) + ".json"));
    if (!bytes.ok() || !is_valid_utf8(*bytes)) return Json::array();
    auto value = parse_json_strict(*bytes);
    if (!value.ok()) return Json::array();
    return std::move(value).value();
}

Result<Json> save_thread(std::string_view note_id, const Json& messages) {
    TRY_STATUS(check_file_id(note_id));
    auto lock = lock_notebook();
    fs::path folder = threads_dir();
    TRY_STATUS(create_dirs(folder));
    fs::path path = folder / (std::string(note_id) + ".json");
    if (thread_damaged(path)) TRY_STATUS(keep_damaged_thread(path));
    TRY_STATUS(write_file_atomic(path, write_json(messages)));
    return Json(nullptr);
}

namespace {

// The answer's text of a search: each hit's record written where its note is searched, on every
// core, and the records joined in listing order.
SearchAnswer search_answer(std::string_view query) {
    std::string needle = search_needle(query);
    if (needle.empty()) return SearchAnswer{"[]", 0};
    auto write_hit = [&](const NoteSummary& summary, const SearchText& text, std::string& out) {
        auto snippet = search_snippet(text, needle);
        if (!snippet) return false;
        append_search_hit(out, SearchHit{summary.id, summary.title, std::move(*snippet)});
        return true;
    };
    auto may_hold = [&](std::string_view bytes) { return note_file_may_hold(bytes, needle); };
    if (search_from_files()) {
        // The first search after a start reads the files once, parsing only those that may
        // hold the needle, and keeps nothing, so that it costs little more than reading them.
        return search_note_files(may_hold, write_hit);
    }
    // Later ones search from a snapshot of the cache that needs no notebook lock. While a newer
    // search runs, this one waits for it at its next note, so that the text typed last has
    // every core.
    SearchTurn turn;
    auto snapshot = search_snapshot();
    return search_snapshot_notes(*snapshot, may_hold,
                                 [&](const NoteSummary& summary, const SearchText& text, std::string& out) {
                                     turn.wait_for_newer();
                                     return write_hit(summary, text, out);
                                 });
}

}  // namespace

Result<Json> search_notes_answer(std::string_view query) { return prewritten_json(search_answer(query).text); }

Result<Json> search_notes(std::string_view query) {
    SearchAnswer answer = search_answer(query);
    return parse_json_strict(answer.text);
}

}  // namespace quillary
