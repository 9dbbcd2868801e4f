#pragma once
// The notebook's records and their text forms: notes, their list and search forms, spaces.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillary {

// A note without its blocks: the elements of the note list. Times are milliseconds since the
// epoch; expires 0 (or below) means the note never expires.
//
// A field is added in two places: here, and in the note's field list (note_records.cpp), which
// its reading, writing and answering all follow.
struct NoteSummary {
    std::string id;
    std::string title;
    int64_t created = 0;
    int64_t updated = 0;
    std::optional<std::string> space;
    std::vector<std::string> entities;
    bool custom_title = false;
    int64_t expires = 0;
    bool operator==(const NoteSummary&) const = default;
};

// One stored note, one file "<id>.json" in the notes folder: the summary's fields with the
// editor's block document (any JSON value), which the file keeps after "updated".
struct NoteFile : NoteSummary {
    Json blocks;
};

struct SearchHit {
    std::string id;
    std::string title;
    std::string snippet;
};

struct Space {
    std::string id;
    std::string name;
    bool operator==(const Space&) const = default;
};

extern const RecordSpec kNoteFileSpec;
extern const RecordSpec kSpaceSpec;
// Only written, as the answers of list_notes and search_notes.
extern const RecordSpec kNoteSummarySpec;
extern const RecordSpec kSearchHitSpec;

// Strict: one value followed only by blanks; id and blocks required; unknown keys skipped. A
// failure text ends " at line L column C".
Result<NoteFile> parse_note_file(std::string_view text);
// The same reading, for a listing: the blocks are checked as strictly (every failure the same
// text at the same place) but not built. With `plain_text`, their note_text is appended to it,
// read straight from the text.
Result<NoteSummary> parse_note_summary(std::string_view text, std::string* plain_text = nullptr);

// Blocks text read as the note file will hold it, one level inside the record, so that blocks
// this accepts always read back (a document nested 127 deep would make the file 128 deep).
Result<Json> parse_note_blocks(std::string_view text);

// Compact JSON with all nine keys in declared order; blocks with members in byte order.
std::string note_json(const NoteFile& note);
NoteSummary note_summary(const NoteFile& note);
// The summary as the note list answers it: compact, its keys in declared order (the text that
// note_summary_value written in kNoteSummarySpec's order would be), without building the value.
void append_note_summary(std::string& out, const NoteSummary& summary);
Json note_summary_value(const NoteSummary& summary);
Json search_hit_value(const SearchHit& hit);
// The hit as the search answers it: the text that search_hit_value written in kSearchHitSpec's
// order would be, without building the value.
void append_search_hit(std::string& out, const SearchHit& hit);
Json space_value(const Space& space);

// Appends the plain text of a block document: every string member "text", each followed by
// one blank, depth first, an object's own text before its members (taken in key order).
void note_text(const Json& value, std::string& out);
std::string note_text(const Json& value);

// "spaces.json": one array of {id, name}; one bad element spoils the whole list.
Result<std::vector<Space>> parse_spaces(std::string_view text);
std::string spaces_json(const std::vector<Space>& spaces);
// The current account's spaces; a missing, unreadable or unparsable file gives none.
std::vector<Space> load_spaces();
// Replaces the current account's "spaces.json"; a failure is logged with "[notebook] ".
void save_spaces(const std::vector<Space>& spaces);
// The same, reporting the failure (the system text).
Status try_save_spaces(const std::vector<Space>& spaces);

}  // namespace quillary
