/*
 * Converts notes, spaces and search hits between structs and JSON, driven by a field table per
 * record that binds each key to a struct member. Reading goes from text through a spec built from
 * the table to a Json value, which from_record turns into the struct; writing follows the same
 * table, straight to text or to a Json value. A note's file and its summary share their fields, so
 * one added to the summary's table reaches both.
 */
#include "notebook/note_records.h"

#include <algorithm>
#include <cstdio>

#include "core/fs.h"
#include "core/json_fields.h"
#include "core/text.h"
#include "notebook/data_folder.h"

namespace quillary {

namespace {

// The one list of a note's fields, in the order of the file's keys and of the list's answers.
const std::vector<BoundField<NoteSummary>>& summary_fields() {
    static const std::vector<BoundField<NoteSummary>> fields = {
        bind_field<NoteSummary>({"id", FieldKind::Text, true}, &NoteSummary::id),
        bind_field<NoteSummary>({"title", FieldKind::Text}, &NoteSummary::title),
        bind_field<NoteSummary>({"created", FieldKind::Int64}, &NoteSummary::created),
        bind_field<NoteSummary>({"updated", FieldKind::Int64}, &NoteSummary::updated),
        bind_field<NoteSummary>({"space", FieldKind::OptText}, &NoteSummary::space),
        bind_field<NoteSummary>({"entities", FieldKind::TextList}, &NoteSummary::entities),
        bind_field<NoteSummary>({"custom_title", FieldKind::Bool}, &NoteSummary::custom_title),
        bind_field<NoteSummary>({"expires", FieldKind::Int64}, &NoteSummary::expires),
    };
    return fields;
}

// The stored note: the same fields, with the blocks after "updated".
const std::vector<BoundField<NoteFile>>& note_fields() {
    static const std::vector<BoundField<NoteFile>> fields = [] {
        // "updated" is at index 3, so "blocks" lands at index 4, before "space". The name must
        // stay in the summary's table: without it find_if gives end(), and after + 1 would be out
        // of range.
        auto out = widen_fields<NoteFile>(summary_fields());
        auto after = std::find_if(out.begin(), out.end(), [](const auto& f) { return f.spec.name == "updated"; });
        out.insert(after + 1, bind_field<NoteFile>({"blocks", FieldKind::Any, true}, &NoteFile::blocks));
        return out;
    }();
    return fields;
}

const std::vector<BoundField<Space>>& space_fields() {
    static const std::vector<BoundField<Space>> fields = {
        bind_field<Space>({"id", FieldKind::Text, true}, &Space::id),
        bind_field<Space>({"name", FieldKind::Text, true}, &Space::name),
    };
    return fields;
}

const std::vector<BoundField<SearchHit>>& search_hit_fields() {
    static const std::vector<BoundField<SearchHit>> fields = {
        bind_field<SearchHit>({"id", FieldKind::Text}, &SearchHit::id),
        bind_field<SearchHit>({"title", FieldKind::Text}, &SearchHit::title),
        bind_field<SearchHit>({"snippet", FieldKind::Text}, &SearchHit::snippet),
    };
    return fields;
}

// Only written: no field of a summary is required.
RecordSpec summary_spec() {
    RecordSpec spec = record_spec("NoteSummary", summary_fields());
    // The table marks id as required for reading; the flag is cleared in this spec alone.
    for (FieldSpec& f : spec.fields) f.required = false;
    return spec;
}

}  // namespace

// Built during static initialisation from tables that are made on their first call, so the tables
// are ready in time. Static initialisers in other source files may run before these and must not
// rely on the specs.
const RecordSpec kNoteFileSpec = record_spec("NoteFile", note_fields());
const RecordSpec kSpaceSpec = record_spec("Space", space_fields());
const RecordSpec kNoteSummarySpec = summary_spec();
const RecordSpec kSearchHitSpec = record_spec("SearchHit", search_hit_fields());

Result<Json> parse_note_blocks(std::string_view text) { return parse_json_strict(text, 1); }

Result<NoteFile> parse_note_file(std::string_view text) {
    Json r = TRY(read_record(text, kNoteFileSpec));
    return from_record(r, note_fields());
}

// Both ways read against the note file's spec, not the summary's, so a file without blocks fails
// here as it does in parse_note_file; filling from the summary's table then leaves the blocks out.
Result<NoteSummary> parse_note_summary(std::string_view text, std::string* plain_text) {
    Json r = plain_text ? TRY(read_record_text(text, kNoteFileSpec, "text", *plain_text))
                        : TRY(read_record(text, kNoteFileSpec, AnyFields::Skip));
    return from_record(r, summary_fields());
}

std::string note_json(const NoteFile& n) {
    std::string out;
    out.reserve(256);
    append_fields(out, n, note_fields());
    return out;
}

NoteSummary note_summary(const NoteFile& n) { return static_cast<const NoteSummary&>(n); }

void append_note_summary(std::string& out, const NoteSummary& s) { append_fields(out, s, summary_fields()); }

// Answers are JSON values; the command table names their record, and the dispatcher writes
// them in its declared order.
Json note_summary_value(const NoteSummary& s) { return fields_value(s, summary_fields()); }

// A search may answer a hit for every note, so its members go straight into the object.
Json search_hit_value(const SearchHit& h) { return fields_value(h, search_hit_fields()); }

void append_search_hit(std::string& out, const SearchHit& h) { append_fields(out, h, search_hit_fields()); }

Json space_value(const Space& s) { return fields_value(s, space_fields()); }

// For {"text":"a","content":[{"text":"b"}]} this appends "a " and then, through the array, "b ".
// Strings directly in an array or under another key add nothing.
void note_text(const Json& value, std::string& out) {
    if (value.is_array()) {
        for (const Json& e : value) note_text(e, out);
    } else if (value.is_object()) {
        auto text = value.find("text");
        if (text != value.end() && text->is_string()) {
            out += text->get_ref<const std::string&>();
            out += ' ';
        }
        for (const auto& [key, member] : value.items()) {
            (void)key;
            // A string under "text" was added above and is not structured, so it is not added
            // twice; an object or array under that key is still walked.
            if (member.is_structured()) note_text(member, out);
        }
    }
}

std::string note_text(const Json& value) {
    std::string out;
    note_text(value, out);
    return out;
}

Result<std::vector<Space>> parse_spaces(std::string_view text) {
    Json list = TRY(read_record_list(text, kSpaceSpec));
    std::vector<Space> spaces;
    // A value that is not an array gives no spaces rather than a failure.
    if (!list.is_array()) return spaces;
    spaces.reserve(list.size());
    for (Json& r : list) spaces.push_back(from_record(r, space_fields()));
    return spaces;
}

std::string spaces_json(const std::vector<Space>& spaces) {
    std::string out = "[";
    for (size_t i = 0; i < spaces.size(); ++i) {
        if (i) out += ',';
        append_fields(out, spaces[i], space_fields());
    }
    out += ']';
    return out;
}

std::vector<Space> load_spaces() {
    // Held until the function returns, so that the read does not overlap a write by
    // try_save_spaces, which takes the same lock.
    auto lock = lock_notebook();
    auto text = read_file(account_dir() / "spaces.json");
    if (!text.ok() || !is_valid_utf8(*text)) return {};
    auto spaces = parse_spaces(*text);
    if (!spaces.ok()) return {};
    return std::move(spaces).value();
}

Status try_save_spaces(const std::vector<Space>& spaces) {
    auto lock = lock_notebook();
    return write_file_atomic(account_dir() / "spaces.json", spaces_json(spaces));
}

void save_spaces(const std::vector<Space>& spaces) {
    // try_save_spaces takes the lock and lets it go on return, so this function does not hold it
    // while printing.
    auto status = try_save_spaces(spaces);
    if (!status.ok()) std::fprintf(stderr, "[notebook] could not save the spaces: %s\n", status.error().c_str());
}

}  // namespace quillary
