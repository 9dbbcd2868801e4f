#pragma once
// The one JSON layer of the program: a strict reader, the record kit and one compact writer.
//
// Values are nlohmann::json: its objects are std::map, so members iterate in ascending byte
// order of their keys, which is the order every free value is written in. Whether a number was
// written as an integer is kept by its type (number_integer / number_unsigned vs number_float).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace quillary {

using Json = nlohmann::json;

// Reads exactly one JSON value. Only SP, HT, CR and LF may surround it; a UTF-8 BOM is refused;
// at most 127 levels of arrays and objects; a key repeated in one object keeps its last value.
// A failure text ends with " at line L column C". `levels_above` counts the levels that will
// enclose the value in the file it is stored in, so that the file reads back: a value kept one
// level inside a record may itself nest 126 levels.
Result<Json> parse_json_strict(std::string_view text, int levels_above = 0);

// Compact text: no blanks, object members in byte order of their keys, the escapes of the
// stored files, integers as integers, other numbers in the shortest form that reads back to the
// same double (with ".0" on whole values). Never produces invalid UTF-8.
std::string write_json(const Json& value);
void append_json(std::string& out, const Json& value);
void append_json_string(std::string& out, std::string_view text);

// head + the compact text of `value` + tail, consuming the value. When the value is an object
// with a long string member that needs no escaping (a recording's Base64 text), the line is
// built around that string's own buffer instead of a copy of it, so an answer of hundreds of
// megabytes exists once; room the string has reserved beyond its end spares a reallocation.
std::string json_line(std::string_view head, Json&& value, std::string_view tail);

// Multi-line form (two-space indentation, keys in byte order) for files a person may read.
std::string write_json_pretty(const Json& value);

// JSON text written ahead of time (a record in its declared field order), carried as a value
// that the writers above copy as it is. Only the program makes such values from its own writers;
// no reader ever produces one. The text must be one complete JSON value.
Json prewritten_json(std::string text);
bool is_prewritten_json(const Json& value);
// The text of a prewritten value.
const std::string& prewritten_text(const Json& value);
// More than an answer's envelope around its value takes ({"id":…,"ok":true,"value":…}): room a
// long prewritten text is made with, so that the host and the bridge write the envelope around
// it in place instead of copying megabytes.
inline constexpr size_t kAnswerEnvelopeRoom = 256;

// The reader's name for what a value is, as used in "invalid type: {}, expected {}" texts:
// null, boolean `true`, integer `5`, floating point `1.5`, string "abc", sequence, map.
std::string json_unexpected(const Json& value);

// ---- The record kit ------------------------------------------------------------------------
//
// A record is a fixed list of fields. It can be read from an object (keys in any order, keys the
// record does not have skipped, a record key given twice failing with "duplicate field `k`") or
// from the positional form, an array of the field values in declared order. Read from text, a
// failure text ends with " at line L column C"; read from a parsed value it has no position.
// The result is a JSON object holding every field of the record (defaults filled in), so the
// caller only picks members out.

enum class FieldKind {
    Text,        // JSON string
    OptText,     // JSON string or null
    Int64,       // JSON integer in the signed 64-bit range (no fraction, no exponent)
    Bool,        // true or false
    TextList,    // array of strings
    Any,         // any JSON value, null included
    Record,      // a nested record (FieldSpec::record)
    RecordList,  // array of nested records (FieldSpec::record)
};

struct RecordSpec;

struct FieldSpec {
    std::string_view name;
    FieldKind kind;
    bool required = false;    // a missing required field fails with "missing field `name`"
    Json fallback = nullptr;  // the default of an optional field; null means the kind's
                              // own empty value ("", [], false, 0, null, empty record)
    const RecordSpec* record = nullptr;
};

struct RecordSpec {
    std::string_view name;          // as in "expected struct NoteFile"
    std::vector<FieldSpec> fields;  // declared order
};

// Whether fields of kind Any are kept. Skipped, such a field is still read in full and must be
// well-formed within the nesting limit (a text fails exactly as it would when kept), but the
// record holds null in its place: a listing that needs only the small fields of a note does not
// build its block tree.
enum class AnyFields { Keep, Skip };

Result<Json> read_record(std::string_view text, const RecordSpec& spec, AnyFields any = AnyFields::Keep);
// Reads as AnyFields::Skip does, and appends to `gathered` the text of the Any fields: every
// string member named `text_key`, each followed by one blank, depth first, an object's own
// before its members' in ascending key order (as a block document's plain text is taken).
Result<Json> read_record_text(std::string_view text, const RecordSpec& spec, std::string_view text_key,
                              std::string& gathered);
Result<Json> read_record(const Json& value, const RecordSpec& spec);
// Whether records read from text with their Any fields skipped may be taken from simdjson's tree
// (the same results, faster; on unless a test compares the two readings).
void set_record_tree_reading_for_tests(bool on);
// A std::string or a literal is text to read (a Json could be built from either, which would
// otherwise make the call ambiguous).
inline Result<Json> read_record(const std::string& text, const RecordSpec& spec) {
    return read_record(std::string_view(text), spec);
}
inline Result<Json> read_record(const char* text, const RecordSpec& spec) {
    return read_record(std::string_view(text), spec);
}

// A whole text that must be an array of records (e.g. "spaces.json").
Result<Json> read_record_list(std::string_view text, const RecordSpec& spec);

// Writes a record object (as read_record returns it, or built by the caller) with its fields
// in declared order, nested records likewise; free values inside it in byte order.
std::string write_record(const Json& record, const RecordSpec& spec);
void append_record(std::string& out, const Json& record, const RecordSpec& spec);

// An answer made of `spec`'s records, so that it reaches the page with every record's keys in
// declared order: an object is written as one record, an array as a list of them (its non-object
// elements as they are), and the text is carried as a prewritten value. Any other value (null,
// a text) is answered unchanged.
Json in_record_order(const Json& value, const RecordSpec& spec);

}  // namespace quillary
