#include <charconv>
#include <cmath>
#include <cstring>

#include <unicode/uchar.h>

#include "core/json.h"
#include "core/json_reader.h"
#include "core/text.h"

namespace quillary {
namespace json_internal {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default: {
        static constexpr char hex[] = "0123456789abcdef";
        char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(u, 6);
        return;
    }
    }
}

template <class T> void append_integer(std::string& out, T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The shortest round-trip digits of a finite double laid out as the program's stored files
// write them: plain decimals with ".0" on whole values from 1e-5 up to below 1e16, an exponent
// ("1e16", "1.5e-7") outside that range.
void append_finite(std::string& out, double d) {
    if (d == 0) {
        out += std::signbit(d) ? "-0.0" : "0.0";
        return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const char* p = buf;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[24];
    int length = 0;
    for (; p != r.ptr && *p != 'e'; ++p) {
        if (*p != '.') digits[length++] = *p;
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exponent);
    // The value is 0.d1d2...dn times 10^kk.
    int kk = exponent + 1;
    int k = kk - length;
    if (k >= 0 && kk <= 16) {
        out.append(digits, static_cast<size_t>(length));
        out.append(static_cast<size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out.append(digits, static_cast<size_t>(kk));
        out += '.';
        out.append(digits + kk, static_cast<size_t>(length - kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out.append(digits, static_cast<size_t>(length));
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits + 1, static_cast<size_t>(length - 1));
        }
        out += 'e';
        append_integer(out, kk - 1);
    }
}

std::string double_name(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    std::string s;
    append_finite(s, d);
    return s;
}

// Characters that the reader's texts show as \u{..} inside a quoted string: separators, controls,
// format and private-use characters, unassigned code points and combining marks.
bool shown_escaped(char32_t c) {
    if (c == ' ') return false;
    if (c < 0x7F) return c < 0x20;
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
        return true;
    default:
        return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
    }
}

void append_pretty(std::string& out, const Json& value, size_t indent) {
    auto newline = [&](size_t level) {
        out += '\n';
        out.append(level * 2, ' ');
    };
    if (value.is_array() && !value.empty()) {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ',';
            first = false;
            newline(indent + 1);
            append_pretty(out, item, indent + 1);
        }
        newline(indent);
        out += ']';
    } else if (value.is_object() && !value.empty()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) out += ',';
            first = false;
            newline(indent + 1);
            append_json_string(out, key);
            out += ": ";
            append_pretty(out, item, indent + 1);
        }
        newline(indent);
        out += '}';
    } else {
        append_json(out, value);
    }
}

}  // namespace

void append_double(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    append_finite(out, d);
}

std::string describe_string(std::string_view s) {
    std::string out = "string \"";
    for (char32_t c : code_points(s)) {
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case 0:
            out += "\\0";
            continue;
        default:
            break;
        }
        if (shown_escaped(c)) {
            char buf[12];
            auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(c), 16);
            out += "\\u{";
            out.append(buf, r.ptr);
            out += '}';
        } else {
            append_utf8(out, c);
        }
    }
    out += '"';
    return out;
}

std::string describe_number(const Number& n) {
    switch (n.kind) {
    case Number::Kind::Unsigned:
        return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::Signed:
        return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::Double:
        break;
    }
    return "floating point `" + double_name(n.d) + "`";
}

}  // namespace json_internal

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    const char* p = text.data();
    const char* end = p + text.size();
    const char* run = p;
    while (p != end) {
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            uint64_t marks = json_internal::special_bytes(word);
            if (marks == 0) {
                p += 8;
                continue;
            }
            p += __builtin_ctzll(marks) >> 3;
        }
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++p;
        } else if (c < 0x80) {
            out.append(run, p);
            json_internal::append_escape(out, c);
            run = ++p;
        } else if (size_t len = json_internal::utf8_sequence_length(p, end)) {
            p += len;
        } else {
            out.append(run, p);
            out += json_internal::kReplacement;
            run = ++p;
        }
    }
    out.append(run, p);
    out += '"';
}

void append_json(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        json_internal::append_integer(out, value.get<int64_t>());
        return;
    case Json::value_t::number_unsigned:
        json_internal::append_integer(out, value.get<uint64_t>());
        return;
    case Json::value_t::number_float:
        json_internal::append_double(out, value.get<double>());
        return;
    case Json::value_t::string:
        append_json_string(out, value.get_ref<const Json::string_t&>());
        return;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value.get_ref<const Json::array_t&>()) {
            if (!first) out += ',';
            first = false;
            append_json(out, item);
        }
        out += ']';
        return;
    }
    case Json::value_t::object: {
        if (is_prewritten_json(value)) {
            out += prewritten_text(value);
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
            if (!first) out += ',';
            first = false;
            append_json_string(out, key);
            out += ':';
            append_json(out, item);
        }
        out += '}';
        return;
    }
    case Json::value_t::binary:
        out += "null";
        return;
    case Json::value_t::discarded:
        out += "null";
        return;
    }
}

// Prewritten text travels as an object with one key that no reader can make: the strict reader
// and nlohmann's both refuse invalid UTF-8, and "\xff" is never valid. A string, unlike a
// binary value, can be moved in and out, so a long answer is never copied for it.
const char kPrewrittenKey[] = "\xff";

Json prewritten_json(std::string text) {
    Json out = Json::object();
    out.get_ref<Json::object_t&>().emplace(kPrewrittenKey, Json(std::move(text)));
    return out;
}

bool is_prewritten_json(const Json& value) {
    if (!value.is_object()) return false;
    const auto& object = value.get_ref<const Json::object_t&>();
    return object.size() == 1 && object.begin()->first == kPrewrittenKey && object.begin()->second.is_string();
}

const std::string& prewritten_text(const Json& value) {
    return value.get_ref<const Json::object_t&>().begin()->second.get_ref<const Json::string_t&>();
}

namespace {

bool needs_no_escape(const std::string& text) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}

}  // namespace

std::string json_line(std::string_view head, Json&& value, std::string_view tail) {
    if (is_prewritten_json(value)) {
        // The text is taken over, and the envelope written around it in place.
        std::string line = std::move(value.get_ref<Json::object_t&>().begin()->second.get_ref<Json::string_t&>());
        line.reserve(head.size() + line.size() + tail.size());
        line.insert(0, head);
        line += tail;
        return line;
    }
    constexpr size_t kLong = size_t{1} << 16;
    std::string* longest = nullptr;
    if (value.is_object()) {
        for (auto& [key, item] : value.get_ref<Json::object_t&>()) {
            if (!item.is_string()) continue;
            auto& text = item.get_ref<Json::string_t&>();
            if (text.size() >= kLong && (!longest || text.size() > longest->size())) longest = &text;
        }
    }
    if (!longest || !needs_no_escape(*longest)) {
        std::string out(head);
        append_json(out, value);
        out += tail;
        return out;
    }
    std::string before(head);
    std::string after = "\"";
    before += '{';
    bool first = true;
    bool past = false;
    for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
        std::string& out = past ? after : before;
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        if (item.is_string() && &item.get_ref<const Json::string_t&>() == longest) {
            before += '"';
            past = true;
            continue;
        }
        append_json(out, item);
    }
    after += '}';
    after += tail;
    std::string line = std::move(*longest);
    line.reserve(before.size() + line.size() + after.size());
    line.insert(0, before);
    line += after;
    return line;
}

std::string write_json(const Json& value) {
    std::string out;
    append_json(out, value);
    return out;
}

std::string write_json_pretty(const Json& value) {
    std::string out;
    json_internal::append_pretty(out, value, 0);
    return out;
}

std::string json_unexpected(const Json& value) {
    using json_internal::Number;
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: {
        Number n{Number::Kind::Signed, 0, value.get<int64_t>(), 0};
        return json_internal::describe_number(n);
    }
    case Json::value_t::number_unsigned: {
        Number n{Number::Kind::Unsigned, value.get<uint64_t>(), 0, 0};
        return json_internal::describe_number(n);
    }
    case Json::value_t::number_float: {
        Number n{Number::Kind::Double, 0, 0, value.get<double>()};
        return json_internal::describe_number(n);
    }
    case Json::value_t::string:
        return json_internal::describe_string(value.get_ref<const Json::string_t&>());
    case Json::value_t::array:
        return "sequence";
    default:
        return "map";
    }
}

}  // namespace quillary
