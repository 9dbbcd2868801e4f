#include "notebook/note_commands.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "account/account_store.h"
#include "core/clock.h"
#include "core/fs.h"
#include "core/ids.h"
#include "core/text.h"
#include "framework/app_handle.h"
#include "notebook/data_folder.h"
#include "notebook/expiry.h"
#include "notebook/listing_head_start.h"
#include "notebook/note_store.h"
#include "notebook/summary_file.h"

namespace quillary {
namespace {

// A note that exists but cannot be read or parsed: the failure text of its kind.
Result<NoteFile> existing_note(const fs::path& path) { return read_note(path); }

Json null_answer() { return Json(nullptr); }

}  // namespace

void import_legacy_notebook() {
    fs::path root = data_root();
    fs::path legacy = root / "notebook.json";
    std::error_code ec;
    auto present = [&] {
        auto type = fs::symlink_status(legacy, ec).type();
        return type != fs::file_type::not_found && type != fs::file_type::none;
    };
    // Looked for first without the lock, which every listing would otherwise wait for.
    if (!present()) return;
    auto lock = lock_notebook();
    if (!present()) return;

    // The demo folder is thrown away when the demo mode ends, so the older notebook goes to the
    // signed-out folder while the demo mode is on.
    fs::path notes = account_folder_name() == "demo" ? local_dir() / "notes" : notes_dir();
    create_dirs(notes).ok();

    bool empty = true;
    {
        fs::directory_iterator it(notes, ec);
        if (!ec && it != fs::directory_iterator()) empty = false;
    }
    if (empty) {
        auto text = read_file(legacy);
        if (text.ok() && is_valid_utf8(*text)) {
            auto blocks = parse_note_blocks(*text);
            if (blocks.ok()) {
                int64_t at = now();
                NoteFile n;
                n.id = "legacy-" + std::to_string(at);
                n.title = std::string(kLegacyTitle);
                n.created = n.updated = at;
                n.blocks = std::move(blocks).value();
                (void)write_note(note_path(notes, n.id), n);
            }
        }
    }
    fs::rename(legacy, root / "notebook.json.bak", ec);
}

namespace {

// The notes of the list, newest updated first, after the expiry purge; `listed` holds them.
using ListedItems = std::vector<const FolderNote*>;

ListedItems listed_notes(FolderNotes& listed, size_t* unreadable) {
    import_legacy_notebook();
    // The expiry purge and the listing share one walk over the folder: a note that is due is
    // moved to the trash and left out; one whose move fails stays, and is listed.
    fs::path notes = notes_dir();
    int64_t at = now();
    listed = folder_notes(notes);
    if (unreadable) *unreadable = listed.unreadable;
    ListedItems items;
    items.reserve(listed.notes.size());
    for (const FolderNote& note : listed.notes) items.push_back(&note);
    // The walk needs no lock (see note_walk.h), so a save is not held up by a listing of a large
    // notebook; the moves of the notes found due are made under it, each checked again there.
    if (std::any_of(items.begin(), items.end(),
                    [&](const FolderNote* item) { return expiry_due(item->note->summary.expires, at); })) {
        auto lock = lock_notebook();
        fs::path trash;
        std::erase_if(items, [&](const FolderNote* item) {
            if (!expiry_due(item->note->summary.expires, at)) return false;
            return move_due_note_to_trash(notes / item->file_name, at, trash).ok();
        });
    }
    // Newest first, ties in listing order: sorted by keys side by side rather than through the
    // summaries, which at tens of thousands of notes lie all over memory.
    std::vector<std::pair<int64_t, uint32_t>> order(items.size());
    for (size_t i = 0; i < items.size(); ++i) order[i] = {-items[i]->note->summary.updated, static_cast<uint32_t>(i)};
    std::sort(order.begin(), order.end());
    ListedItems sorted(items.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = items[order[i].second];
    return sorted;
}

}  // namespace

Result<Json> list_notes(size_t* unreadable) {
    FolderNotes listed;
    Json out = Json::array();
    for (const FolderNote* item : listed_notes(listed, unreadable))
        out.push_back(note_summary_value(item->note->summary));
    return out;
}

namespace {

// The list's text: each summary's text was made when its file was read (or kept), so the answer
// is only put together, `count` records in the list's order.
std::string list_text(size_t count, const std::function<std::string_view(size_t)>& record) {
    size_t size = 2;
    for (size_t i = 0; i < count; ++i) size += record(i).size() + 1;
    std::string text;
    // With room for the answer's envelope, which the host and the bridge write around the text
    // in place: at tens of thousands of notes a second copy of it is megabytes of fresh memory.
    text.reserve(size + kAnswerEnvelopeRoom);
    advise_large_pages(text.data(), text.capacity());
    text += '[';
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += record(i);
    }
    text += ']';
    return text;
}

// The first listing after a start, from the summaries kept on disk when they cover the folder:
// the same list (newest first, ties in listing order; none is due to expire), made without a
// summary being built; the note cache is filled from them once the text is made.
std::optional<std::string> list_text_from_kept() {
    import_legacy_notebook();
    auto kept = kept_listing(notes_dir(), now());
    if (!kept) return std::nullopt;
    const std::vector<KeptNote>& notes = kept->notes;
    std::vector<std::pair<int64_t, uint32_t>> order(notes.size());
    for (size_t i = 0; i < notes.size(); ++i) order[i] = {-notes[i].updated, static_cast<uint32_t>(i)};
    std::sort(order.begin(), order.end());
    std::string text = list_text(order.size(), [&](size_t i) { return notes[order[i].second].record; });
    fill_cache_later(std::move(*kept));
    return text;
}

}  // namespace

Result<Json> list_notes_answer(size_t* unreadable) {
    if (auto early = take_listing_head_start()) {
        if (unreadable) *unreadable = early->unreadable;
        return std::move(early->list);
    }
    return list_notes_now(unreadable);
}

Result<Json> list_notes_now(size_t* unreadable) {
    if (auto text = list_text_from_kept()) {
        // The kept summaries hold readable notes alone, and they held every note file.
        if (unreadable) *unreadable = 0;
        return prewritten_json(std::move(*text));
    }
    FolderNotes listed;
    ListedItems items = listed_notes(listed, unreadable);
    return prewritten_json(list_text(items.size(), [&](size_t i) { return std::string_view(items[i]->note->record); }));
}

void tell_unreadable_notes(AppHandle& app, size_t count) {
    static std::atomic<size_t> last_told{0};
    size_t before = last_told.exchange(count);
    if (count == 0 && before == 0) return;
    app.emit(kNotesUnreadableEvent, Json{{"count", count}});
}

Result<Json> load_note(std::string_view id) {
    TRY_STATUS(check_file_id(id));
    auto lock = lock_notebook();
    auto r = read_note(note_path(notes_dir(), id));
    if (!r.ok() && r.failed_with(Fault::Missing)) return Json("");
    if (!r.ok()) return std::move(r).failure();
    return Json(write_json(r->blocks));
}

namespace {

// A stored note whose bytes are there but are not a note: not UTF-8, or not a NoteFile. (One
// that cannot be read at all, for want of access, is not damaged and is not replaced.)
bool note_damaged(const Result<NoteFile>& stored) {
    return stored.failed_with(Fault::Unparsable) || (!stored.ok() && stored.error() == kNotUtf8);
}

}  // namespace

Result<Json> save_note(std::string_view id, std::string_view title, std::string_view blocks_text,
                       std::string* kept_aside) {
    TRY_STATUS(check_file_id(id));
    auto blocks = parse_note_blocks(blocks_text);
    if (!blocks.ok()) return fail(std::string(kBadBlocksJson) + blocks.error());

    auto lock = lock_notebook();
    fs::path path = note_path(notes_dir(), id);
    auto stored = read_note(path);
    if (note_damaged(stored)) {
        note_notebook_written();
        // Refusing the save would fail every autosave and keep the edit nowhere; replacing the
        // file would throw away what it still holds. It is kept beside the note, and the edit
        // is stored as a new note.
        fs::path aside = TRY(keep_file_aside(path));
        std::fprintf(stderr, "[notebook] note file %s could not be read (%s); kept it as %s\n", path.filename().c_str(),
                     stored.error().c_str(), aside.filename().c_str());
        if (kept_aside) *kept_aside = aside.filename().string();
        stored = fail(Fault::Missing, std::string());
    }
    // Only a note that does not exist is new: replacing one that could not be read would throw
    // its content away.
    if (!stored.ok() && !stored.failed_with(Fault::Missing)) return std::move(stored).failure();

    // The stored note, changed only where a save changes it: every other field stays as stored.
    // A new note starts from the defaults (no space, no entities, never expires).
    bool found = stored.ok();
    NoteFile n = found ? std::move(stored).value() : NoteFile{};
    n.id = std::string(id);
    std::string stored_title = n.title;
    Json stored_blocks = std::exchange(n.blocks, std::move(blocks).value());
    if (!n.custom_title) n.title = std::string(title);
    if (n.created <= 0) n.created = now();
    // It moves up the list only when its title or its plain text changed.
    bool same = found && n.updated > 0 && n.title == stored_title && note_text(stored_blocks) == note_text(n.blocks);
    if (!same) n.updated = now();
    n.expires = n.expires > 0 ? now() + kTempNoteLifetimeMs : 0;
    TRY_STATUS(write_note(path, n));
    return null_answer();
}

Result<Json> rename_note(std::string_view id, std::string_view title) {
    TRY_STATUS(check_file_id(id));
    auto lock = lock_notebook();
    fs::path path = note_path(notes_dir(), id);
    NoteFile n = TRY(existing_note(path));
    std::string_view trimmed = trim_white_space(title);
    if (!trimmed.empty()) {
        n.title = std::string(trimmed);
        n.custom_title = true;
    } else {
        n.custom_title = false;
    }
    TRY_STATUS(write_note(path, n));
    return null_answer();
}

Result<Json> delete_note(std::string_view id) {
    TRY_STATUS(check_file_id(id));
    auto lock = lock_notebook();
    fs::path path = note_path(notes_dir(), id);
    fs::path trash = trash_dir();
    std::error_code ec;
    auto type = fs::symlink_status(path, ec).type();
    if (type != fs::file_type::not_found && type != fs::file_type::none) TRY_STATUS(move_to_trash(path, trash));

    int64_t at = now();
    fs::directory_iterator it(trash, ec);
    if (ec) return null_answer();
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code time_ec;
        auto written = fs::last_write_time(it->path(), time_ec);
        if (time_ec) continue;
        auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
        int64_t written_ms = std::chrono::floor<std::chrono::milliseconds>(since_epoch).count();
        if (written_ms > at) continue;
        // Both are at least 0 here, so the difference cannot overflow.
        if (written_ms >= 0 && at - written_ms <= kTrashKeepMs) continue;
        std::error_code remove_ec;
        if (fs::is_regular_file(it->symlink_status(remove_ec))) fs::remove(it->path(), remove_ec);
    }
    return null_answer();
}

Result<Json> restore_note(std::string_view id) {
    TRY_STATUS(check_file_id(id));
    auto lock = lock_notebook();
    fs::path path = note_path(notes_dir(), id);
    std::error_code ec;
    note_notebook_written();
    fs::rename(note_path(trash_dir(), id), path, ec);
    if (ec) return fail(system_text(ec));
    NoteFile n = TRY(existing_note(path));
    if (n.expires > 0) n.expires = now() + kTempNoteLifetimeMs;
    TRY_STATUS(write_note(path, n));
    return null_answer();
}

Result<Json> create_temp_note() {
    auto lock = lock_notebook();
    fs::path notes = notes_dir();
    fs::path trash = trash_dir();
    fs::path threads = threads_dir();
    // An id that a note, a trashed note or a thread still has would replace that note, or hand
    // the new note an old conversation.
    NoteFile n;
    n.id = make_time_id("tmp-", [&](const std::string& id) {
        return entry_exists(note_path(notes, id)) || entry_exists(note_path(trash, id)) ||
               entry_exists(note_path(threads, id));
    });
    int64_t at = now();
    n.title = std::string(kTempNoteTitle);
    n.created = n.updated = at;
    n.blocks = Json::array();
    n.expires = at + kTempNoteLifetimeMs;
    TRY_STATUS(write_note(note_path(notes, n.id), n));
    return Json(n.id);
}

Result<Json> save_note_entities(std::string_view id, const std::vector<std::string>& entities) {
    TRY_STATUS(check_file_id(id));
    auto lock = lock_notebook();
    fs::path path = note_path(notes_dir(), id);
    NoteFile n = TRY(existing_note(path));
    n.entities = entities;
    TRY_STATUS(write_note(path, n));
    return null_answer();
}

}  // namespace quillary
