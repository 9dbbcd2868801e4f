#pragma once
// The pull parser behind parse_json_strict and the record kit. Only the JSON layer includes it.
//
// Positions follow one rule so that every failure text agrees with the others: a failure raised
// at a byte that has been consumed reports the column of that byte (`fail_here`); a failure
// raised while only looking at the next byte reports the column of that byte (`fail_next`).
// Columns count bytes from 1 on their line; a failure right after a line feed reports column 0
// of the next line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillary::json_internal {

// Error texts of the reader, as its failure texts start.
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 in string";
inline constexpr std::string_view kByteOrderMark = "byte order mark at the start of the text";

// Marks, in the top bit of each byte of an 8-byte word, the bytes a string cannot carry as they
// are: control characters, the quote, the backslash and every byte of a multi-byte sequence.
// Only the lowest marked byte is exact (a borrow can mark bytes above it), which is all a scan
// for the next such byte needs.
inline uint64_t special_bytes(uint64_t v) {
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    uint64_t below_space = (v - ones * 0x20) & ~v & highs;
    uint64_t q = v ^ (ones * '"');
    uint64_t quote = (q - ones) & ~q & highs;
    uint64_t b = v ^ (ones * '\\');
    uint64_t backslash = (b - ones) & ~b & highs;
    return below_space | quote | backslash | (v & highs);
}

// The length of the well-formed UTF-8 sequence of a scalar value that starts at `p` (a byte of
// 0x80 or more), or 0 when the bytes there are not one.
inline size_t utf8_sequence_length(const char* p, const char* end) {
    auto byte = [&](ptrdiff_t k) { return p + k < end ? static_cast<unsigned char>(p[k]) : 0u; };
    unsigned c = byte(0);
    size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (byte(1) < lo || byte(1) > hi) return 0;
    for (size_t k = 2; k < len; ++k) {
        if (byte(static_cast<ptrdiff_t>(k)) < 0x80 || byte(static_cast<ptrdiff_t>(k)) > 0xBF) return 0;
    }
    return len;
}

// A number as written: a non-negative integer, a negative integer, or anything else (a fraction,
// an exponent, "-0", an integer too large for 64 bits) as a double.
struct Number {
    enum class Kind { Unsigned, Signed, Double };
    Kind kind = Kind::Unsigned;
    uint64_t u = 0;
    int64_t i = 0;
    double d = 0;
};

class JsonReader {
public:
    // `levels_above`: levels of arrays and objects that will enclose the value where it is kept,
    // which count against the limit.
    explicit JsonReader(std::string_view text, int levels_above = 0);

    // Skips blanks and answers the next byte, or -1 at the end of the text.
    int peek_blank() {
        while (m_p != m_end) {
            char c = *m_p;
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
            ++m_p;
        }
        return -1;
    }
    int peek() const { return m_p == m_end ? -1 : static_cast<unsigned char>(*m_p); }
    void eat() { ++m_p; }

    // A failure at the last consumed byte / at the next byte. Both answer false.
    bool fail_here(std::string_view text);
    bool fail_next(std::string_view text);
    bool failed() const { return m_failed; }
    // The failure text with " at line L column C".
    std::string error_text() const;

    // Refuses a byte order mark at the very start.
    bool check_start();
    // After the value: only blanks up to the end.
    bool finish();

    // One level of arrays or objects more; fails with the recursion limit at the 128th level.
    bool enter();
    void leave() { ++m_depth_left; }

    // A whole value of any kind into `out` (which it replaces).
    bool parse_value(Json& out);
    // A whole value, checked but not kept; nests to any depth without recursing.
    bool skip_value();
    // The rest of a string whose opening quote has been consumed, appended to `out`.
    bool parse_string_body(std::string& out);
    // A number starting at the next byte ('-' or a digit).
    bool parse_number(Number& out);
    // The rest of a literal whose first letter has been consumed.
    bool parse_ident(std::string_view rest);
    // The failure for a value of the wrong kind where `expected` was wanted: the scalar is
    // consumed so that the text can name it, and the failure is placed after it.
    bool fail_invalid_type(std::string_view expected);

    // The punctuation between the members of an array / an object. `first` is updated; the
    // answer is true with `more` false at the closing bracket, which is left unconsumed.
    bool next_element(bool& first, bool& more);
    bool next_key(bool& first, bool& more, std::string& key);
    bool object_colon();
    // After an array / object whose members have been read: consumes the closing bracket.
    bool end_seq();
    bool end_map();

private:
    bool parse_array(Json& out);
    bool parse_object(Json& out);
    bool parse_escape(std::string& out);
    bool skip_string_body();
    size_t scan_plain(const char* p) const;
    bool check_utf8(const char*& p);

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    int m_depth_left = 128;
    bool m_failed = false;
    std::string m_message;
    size_t m_error_index = 0;
    std::vector<char> m_skip_stack;
    std::vector<std::vector<Json>> m_elements;
};

// The shortest text that reads back to the same double, with ".0" on whole values and an
// exponent outside 1e-5 .. 1e16 ("1e20", "1.5e-7"); null for NaN and the infinities.
void append_double(std::string& out, double d);
// The reader's names for what it found, as in "invalid type: {}, expected {}".
std::string describe_string(std::string_view s);
std::string describe_number(const Number& n);

}  // namespace quillary::json_internal
