// The record kit: fixed records read from text (with positions) or from a parsed value, and
// written in their declared field order.
//
// Read from text, every failure is placed where reading stopped: a failure found inside a
// record's own brackets (a missing field, a field given twice, too few positional values)
// is reported after the record's closing bracket when that bracket is the next thing in the
// text, otherwise at the last byte read.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/json.h"
#include "core/json_reader.h"

namespace quillary {
namespace {

using json_internal::JsonReader;
using json_internal::kEofValue;
using json_internal::Number;

constexpr std::string_view kExpectedString = "a string";
constexpr std::string_view kExpectedBool = "a boolean";
constexpr std::string_view kExpectedSequence = "a sequence";
constexpr std::string_view kExpectedI64 = "i64";
constexpr std::string_view kFewerElements = "fewer elements in array";

std::string missing_field_text(std::string_view name) { return "missing field `" + std::string(name) + "`"; }
std::string duplicate_field_text(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }
std::string invalid_length_text(size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}
std::string invalid_type_text(const Json& found, std::string_view expected) {
    return "invalid type: " + json_unexpected(found) + ", expected " + std::string(expected);
}
std::string struct_name(const RecordSpec& spec) { return "struct " + std::string(spec.name); }
std::string struct_with_elements(const RecordSpec& spec) {
    return struct_name(spec) + " with " + std::to_string(spec.fields.size()) + " elements";
}
std::string i64_out_of_range_text(uint64_t u) {
    return "invalid value: integer `" + std::to_string(u) + "`, expected " + std::string(kExpectedI64);
}

Json record_defaults(const RecordSpec& spec);

Json field_default(const FieldSpec& field) {
    if (!field.fallback.is_null()) return field.fallback;
    switch (field.kind) {
    case FieldKind::Text:
        return "";
    case FieldKind::Int64:
        return int64_t{0};
    case FieldKind::Bool:
        return false;
    case FieldKind::TextList:
    case FieldKind::RecordList:
        return Json::array();
    case FieldKind::Record:
        return field.record ? record_defaults(*field.record) : Json::object();
    case FieldKind::OptText:
    case FieldKind::Any:
        break;
    }
    return nullptr;
}

Json record_defaults(const RecordSpec& spec) {
    Json out = Json::object();
    for (const auto& field : spec.fields) out[std::string(field.name)] = field_default(field);
    return out;
}

int field_index(const RecordSpec& spec, std::string_view key) {
    for (size_t i = 0; i < spec.fields.size(); ++i) {
        if (spec.fields[i].name == key) return static_cast<int>(i);
    }
    return -1;
}

// ---- From text ------------------------------------------------------------------------------

// How a record's fields of kind Any are read: kept, or skipped with the text under one key
// gathered on the way.
struct AnyMode {
    AnyFields fields = AnyFields::Keep;
    std::string* text = nullptr;
    std::string_view text_key;
};

bool read_struct(JsonReader& r, const RecordSpec& spec, Json& out, const AnyMode& any);

// ---- The text under one key, read straight from the text ------------------------------------
//
// The same as note_text over the parsed value, without building it: every string member named
// `key`, each followed by one blank, depth first, an object's own string before the text of its
// members, and those in ascending byte order of their keys, a repeated key counting only with
// its last value. Objects whose keys come in ascending order (as every file this program writes
// has them) are read in one pass; others are put in order when they close. The reading itself,
// failures and nesting limit included, is parse_value's.
class TextGatherer {
public:
    TextGatherer(JsonReader& r, std::string_view key, std::string& out) : m_r(r), m_key(key), m_out(out) {}

    bool value() {
        int c = m_r.peek_blank();
        switch (c) {
        case -1:
            return m_r.fail_next(kEofValue);
        case 'n':
            m_r.eat();
            return m_r.parse_ident("ull");
        case 't':
            m_r.eat();
            return m_r.parse_ident("rue");
        case 'f':
            m_r.eat();
            return m_r.parse_ident("alse");
        case '"':
            m_r.eat();
            return m_r.skip_string_body();
        case '[':
            return array();
        case '{':
            return object();
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                Number n;
                return m_r.parse_number(n);
            }
            return m_r.fail_next(json_internal::kExpectedValue);
        }
    }

private:
    struct Member {
        std::string key;
        size_t begin = 0;
        size_t end = 0;
    };

    bool array() {
        if (!m_r.enter()) return false;
        m_r.eat();
        bool first = true;
        bool more = false;
        for (;;) {
            if (!m_r.next_element(first, more)) return false;
            if (!more) break;
            if (!value()) return false;
        }
        m_r.leave();
        return m_r.end_seq();
    }

    bool object() {
        if (!m_r.enter()) return false;
        m_r.eat();
        size_t level = m_depth++;
        // Each nesting level keeps its buffers from one object to the next (a deque keeps them
        // in place while deeper levels are added), so that reading a note's many small objects
        // allocates almost nothing.
        if (m_levels.size() <= level) m_levels.resize(level + 1);
        Level& at = m_levels[level];
        at.members.clear();
        size_t base = m_out.size();
        bool has_own = false;
        bool ordered = true;
        bool first = true;
        bool more = false;
        for (;;) {
            if (!m_r.next_key(first, more, at.key)) return false;
            if (!more) break;
            if (!m_r.object_colon()) return false;
            if (!at.members.empty() && !(at.members.back().key < at.key)) ordered = false;
            size_t begin = m_out.size();
            if (at.key == m_key && m_r.peek_blank() == '"') {
                m_r.eat();
                at.own.clear();
                if (!m_r.parse_string_body(at.own)) return false;
                has_own = true;
            } else {
                if (at.key == m_key) has_own = false;
                if (!value()) return false;
            }
            at.members.push_back(Member{at.key, begin, m_out.size()});
        }
        m_r.leave();
        if (!m_r.end_map()) return false;
        if (!ordered) reorder(at.members, base);
        if (has_own) {
            if (m_out.size() == base) {
                m_out += at.own;
                m_out += ' ';
            } else {
                at.own += ' ';
                m_out.insert(base, at.own);
            }
        }
        --m_depth;
        return true;
    }

    // Puts the members' text in key order, each key with its last value only.
    void reorder(std::vector<Member>& members, size_t base) {
        std::vector<size_t> order;
        for (size_t i = 0; i < members.size(); ++i) {
            bool later = false;
            for (size_t j = i + 1; j < members.size() && !later; ++j) later = members[j].key == members[i].key;
            if (!later) order.push_back(i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return members[a].key < members[b].key; });
        std::string sorted;
        for (size_t i : order) sorted.append(m_out, members[i].begin, members[i].end - members[i].begin);
        m_out.resize(base);
        m_out += sorted;
    }

    JsonReader& m_r;
    std::string_view m_key;
    std::string& m_out;
    size_t m_depth = 0;
    struct Level {
        std::vector<Member> members;
        std::string key;
        std::string own;  // the object's own text
    };
    std::deque<Level> m_levels;
};

bool fail_closing(JsonReader& r, char closing, const std::string& text) {
    if (r.peek_blank() == closing) r.eat();
    return r.fail_here(text);
}

bool read_text(JsonReader& r, Json& out) {
    int c = r.peek_blank();
    if (c < 0) return r.fail_next(kEofValue);
    if (c != '"') return r.fail_invalid_type(kExpectedString);
    r.eat();
    std::string s;
    if (!r.parse_string_body(s)) return false;
    out = std::move(s);
    return true;
}

bool read_int64(JsonReader& r, Json& out) {
    int c = r.peek_blank();
    if (c < 0) return r.fail_next(kEofValue);
    if (c != '-' && (c < '0' || c > '9')) return r.fail_invalid_type(kExpectedI64);
    Number n;
    if (!r.parse_number(n)) return false;
    switch (n.kind) {
    case Number::Kind::Signed:
        out = n.i;
        return true;
    case Number::Kind::Unsigned:
        if (n.u > static_cast<uint64_t>(INT64_MAX)) return r.fail_here(i64_out_of_range_text(n.u));
        out = static_cast<int64_t>(n.u);
        return true;
    case Number::Kind::Double:
        break;
    }
    return r.fail_here("invalid type: " + json_internal::describe_number(n) + ", expected " +
                       std::string(kExpectedI64));
}

bool read_bool(JsonReader& r, Json& out) {
    int c = r.peek_blank();
    if (c < 0) return r.fail_next(kEofValue);
    if (c == 't' || c == 'f') {
        r.eat();
        if (!r.parse_ident(c == 't' ? "rue" : "alse")) return false;
        out = c == 't';
        return true;
    }
    return r.fail_invalid_type(kExpectedBool);
}

// An array whose elements are each read by `element`.
template <class ReadElement> bool read_list(JsonReader& r, Json& out, ReadElement element) {
    int c = r.peek_blank();
    if (c < 0) return r.fail_next(kEofValue);
    if (c != '[') return r.fail_invalid_type(kExpectedSequence);
    if (!r.enter()) return false;
    r.eat();
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    bool first = true;
    bool more = false;
    for (;;) {
        if (!r.next_element(first, more)) return false;
        if (!more) break;
        items.emplace_back();
        if (!element(items.back())) return false;
    }
    r.leave();
    return r.end_seq();
}

bool read_field(JsonReader& r, const FieldSpec& field, Json& out, const AnyMode& any) {
    switch (field.kind) {
    case FieldKind::Text:
        return read_text(r, out);
    case FieldKind::OptText:
        if (r.peek_blank() == 'n') {
            r.eat();
            if (!r.parse_ident("ull")) return false;
            out = nullptr;
            return true;
        }
        return read_text(r, out);
    case FieldKind::Int64:
        return read_int64(r, out);
    case FieldKind::Bool:
        return read_bool(r, out);
    case FieldKind::TextList:
        return read_list(r, out, [&](Json& item) { return read_text(r, item); });
    case FieldKind::Any:
        if (any.fields == AnyFields::Skip) {
            out = nullptr;
            if (any.text) return TextGatherer(r, any.text_key, *any.text).value();
            return r.skip_value(json_internal::SkipDepth::Limited);
        }
        return r.parse_value(out);
    case FieldKind::Record:
        return read_struct(r, *field.record, out, any);
    case FieldKind::RecordList:
        return read_list(r, out, [&](Json& item) { return read_struct(r, *field.record, item, any); });
    }
    return false;
}

bool read_struct_seq(JsonReader& r, const RecordSpec& spec, Json& out, const AnyMode& any) {
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    bool first = true;
    bool more = true;
    for (size_t i = 0; i < spec.fields.size(); ++i) {
        const FieldSpec& field = spec.fields[i];
        if (more && !r.next_element(first, more)) return false;
        Json& slot = members[std::string(field.name)];
        if (more) {
            if (!read_field(r, field, slot, any)) return false;
        } else if (field.required) {
            return fail_closing(r, ']', invalid_length_text(i, struct_with_elements(spec)));
        } else {
            slot = field_default(field);
        }
    }
    return true;
}

bool read_struct_map(JsonReader& r, const RecordSpec& spec, Json& out, const AnyMode& any) {
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    std::vector<char> seen(spec.fields.size(), 0);
    std::string key;
    bool first = true;
    bool more = false;
    for (;;) {
        if (!r.next_key(first, more, key)) return false;
        if (!more) break;
        int index = field_index(spec, key);
        if (index < 0) {
            if (!r.object_colon() || !r.skip_value()) return false;
            continue;
        }
        const FieldSpec& field = spec.fields[static_cast<size_t>(index)];
        if (seen[static_cast<size_t>(index)]) return fail_closing(r, '}', duplicate_field_text(field.name));
        seen[static_cast<size_t>(index)] = 1;
        if (!r.object_colon()) return false;
        if (!read_field(r, field, members[std::string(field.name)], any)) return false;
    }
    for (size_t i = 0; i < spec.fields.size(); ++i) {
        if (seen[i]) continue;
        const FieldSpec& field = spec.fields[i];
        if (field.required) return fail_closing(r, '}', missing_field_text(field.name));
        members[std::string(field.name)] = field_default(field);
    }
    return true;
}

bool read_struct(JsonReader& r, const RecordSpec& spec, Json& out, const AnyMode& any) {
    int c = r.peek_blank();
    if (c < 0) return r.fail_next(kEofValue);
    if (c != '[' && c != '{') return r.fail_invalid_type(struct_name(spec));
    if (!r.enter()) return false;
    r.eat();
    if (c == '[') {
        if (!read_struct_seq(r, spec, out, any)) return false;
        r.leave();
        return r.end_seq();
    }
    if (!read_struct_map(r, spec, out, any)) return false;
    r.leave();
    return r.end_map();
}

// ---- The common case, read by simdjson ------------------------------------------------------
//
// A record as this program writes it (an object of its fields, every object's keys ascending,
// well inside the nesting limit) is checked by simdjson's DOM parser, which reads a text several
// times faster than the reader above, and the record is then taken from its tree. Whenever that
// cannot show the reader's result (a text simdjson refuses, a record field given twice, missing
// or of another kind, an object whose keys are not ascending, a "-0" that simdjson reads as the
// integer 0), the text is read again by the reader, so that every result and every failure text
// stays the reader's own; simdjson's errors are never shown.

std::atomic<bool> g_tree_reading{true};

// Well below the reader's limit of 127 levels.
constexpr size_t kTreeMaxDepth = 120;
// Larger texts are left to the reader, which keeps each thread's parser small.
constexpr size_t kTreeMaxBytes = size_t{1} << 20;

// This thread's parser, or null when it could not be made with the depth limit.
simdjson::dom::parser* tree_parser() {
    thread_local simdjson::dom::parser parser;
    thread_local bool ready =
        parser.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, kTreeMaxDepth) == simdjson::SUCCESS;
    return ready ? &parser : nullptr;
}

using TreeType = simdjson::dom::element_type;

bool is_structured(const simdjson::dom::element& e) {
    TreeType t = e.type();
    return t == TreeType::ARRAY || t == TreeType::OBJECT;
}

// Whether key `a` comes before `b` in byte order, as std::string compares them; a block's keys
// are short and mostly differ in their first bytes, which this finds without a library call.
bool key_before(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
}

// Appends the text under `key` as TextGatherer does; false, with `out` partly appended, when an
// object's keys are not strictly ascending (the reader would put them in order).
bool gather_tree_text(const simdjson::dom::element& e, std::string_view key, std::string& out) {
    if (e.type() == TreeType::ARRAY) {
        simdjson::dom::array items = e.get_array().value_unsafe();
        for (simdjson::dom::element item : items)
            if (is_structured(item) && !gather_tree_text(item, key, out)) return false;
        return true;
    }
    simdjson::dom::object object = e.get_object().value_unsafe();
    std::string_view previous;
    bool first = true;
    for (simdjson::dom::key_value_pair member : object) {
        if (!first && !key_before(previous, member.key)) return false;
        first = false;
        previous = member.key;
        if (member.key == key && member.value.type() == TreeType::STRING) {
            out += member.value.get_string().value_unsafe();
            out += ' ';
        }
    }
    for (simdjson::dom::key_value_pair member : object)
        if (is_structured(member.value) && !gather_tree_text(member.value, key, out)) return false;
    return true;
}

// Whether the text may hold "-0" as a member's value (after a colon and blanks): simdjson reads
// it as the integer 0, which an integer field refuses as written. Every place where a '-' is
// followed by a '0' is found sixteen at a time where the machine can.
bool may_hold_negative_zero(std::string_view text) {
    const char* begin = text.data();
    const size_t n = text.size();
    auto after_colon = [&](size_t at) {
        while (at != 0 &&
               (begin[at - 1] == ' ' || begin[at - 1] == '\n' || begin[at - 1] == '\t' || begin[at - 1] == '\r'))
            --at;
        return at != 0 && begin[at - 1] == ':';
    };
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i dash = _mm_set1_epi8('-');
    const __m128i zero = _mm_set1_epi8('0');
    for (; i + 17 <= n; i += 16) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i + 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, dash), _mm_cmpeq_epi8(next, zero))));
        for (; mask != 0; mask &= mask - 1)
            if (after_colon(i + static_cast<size_t>(__builtin_ctz(mask)))) return true;
    }
#endif
    for (; i + 1 < n; ++i)
        if (begin[i] == '-' && begin[i + 1] == '0' && after_colon(i)) return true;
    return false;
}

// One field's value from the tree, or false where the reader might answer otherwise.
bool tree_field(const FieldSpec& field, const simdjson::dom::element& value, Json& out, const AnyMode& any,
                bool& read_zero) {
    switch (field.kind) {
    case FieldKind::OptText:
        if (value.type() == TreeType::NULL_VALUE) {
            out = nullptr;
            return true;
        }
        [[fallthrough]];
    case FieldKind::Text:
        if (value.type() != TreeType::STRING) return false;
        out = std::string(value.get_string().value_unsafe());
        return true;
    case FieldKind::Int64:
        if (value.type() == TreeType::INT64) {
            out = value.get_int64().value_unsafe();
        } else if (value.type() == TreeType::UINT64 && value.get_uint64().value_unsafe() <= uint64_t{INT64_MAX}) {
            out = static_cast<int64_t>(value.get_uint64().value_unsafe());
        } else {
            return false;
        }
        read_zero = read_zero || out.get<int64_t>() == 0;
        return true;
    case FieldKind::Bool:
        if (value.type() != TreeType::BOOL) return false;
        out = value.get_bool().value_unsafe();
        return true;
    case FieldKind::TextList: {
        if (value.type() != TreeType::ARRAY) return false;
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        simdjson::dom::array list = value.get_array().value_unsafe();
        for (simdjson::dom::element item : list) {
            if (item.type() != TreeType::STRING) return false;
            items.emplace_back(std::string(item.get_string().value_unsafe()));
        }
        return true;
    }
    case FieldKind::Any:
        if (any.fields != AnyFields::Skip) return false;
        out = nullptr;
        return !any.text || !is_structured(value) || gather_tree_text(value, any.text_key, *any.text);
    case FieldKind::Record:
    case FieldKind::RecordList:
        break;
    }
    return false;
}

// The record read from simdjson's tree; false (with `any.text` as it was) where the reader
// must read it.
bool read_struct_tree(std::string_view text, const RecordSpec& spec, Json& out, const AnyMode& any) {
    if (text.size() > kTreeMaxBytes || spec.fields.size() > 64) return false;
    if (!g_tree_reading.load(std::memory_order_relaxed)) return false;
    simdjson::dom::parser* parser = tree_parser();
    if (!parser) return false;
    auto parsed = parser->parse(text.data(), text.size());
    if (parsed.error() || parsed.value_unsafe().type() != TreeType::OBJECT) return false;
    const size_t gathered = any.text ? any.text->size() : 0;
    auto unsure = [&] {
        if (any.text) any.text->resize(gathered);
        return false;
    };
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    uint64_t seen = 0;
    bool read_zero = false;
    simdjson::dom::object record = parsed.value_unsafe().get_object().value_unsafe();
    for (simdjson::dom::key_value_pair member : record) {
        int index = field_index(spec, member.key);
        if (index < 0) continue;
        const uint64_t bit = uint64_t{1} << index;
        if (seen & bit) return unsure();
        seen |= bit;
        const FieldSpec& field = spec.fields[static_cast<size_t>(index)];
        if (!tree_field(field, member.value, members[std::string(field.name)], any, read_zero)) return unsure();
    }
    for (size_t i = 0; i < spec.fields.size(); ++i) {
        if (seen & (uint64_t{1} << i)) continue;
        const FieldSpec& field = spec.fields[i];
        if (field.required) return unsure();
        members[std::string(field.name)] = field_default(field);
    }
    if (read_zero && may_hold_negative_zero(text)) return unsure();
    return true;
}

// ---- From a parsed value --------------------------------------------------------------------

struct ValueReader {
    std::string error;

    bool fail(std::string text) {
        error = std::move(text);
        return false;
    }

    bool text(const Json& v, Json& out) {
        if (!v.is_string()) return fail(invalid_type_text(v, kExpectedString));
        out = v;
        return true;
    }

    bool int64(const Json& v, Json& out) {
        if (v.is_number_unsigned()) {
            auto u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(INT64_MAX)) return fail(i64_out_of_range_text(u));
            out = static_cast<int64_t>(u);
            return true;
        }
        if (v.is_number_integer()) {
            out = v.get<int64_t>();
            return true;
        }
        return fail(invalid_type_text(v, kExpectedI64));
    }

    template <class ReadElement> bool list(const Json& v, Json& out, ReadElement element) {
        if (!v.is_array()) return fail(invalid_type_text(v, kExpectedSequence));
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        items.reserve(v.size());
        for (const auto& e : v) {
            items.emplace_back();
            if (!element(e, items.back())) return false;
        }
        return true;
    }

    bool field(const FieldSpec& f, const Json& v, Json& out) {
        switch (f.kind) {
        case FieldKind::Text:
            return text(v, out);
        case FieldKind::OptText:
            if (v.is_null()) {
                out = nullptr;
                return true;
            }
            return text(v, out);
        case FieldKind::Int64:
            return int64(v, out);
        case FieldKind::Bool:
            if (!v.is_boolean()) return fail(invalid_type_text(v, kExpectedBool));
            out = v;
            return true;
        case FieldKind::TextList:
            return list(v, out, [&](const Json& e, Json& item) { return text(e, item); });
        case FieldKind::Any:
            out = v;
            return true;
        case FieldKind::Record:
            return record(*f.record, v, out);
        case FieldKind::RecordList:
            return list(v, out, [&](const Json& e, Json& item) { return record(*f.record, e, item); });
        }
        return false;
    }

    bool record(const RecordSpec& spec, const Json& v, Json& out) {
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        if (v.is_array()) {
            const auto& items = v.get_ref<const Json::array_t&>();
            for (size_t i = 0; i < spec.fields.size(); ++i) {
                const FieldSpec& f = spec.fields[i];
                Json& slot = members[std::string(f.name)];
                if (i < items.size()) {
                    if (!field(f, items[i], slot)) return false;
                } else if (f.required) {
                    return fail(invalid_length_text(i, struct_with_elements(spec)));
                } else {
                    slot = field_default(f);
                }
            }
            if (items.size() > spec.fields.size()) return fail(invalid_length_text(items.size(), kFewerElements));
            return true;
        }
        if (v.is_object()) {
            // Members in the parsed object's own (byte) order, so that of several wrong members
            // the first in that order is the one reported.
            std::vector<char> seen(spec.fields.size(), 0);
            for (const auto& [key, value] : v.get_ref<const Json::object_t&>()) {
                int index = field_index(spec, key);
                if (index < 0) continue;
                const FieldSpec& f = spec.fields[static_cast<size_t>(index)];
                seen[static_cast<size_t>(index)] = 1;
                if (!field(f, value, members[std::string(f.name)])) return false;
            }
            for (size_t i = 0; i < spec.fields.size(); ++i) {
                if (seen[i]) continue;
                const FieldSpec& f = spec.fields[i];
                if (f.required) return fail(missing_field_text(f.name));
                members[std::string(f.name)] = field_default(f);
            }
            return true;
        }
        return fail(invalid_type_text(v, struct_name(spec)));
    }
};

}  // namespace

Result<Json> read_record(std::string_view text, const RecordSpec& spec, AnyFields fields) {
    Json out;
    if (fields == AnyFields::Skip && read_struct_tree(text, spec, out, AnyMode{fields, nullptr, {}})) return out;
    JsonReader reader(text);
    if (!reader.check_start() || !read_struct(reader, spec, out, AnyMode{fields, nullptr, {}}) || !reader.finish()) {
        return fail(reader.error_text());
    }
    return out;
}

Result<Json> read_record_text(std::string_view text, const RecordSpec& spec, std::string_view text_key,
                              std::string& gathered) {
    Json out;
    AnyMode any{AnyFields::Skip, &gathered, text_key};
    // The gathered text is never longer than the text it is taken from.
    gathered.reserve(gathered.size() + text.size());
    if (read_struct_tree(text, spec, out, any)) return out;
    JsonReader reader(text);
    if (!reader.check_start() || !read_struct(reader, spec, out, any) || !reader.finish()) {
        return fail(reader.error_text());
    }
    return out;
}

void set_record_tree_reading_for_tests(bool on) { g_tree_reading.store(on); }

Result<Json> read_record(const Json& value, const RecordSpec& spec) {
    ValueReader reader;
    Json out;
    if (!reader.record(spec, value, out)) return fail(std::move(reader.error));
    return out;
}

Result<Json> read_record_list(std::string_view text, const RecordSpec& spec) {
    JsonReader reader(text);
    Json out;
    if (!reader.check_start() ||
        !read_list(reader, out, [&](Json& item) { return read_struct(reader, spec, item, AnyMode{}); }) ||
        !reader.finish()) {
        return fail(reader.error_text());
    }
    return out;
}

void append_record(std::string& out, const Json& record, const RecordSpec& spec) {
    out += '{';
    bool first = true;
    for (const auto& field : spec.fields) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, field.name);
        out += ':';
        const Json* value = nullptr;
        if (record.is_object()) {
            auto it = record.find(field.name);
            if (it != record.end()) value = &*it;
        }
        Json fallback;
        if (!value) {
            fallback = field_default(field);
            value = &fallback;
        }
        if (field.kind == FieldKind::Record && field.record && value->is_object()) {
            append_record(out, *value, *field.record);
        } else if (field.kind == FieldKind::RecordList && field.record && value->is_array()) {
            out += '[';
            bool first_item = true;
            for (const auto& item : *value) {
                if (!first_item) out += ',';
                first_item = false;
                if (item.is_object())
                    append_record(out, item, *field.record);
                else
                    append_json(out, item);
            }
            out += ']';
        } else {
            append_json(out, *value);
        }
    }
    out += '}';
}

std::string write_record(const Json& record, const RecordSpec& spec) {
    std::string out;
    append_record(out, record, spec);
    return out;
}

Json in_record_order(const Json& value, const RecordSpec& spec) {
    if (is_prewritten_json(value)) return value;
    std::string out;
    if (value.is_object()) {
        append_record(out, value, spec);
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ',';
            first = false;
            if (item.is_object())
                append_record(out, item, spec);
            else
                append_json(out, item);
        }
        out += ']';
    } else {
        return value;
    }
    return prewritten_json(std::move(out));
}

}  // namespace quillary
