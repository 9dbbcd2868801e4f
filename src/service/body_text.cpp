/*
 * Works out which charset a Content-Type value names and turns a body's bytes into UTF-8 text. The
 * header is parsed strictly, and a failure at any stage ends in the default BodyCharset, which is
 * UTF-8. Decoding looks for a byte-order mark first, then picks a decoder by kind. For a charset
 * left to ICU only the name is carried from one step to the other, so a converter is opened once
 * to test the name and again to decode. Neither public function reports an error to its caller.
 */
#include "service/body_text.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "core/text.h"

namespace quillary {
namespace {

bool is_token_char(char c) {
    // RFC 9110 tchar.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The string_view leaves out the literal's closing NUL; looping over the bare array would
    // accept a zero byte as a token character.
    for (char t : std::string_view("!#$%&'*+-.^_`|~"))
        if (c == t) return true;
    return false;
}

// Changes A to Z only, whatever the locale; bytes from 0x80 up pass through as they are.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A read position over text it does not own. peek() has no bounds check, so done() must be tested
// first. token() may return an empty view without moving, which callers take as "no token here".
struct Cursor {
    std::string_view s;
    size_t i = 0;
    bool done() const { return i >= s.size(); }
    char peek() const { return s[i]; }
    void skip_blanks() {
        while (!done() && (peek() == ' ' || peek() == '\t')) ++i;
    }
    std::string_view token() {
        size_t start = i;
        while (!done() && is_token_char(peek())) ++i;
        return s.substr(start, i - start);
    }
};

// The charset parameter of a media type "type/subtype *( ; name=value )", or nothing when the
// value is not a media type or has no such parameter.
std::optional<std::string> charset_parameter(std::string_view value) {
    Cursor c{value};
    c.skip_blanks();
    if (c.token().empty() || c.done() || c.peek() != '/') return std::nullopt;
    ++c.i;
    if (c.token().empty()) return std::nullopt;
    std::optional<std::string> charset;
    for (;;) {
        c.skip_blanks();
        if (c.done()) return charset;
        // Between parameters only blanks and ";" may stand; anything else makes the whole value
        // count as no media type, even if a charset was already found.
        if (c.peek() != ';') return std::nullopt;
        ++c.i;
        c.skip_blanks();
        if (c.done()) return charset;  // a trailing ";" is tolerated
        std::string name = lower_ascii(c.token());
        // The "=" must follow the name directly: "charset =x" is refused.
        if (name.empty() || c.done() || c.peek() != '=') return std::nullopt;
        ++c.i;
        std::string param;
        if (!c.done() && c.peek() == '"') {
            ++c.i;
            bool closed = false;
            while (!c.done()) {
                char ch = c.peek();
                ++c.i;
                if (ch == '"') {
                    closed = true;
                    break;
                }
                // A backslash makes the next character literal, so "a\"b" in quotes yields a"b and
                // the inner quote does not end the value.
                if (ch == '\\' && !c.done()) {
                    param += c.peek();
                    ++c.i;
                } else {
                    param += ch;
                }
            }
            if (!closed) return std::nullopt;
        } else {
            param = std::string(c.token());
            // An empty bare value is refused here, while an empty quoted one passes and is turned
            // down later by charset_for_label.
            if (param.empty()) return std::nullopt;
        }
        // The first charset wins, but the loop goes on, so a malformed parameter after it still
        // voids the result.
        if (name == "charset" && !charset) charset = param;
    }
}

// The Unicode labels as browsers know them; "utf-16" means little-endian there. Every other
// label is looked up among ICU's converters, which know the IANA names and their aliases.
std::optional<BodyCharset> charset_for_label(std::string_view label) {
    struct Entry {
        std::string_view label;
        BodyCharset::Kind kind;
    };
    static constexpr Entry kLabels[] = {
        {"unicode-1-1-utf-8", BodyCharset::Utf8},
        {"unicode11utf8", BodyCharset::Utf8},
        {"unicode20utf8", BodyCharset::Utf8},
        {"utf-8", BodyCharset::Utf8},
        {"utf8", BodyCharset::Utf8},
        {"x-unicode20utf8", BodyCharset::Utf8},
        {"unicodefffe", BodyCharset::Utf16Be},
        {"utf-16be", BodyCharset::Utf16Be},
        {"csunicode", BodyCharset::Utf16Le},
        {"iso-10646-ucs-2", BodyCharset::Utf16Le},
        {"ucs-2", BodyCharset::Utf16Le},
        {"unicode", BodyCharset::Utf16Le},
        {"unicodefeff", BodyCharset::Utf16Le},
        {"utf-16", BodyCharset::Utf16Le},
        {"utf-16le", BodyCharset::Utf16Le},
    };
    // Labels may carry blanks around them (tab, LF, FF, CR, space).
    size_t from = label.find_first_not_of("\t\n\f\r ");
    if (from == std::string_view::npos) return std::nullopt;
    size_t to = label.find_last_not_of("\t\n\f\r ");
    // Both positions are inclusive, hence the + 1: for " UTF-8 " they are 1 and 5, giving five
    // characters and the key "utf-8".
    std::string key = lower_ascii(label.substr(from, to - from + 1));
    for (const auto& e : kLabels)
        if (e.label == key) return BodyCharset{e.kind};
    // ICU reads options after a comma in a converter name; a label is a name only.
    for (char c : key) {
        bool name_char = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                         c == ':' || c == '+';
        if (!name_char) return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Opened only to learn whether ICU knows the name, and closed at once. U_FAILURE is false for
    // ICU's warnings, so a name that merely draws a warning is accepted.
    UConverter* converter = ucnv_open(key.c_str(), &status);
    if (U_FAILURE(status) || !converter) return std::nullopt;
    ucnv_close(converter);
    return BodyCharset{BodyCharset::Converter, key};
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t k) -> uint16_t {
        auto b0 = static_cast<unsigned char>(bytes[k]);
        auto b1 = static_cast<unsigned char>(bytes[k + 1]);
        return big_endian ? static_cast<uint16_t>(b0 << 8 | b1) : static_cast<uint16_t>(b1 << 8 | b0);
    };
    size_t i = 0;
    // Each round needs two whole bytes, because unit() reads k and k + 1 unchecked.
    while (i + 1 < bytes.size()) {
        uint16_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                uint16_t low = unit(i);
                // The second unit is consumed only if it completes the pair. Otherwise i stays put
                // and the next round decodes it by itself: D83D 0041 gives U+FFFD and then "A".
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    i += 2;
                    // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D <<
                    // 10) + 0x200 = 0x1F600.
                    append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                    continue;
                }
            }
            append_utf8(out, 0xFFFD);  // a high surrogate without its partner
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    if (i < bytes.size()) append_utf8(out, 0xFFFD);  // an odd byte at the end
    return out;
}

// ICU's own substitute is the charset's, which is U+001A for some; a byte that does not decode
// is U+FFFD here whatever the charset.
void substitute_replacement_character(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                      UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
    // ICU calls in with the decoding error already in status. It has to be cleared before the
    // write, or the conversion would stop at this byte.
    static const UChar kReplacement = 0xFFFD;
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

std::string decode_with_converter(std::string_view bytes, const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status) || !converter) return to_valid_utf8(bytes);
    // Must come before the UnicodeString is built, since its constructor runs the whole
    // conversion. A failure here stays in status and is caught by the check after it.
    ucnv_setToUCallBack(converter, substitute_replacement_character, nullptr, nullptr, nullptr, &status);
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter, status);
    // Closed before status is examined, so the failure path releases the converter too.
    ucnv_close(converter);
    if (U_FAILURE(status)) return to_valid_utf8(bytes);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

BodyCharset charset_of_content_type(std::optional<std::string_view> content_type) {
    if (!content_type) return BodyCharset{};
    for (char c : *content_type) {
        auto u = static_cast<unsigned char>(c);
        if (!(c == '\t' || (u >= 0x20 && u < 0x7F))) return BodyCharset{};
    }
    auto charset = charset_parameter(*content_type);
    if (!charset) return BodyCharset{};
    // For "text/html; charset=ISO-8859-1" the parameter is "ISO-8859-1" and the result is kind
    // Converter with the name "iso-8859-1".
    return charset_for_label(*charset).value_or(BodyCharset{});
}

std::string decode_body(std::string_view bytes, BodyCharset charset) {
    // substr shortens itself on a body of fewer bytes, so an empty or tiny body simply fails to
    // match. The mark is cut off before decoding, as it would otherwise appear in the text as
    // U+FEFF.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
        charset = BodyCharset{BodyCharset::Utf8};
    } else if (bytes.substr(0, 2) == "\xFF\xFE") {
        bytes.remove_prefix(2);
        charset = BodyCharset{BodyCharset::Utf16Le};
    } else if (bytes.substr(0, 2) == "\xFE\xFF") {
        bytes.remove_prefix(2);
        charset = BodyCharset{BodyCharset::Utf16Be};
    }
    switch (charset.kind) {
    case BodyCharset::Utf16Le:
        return decode_utf16(bytes, false);
    case BodyCharset::Utf16Be:
        return decode_utf16(bytes, true);
    case BodyCharset::Converter:
        return decode_with_converter(bytes, charset.converter);
    case BodyCharset::Utf8:
        break;
    }
    return to_valid_utf8(bytes);
}

}  // namespace quillary
