#pragma once
// The note commands. Each works on the current account's folders under the notebook lock and
// answers a JSON value or one error text.

#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

inline constexpr std::string_view kBadBlocksJson = "bad blocks json: ";
inline constexpr std::string_view kLegacyTitle = "My notebook";
inline constexpr std::string_view kTempNoteTitle = "Temp note";
inline constexpr int64_t kTempNoteLifetimeMs = 1800000;  // 30 minutes
inline constexpr int64_t kTrashKeepMs = 2592000000;      // 30 days
// Sent with {"count": N}: how many note files of the last listing could not be read.
inline constexpr std::string_view kNotesUnreadableEvent = "notes-unreadable";

// Sent with {"id": note id, "keptAs": file name} when a save found the stored note damaged and
// kept it aside before storing the edit.
inline constexpr std::string_view kNoteKeptAsideEvent = "note-kept-aside";

class AppHandle;

// With `unreadable`, also how many note files could not be read or parsed (they are left out).
Result<Json> list_notes(size_t* unreadable = nullptr);
// The same list as the command answers it: the text of every summary, written when its file was
// read, in one prewritten value.
// The first one of the window's program may be the listing made as it started
// (listing_head_start.h), when a listing now would answer the same.
Result<Json> list_notes_answer(size_t* unreadable = nullptr);
// The same, listed now.
Result<Json> list_notes_now(size_t* unreadable = nullptr);
// Tells the page about the notes a listing left out because they could not be read: at every
// listing that has some (a page that has just loaded learns it from its first listing), and once
// when there are none any more, so that the page can take its line away.
void tell_unreadable_notes(AppHandle& app, size_t count);
Result<Json> load_note(std::string_view id);
// A stored note that is damaged (not UTF-8 or not a note) is kept aside as "<id>.json.bad-<ms>"
// and the edit stored as a new note; `kept_aside` then gets the name it was kept under.
Result<Json> save_note(std::string_view id, std::string_view title, std::string_view blocks,
                       std::string* kept_aside = nullptr);
Result<Json> rename_note(std::string_view id, std::string_view title);
Result<Json> delete_note(std::string_view id);
Result<Json> restore_note(std::string_view id);
Result<Json> create_temp_note();
Result<Json> save_note_entities(std::string_view id, const std::vector<std::string>& entities);

// The one-time import of the older single-document "notebook.json" (list_notes runs it).
void import_legacy_notebook();

}  // namespace quillary
