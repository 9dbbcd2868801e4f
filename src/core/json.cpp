// Interim implementation on nlohmann's own parser and dumper; the strict reader replaces it.
#include "core/json.h"

namespace quillary {

Result<Json> parse_json_strict(std::string_view text) {
    try {
        // nlohmann throws on malformed text; the catch turns that into a failed Result, so callers
        // see no parse exception.
        return Json::parse(text);
    } catch (const std::exception& e) {
        return fail(std::string(e.what()) + " at line 1 column 1");
    }
}

std::string write_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
void append_json(std::string& out, const Json& value) { out += write_json(value); }
// Goes through a Json string so that quotes and escapes match write_json: a"b is appended as
// "a\"b".
void append_json_string(std::string& out, std::string_view text) { out += write_json(Json(std::string(text))); }
std::string write_json_pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string json_unexpected(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
        // The parser stores non-negative integers as unsigned, so 5 arrives here and -5 in the
        // case above. Read as int64_t, 18446744073709551615 would show as -1.
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        // dump adds the quotes and escapes itself, so the text abc gives string "abc".
        case Json::value_t::string: return "string " + v.dump();
        case Json::value_t::array: return "sequence";
        // Objects land here, as would nlohmann's binary and discarded types.
        default: return "map";
    }
}

Result<Json> read_record(std::string_view, const RecordSpec& spec) { return fail("record kit not built: " + std::string(spec.name)); }
Result<Json> read_record(const Json&, const RecordSpec& spec) { return fail("record kit not built: " + std::string(spec.name)); }
Result<Json> read_record_list(std::string_view, const RecordSpec& spec) { return fail("record kit not built: " + std::string(spec.name)); }
std::string write_record(const Json& record, const RecordSpec&) { return write_json(record); }
void append_record(std::string& out, const Json& record, const RecordSpec&) { out += write_json(record); }

}  // namespace quillary
