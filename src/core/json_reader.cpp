/*
 * Turns JSON text into Json values, or checks it and throws the result away, in one forward pass
 * over memory that the caller keeps alive. The parsing methods share the cursor m_p, consume bytes
 * as they go and answer false on failure. The failing step records a message and a byte offset,
 * which error_text later turns into a line and column. parse_value picks a branch from the next
 * byte and recurses through parse_array and parse_object, with enter and leave bounding the
 * nesting, while skip_value walks the same grammar with an explicit stack. A full parse calls
 * check_start, parse_value and finish in that order and stops at the first false.
 */
#include "core/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillary {
namespace json_internal {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Answers -1 for anything but a hex digit, so that a caller can OR several results together and
// test the sign once.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decimal exponent of the leading significant digit of a well-formed number, saturated;
// used only to tell an overflow from an underflow.
int64_t leading_exponent(const char* p, const char* end) {
    // The text has already passed the grammar of parse_number, so at least one digit follows the
    // optional minus. "1200" gives 3, "0.00012e3" gives -4 + 3 = -1.
    if (*p == '-') ++p;
    int64_t position = 0;  // exponent of the digit at p
    const char* int_end = p;
    while (int_end != end && is_digit(*int_end)) ++int_end;
    position = (int_end - p) - 1;
    // INT64_MIN means that no digit other than zero has been seen yet.
    int64_t lead = INT64_MIN;
    for (const char* q = p; q != int_end; ++q) {
        if (*q != '0') {
            lead = position - (q - p);
            break;
        }
    }
    const char* q = int_end;
    if (q != end && *q == '.') {
        ++q;
        int64_t exp = -1;
        for (; q != end && is_digit(*q); ++q, --exp) {
            if (lead == INT64_MIN && *q != '0') lead = exp;
        }
    }
    int64_t e = 0;
    if (q != end && (*q == 'e' || *q == 'E')) {
        ++q;
        bool negative = false;
        if (*q == '+' || *q == '-') negative = *q++ == '-';
        // Capping at a billion in each step keeps e * 10 + 9 far inside 64 bits, however many
        // exponent digits are written.
        for (; q != end && is_digit(*q); ++q) e = std::min<int64_t>(e * 10 + (*q - '0'), 1000000000);
        if (negative) e = -e;
    }
    // An all-zero significand leaves before the sum, as adding a negative exponent to INT64_MIN
    // would overflow.
    if (lead == INT64_MIN) return INT64_MIN;
    return lead + e;
}

}  // namespace

// Keeps pointers into the text, not a copy, so the text must outlive the reader. The clamp leaves
// at least 1 in m_depth_left, so with 127 or more levels above, scalars still parse and the first
// bracket fails in enter.
JsonReader::JsonReader(std::string_view text, int levels_above)
    : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size()),
      m_depth_left(128 - std::clamp(levels_above, 0, 127)) {}

// The offset is the number of bytes consumed, which is also the 1-based position of the last
// consumed byte. Callers therefore move m_p past the offending byte before they call this.
bool JsonReader::fail_here(std::string_view text) {
    m_failed = true;
    m_message.assign(text);
    m_error_index = static_cast<size_t>(m_p - m_begin);
    return false;
}

// Counts the unconsumed next byte as well. At the end of the text there is none, so the offset is
// held at the text's length and the failure falls on the last byte.
bool JsonReader::fail_next(std::string_view text) {
    m_failed = true;
    m_message.assign(text);
    m_error_index = std::min(static_cast<size_t>(m_end - m_begin), static_cast<size_t>(m_p - m_begin) + 1);
    return false;
}

std::string JsonReader::error_text() const {
    std::string_view before(m_begin, m_error_index);
    size_t line_start = before.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    // The range ends just after the last line feed before the failure, so it holds every line feed
    // that counts.
    size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    return m_message + " at line " + std::to_string(line) + " column " + std::to_string(m_error_index - line_start);
}

bool JsonReader::check_start() {
    // The length is tested first so that memcmp cannot read past a text shorter than three bytes.
    if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0) return fail_next(kByteOrderMark);
    return true;
}

bool JsonReader::finish() {
    if (peek_blank() >= 0) return fail_next(kTrailingCharacters);
    return true;
}

// Called before the bracket is eaten, so that the limit failure points at the bracket. Starting
// from 128, the count reaches 0 on the 128th nested level and 127 levels pass. Failing returns
// skip leave(), so the count is balanced only after success.
bool JsonReader::enter() {
    if (--m_depth_left == 0) return fail_next(kRecursionLimit);
    return true;
}

bool JsonReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (m_p == m_end) return fail_here(kEofValue);
        // The byte is consumed before it is compared, so a mismatch is reported on itself: "nuxl"
        // fails at column 3.
        if (*m_p++ != expected) return fail_here(kExpectedIdent);
    }
    return true;
}

// Expects p at a byte of 0x80 or more and moves it past one whole sequence. On failure m_p is set
// just after the first byte of the bad sequence, so the column names that byte and not a later
// one.
bool JsonReader::check_utf8(const char*& p) {
    size_t len = utf8_sequence_length(p, m_end);
    if (len == 0) {
        m_p = p + 1;
        return fail_here(kInvalidUtf8);
    }
    p += len;
    return true;
}

bool JsonReader::parse_string_body(std::string& out) { return scan_string_body(&out); }

bool JsonReader::skip_string_body() { return scan_string_body(nullptr); }

namespace {

// Where the next quote, backslash or control character lies in [p, end), or `end`; `high` is set
// when a byte of 0x80 or more lies before it. Sixteen bytes are looked at together where the
// machine can, eight otherwise.
const char* next_stop(const char* p, const char* end, bool& high) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // A full 16 bytes must remain for each load, so the last few are left to the byte loop below.
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A signed comparison puts the bytes of 0x80 and more below the space too.
        __m128i below = _mm_cmplt_epi8(v, space);
        auto hi = static_cast<unsigned>(_mm_movemask_epi8(v));
        auto stops = static_cast<unsigned>(_mm_movemask_epi8(
                         _mm_or_si128(below, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))))) &
                     ~hi;
        // Bit k of the mask stands for byte k, so the lowest set bit is the first stop. The zero
        // test is required because __builtin_ctz is undefined for 0.
        if (stops != 0) {
            unsigned at = static_cast<unsigned>(__builtin_ctz(stops));
            // Only high bytes before the stop belong to this run. With a stop at byte 3 the mask
            // is 0b111, and a high byte at position 5 is left for the next run.
            if (hi & ((1u << at) - 1)) high = true;
            return p + at;
        }
        if (hi) high = true;
        p += 16;
    }
#endif
    for (; p != end; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80)
            high = true;
        else if (c < 0x20 || c == '"' || c == '\\')
            return p;
    }
    return end;
}

}  // namespace

// Reads a string's body, appending its text to `out` unless that is null (a skipped string is
// checked in the same way but copies nothing). Each run between escapes is found first and its
// multi-byte sequences, if any, are then checked together; only a run that fails is walked
// sequence by sequence, to fail where a walk from its start fails first.
bool JsonReader::scan_string_body(std::string* out) {
    std::string scratch;
    const char* p = m_p;
    for (;;) {
        const char* run = p;
        bool high = false;
        p = next_stop(p, m_end, high);
        // Runs can be checked separately because the bytes that end them are below 0x80 and so can
        // never lie inside a multi-byte sequence. Doing this before looking at the stop lets bad
        // UTF-8 win over a missing quote or a control character later in the text.
        if (high && !is_valid_utf8(std::string_view(run, static_cast<size_t>(p - run)))) {
            for (const char* q = run; q != p;) {
                if (static_cast<unsigned char>(*q) < 0x80)
                    ++q;
                else if (!check_utf8(q))
                    return false;
            }
        }
        if (p == m_end) {
            m_p = m_end;
            return fail_here(kEofString);
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            // The whole run is copied in one append. Runs before a later failure stay in `out`, so
            // its content is meaningful only when the answer is true.
            if (out) out->append(run, p);
            m_p = p + 1;
            return true;
        }
        if (c == '\\') {
            if (out) out->append(run, p);
            // parse_escape works on m_p while this loop works on the local p, so the position is
            // handed over here and taken back after the call.
            m_p = p + 1;
            // A skipped string still decodes its escapes to check them. Clearing the scratch text
            // each time keeps it from growing with the string.
            scratch.clear();
            if (!parse_escape(out ? *out : scratch)) return false;
            p = m_p;
            continue;
        }
        m_p = p + 1;
        return fail_here(kControlCharacter);
    }
}

// Starts just after the backslash and appends the decoded character. `out` is left untouched when
// the escape is bad.
bool JsonReader::parse_escape(std::string& out) {
    if (m_p == m_end) return fail_here(kEofString);
    auto hex4 = [&](uint32_t& n) {
        if (m_end - m_p < 4) {
            // Jumping to the end places the failure on the last byte of the text, even if one of
            // the remaining bytes is not a hex digit.
            m_p = m_end;
            return fail_here(kEofString);
        }
        int a = hex_value(m_p[0]), b = hex_value(m_p[1]), c = hex_value(m_p[2]), d = hex_value(m_p[3]);
        m_p += 4;
        // A -1 from hex_value sets the sign bit of the OR, so one test covers the four digits, and
        // it comes before the shifts use them. All four are already consumed, so the column is
        // that of the fourth.
        if ((a | b | c | d) < 0) return fail_here(kInvalidEscape);
        n = static_cast<uint32_t>((a << 12) | (b << 8) | (c << 4) | d);
        return true;
    };
    switch (*m_p++) {
    case '"':
        out += '"';
        return true;
    case '\\':
        out += '\\';
        return true;
    case '/':
        out += '/';
        return true;
    case 'b':
        out += '\b';
        return true;
    case 'f':
        out += '\f';
        return true;
    case 'n':
        out += '\n';
        return true;
    case 'r':
        out += '\r';
        return true;
    case 't':
        out += '\t';
        return true;
    case 'u': {
        uint32_t n = 0;
        if (!hex4(n)) return false;
        // A low surrogate is valid only as the second half of a pair, which is read further down,
        // so one met first is refused.
        if (n >= 0xDC00 && n <= 0xDFFF) return fail_here(kLoneSurrogate);
        if (n >= 0xD800 && n <= 0xDBFF) {
            for (char expected : {'\\', 'u'}) {
                if (m_p == m_end) return fail_here(kEofString);
                if (*m_p++ != expected) return fail_here(kEndOfHexEscape);
            }
            uint32_t low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail_here(kLoneSurrogate);
            n = 0x10000 + ((n - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, n);
        return true;
    }
    default:
        return fail_here(kInvalidEscape);
    }
}

// Needs a '-' or a digit at m_p, as it reads that byte without an end check. It checks the grammar
// and accumulates the integer in the same pass, and converts the text again as a double only for a
// fraction, an exponent or more digits than 64 bits hold.
bool JsonReader::parse_number(Number& out) {
    const char* start = m_p;
    bool negative = false;
    if (*m_p == '-') {
        negative = true;
        ++m_p;
    }
    if (m_p == m_end) return fail_here(kEofValue);
    char first = *m_p++;
    uint64_t significand = 0;
    bool too_long = false;
    bool integral = true;
    if (first == '0') {
        // A leading zero must stand alone. The second digit is not consumed, so "01" fails at
        // column 2.
        if (m_p != m_end && is_digit(*m_p)) return fail_next(kInvalidNumber);
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<uint64_t>(first - '0');
        while (m_p != m_end && is_digit(*m_p)) {
            auto digit = static_cast<uint64_t>(*m_p - '0');
            if (!too_long) {
                // Tests for overflow before multiplying. With 1844674407370955161 gathered, a next
                // digit of 5 still fits and gives UINT64_MAX, while a 6 does not. After that the
                // remaining digits are only consumed.
                if (significand > (UINT64_MAX - digit) / 10)
                    too_long = true;
                else
                    significand = significand * 10 + digit;
            }
            ++m_p;
        }
    } else {
        return fail_here(kInvalidNumber);
    }
    if (m_p != m_end && *m_p == '.') {
        integral = false;
        const char* digits = ++m_p;
        while (m_p != m_end && is_digit(*m_p)) ++m_p;
        // At least one digit must follow the point: "1." ends too early, while "1.x" is an invalid
        // number reported at the x.
        if (m_p == digits) return fail_next(m_p == m_end ? kEofValue : kInvalidNumber);
    }
    if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
        integral = false;
        ++m_p;
        if (m_p != m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
        if (m_p == m_end) return fail_here(kEofValue);
        if (!is_digit(*m_p++)) return fail_here(kInvalidNumber);
        while (m_p != m_end && is_digit(*m_p)) ++m_p;
    }
    if (integral && !too_long) {
        if (!negative) {
            out.kind = Number::Kind::Unsigned;
            out.u = significand;
        } else if (significand == 0) {
            // "-0" keeps its sign, which only a double can hold.
            out.kind = Number::Kind::Double;
            out.d = -0.0;
        } else if (significand <= (uint64_t{1} << 63)) {
            out.kind = Number::Kind::Signed;
            // Negates in unsigned arithmetic, where wrapping is defined. A significand of 2^63
            // becomes INT64_MIN, which could not be reached by negating a positive int64_t.
            out.i = static_cast<int64_t>(0 - significand);
        } else {
            out.kind = Number::Kind::Double;
            out.d = -static_cast<double>(significand);
        }
        return true;
    }
    out.kind = Number::Kind::Double;
    auto [end, ec] = std::from_chars(start, m_p, out.d);
    (void)end;
    // from_chars reports too large and too small alike and leaves out.d unchanged. The size of the
    // leading digit separates them: "1e400" fails, while "-1e-400" becomes -0.0.
    if (ec == std::errc::result_out_of_range) {
        if (leading_exponent(start, m_p) > 0) return fail_here(kNumberOutOfRange);
        out.d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
        return fail_here(kInvalidNumber);
    }
    return true;
}

// Leaves the cursor just after the value and does not look at what follows, which is up to the
// caller. On failure `out` may hold a partly built value.
bool JsonReader::parse_value(Json& out) {
    int c = peek_blank();
    switch (c) {
    case -1:
        return fail_next(kEofValue);
    case 'n':
        eat();
        if (!parse_ident("ull")) return false;
        out = nullptr;
        return true;
    case 't':
        eat();
        if (!parse_ident("rue")) return false;
        out = true;
        return true;
    case 'f':
        eat();
        if (!parse_ident("alse")) return false;
        out = false;
        return true;
    case '"':
        eat();
        // Making `out` an empty string first lets the body be decoded straight into its storage,
        // without a temporary to copy from.
        out = Json::value_t::string;
        return parse_string_body(*out.get_ptr<Json::string_t*>());
    // The bracket is not eaten here, because parse_array and parse_object count the level first.
    case '[':
        return parse_array(out);
    case '{':
        return parse_object(out);
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        Number n;
        if (!parse_number(n)) return false;
        switch (n.kind) {
        case Number::Kind::Unsigned:
            out = n.u;
            break;
        case Number::Kind::Signed:
            out = n.i;
            break;
        case Number::Kind::Double:
            out = n.d;
            break;
        }
        return true;
    }
    default:
        return fail_next(kExpectedValue);
    }
}

// Called before each element, with `first` true at the start. It consumes the separating comma but
// not the element, so the caller must read a value after each answer with `more` true.
bool JsonReader::next_element(bool& first, bool& more) {
    int c = peek_blank();
    if (c == ']') {
        more = false;
        return true;
    }
    // A comma before any element is not taken as a separator. In "[,1]" it is left for the value
    // parser, which fails on it with "expected value".
    if (c == ',' && !first) {
        eat();
        c = peek_blank();
    } else if (c >= 0) {
        if (!first) return fail_next(kExpectedListCommaOrEnd);
        first = false;
    } else {
        return fail_next(kEofList);
    }
    // A closing bracket can be seen here only after a comma, since one without a comma was
    // answered at the top.
    if (c == ']') return fail_next(kTrailingComma);
    if (c < 0) return fail_next(kEofValue);
    more = true;
    return true;
}

// Follows the same steps as next_element, but also consumes the key with its quotes. The colon is
// left for object_colon, which must be called before the value is read.
bool JsonReader::next_key(bool& first, bool& more, std::string& key) {
    int c = peek_blank();
    if (c == '}') {
        more = false;
        return true;
    }
    if (c == ',' && !first) {
        eat();
        c = peek_blank();
    } else if (c >= 0) {
        if (!first) return fail_next(kExpectedObjectCommaOrEnd);
        first = false;
    } else {
        return fail_next(kEofObject);
    }
    if (c == '"') {
        eat();
        // parse_string_body appends, so the previous key has to go. This also gives a key that
        // parse_object has moved from a known state again.
        key.clear();
        more = true;
        return parse_string_body(key);
    }
    if (c == '}') return fail_next(kTrailingComma);
    if (c < 0) return fail_next(kEofValue);
    return fail_next(kKeyMustBeString);
}

bool JsonReader::object_colon() {
    int c = peek_blank();
    if (c == ':') {
        eat();
        return true;
    }
    return fail_next(c < 0 ? kEofObject : kExpectedColon);
}

// After next_element has answered with `more` false the bracket is certain to be there. The other
// branches serve a caller that stops reading elements earlier.
bool JsonReader::end_seq() {
    int c = peek_blank();
    if (c == ']') {
        eat();
        return true;
    }
    if (c == ',') {
        eat();
        // The comma is consumed first, so the failure falls on the byte after it: stopping after
        // the 1 in "[1,2]" reports trailing characters at column 4.
        return fail_next(peek_blank() == ']' ? kTrailingComma : kTrailingCharacters);
    }
    return fail_next(c < 0 ? kEofList : kTrailingCharacters);
}

bool JsonReader::end_map() {
    int c = peek_blank();
    if (c == '}') {
        eat();
        return true;
    }
    if (c == ',') return fail_next(kTrailingComma);
    return fail_next(c < 0 ? kEofObject : kTrailingCharacters);
}

bool JsonReader::parse_array(Json& out) {
    if (!enter()) return false;
    eat();
    // Elements gather in a buffer kept per nesting level, so that the array itself is allocated
    // once at its final size instead of growing step by step.
    auto level = static_cast<size_t>(127 - m_depth_left);
    if (m_elements.size() <= level) m_elements.resize(level + 1);
    bool first = true;
    bool more = false;
    for (;;) {
        if (!next_element(first, more)) return false;
        if (!more) break;
        m_elements[level].emplace_back();
        // A nested array may resize m_elements while this element is being filled. That moves the
        // inner vectors, but their elements stay where they are on the heap, so the reference
        // passed here remains valid. The buffer itself is looked up by index each time for the
        // same reason.
        if (!parse_value(m_elements[level].back())) return false;
    }
    auto& items = m_elements[level];
    out = Json::array_t(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    // Empties the buffer but keeps its capacity, which the next array at this level reuses.
    items.clear();
    leave();
    return end_seq();
}

bool JsonReader::parse_object(Json& out) {
    if (!enter()) return false;
    eat();
    out = Json::value_t::object;
    auto& members = out.get_ref<Json::object_t&>();
    std::string key;
    bool first = true;
    bool more = false;
    for (;;) {
        if (!next_key(first, more, key)) return false;
        if (!more) break;
        if (!object_colon()) return false;
        // A repeated key keeps its last value: the slot is simply read again.
        Json& slot = members.try_emplace(std::move(key)).first->second;
        if (!parse_value(slot)) return false;
    }
    leave();
    return end_map();
}

// Gives the same failure texts as parse_value for the same mistakes. The outer loop reads one
// value or opens one container, and the inner loop closes whatever that value completes. In
// [{"a":1}] the 1 completes the object, the object completes the array, and the empty stack ends
// the walk.
bool JsonReader::skip_value(SkipDepth depth) {
    // The open arrays and objects of the skipped value, innermost last.
    m_skip_stack.clear();
    // Only a limited skip counts its levels through enter and leave. Otherwise the depth is
    // bounded by the memory for m_skip_stack, at one byte per level.
    const bool limited = depth == SkipDepth::Limited;
    auto closing = [](char frame) { return frame == '[' ? ']' : '}'; };
    // Reads a key and its colon, leaving the cursor before the member's value. `after_comma`
    // matters only at the end of the text, where a value is missing after a comma but an object is
    // unclosed after its brace.
    auto read_key = [&](int c, bool after_comma) {
        if (c == '"') {
            eat();
            return skip_string_body() && object_colon();
        }
        if (c == '}') return fail_next(kTrailingComma);
        if (c < 0) return fail_next(after_comma ? kEofValue : kEofObject);
        return fail_next(kKeyMustBeString);
    };
    for (;;) {
        int c = peek_blank();
        bool opened = false;
        switch (c) {
        case -1:
            return fail_next(kEofValue);
        case 'n':
        case 't':
        case 'f':
            eat();
            if (!parse_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse")) return false;
            break;
        case '"':
            eat();
            if (!skip_string_body()) return false;
            break;
        case '[':
        case '{':
            if (limited && !enter()) return false;
            eat();
            m_skip_stack.push_back(static_cast<char>(c));
            opened = true;
            break;
        default:
            if (c == '-' || is_digit(static_cast<char>(c))) {
                Number n;
                // The number is parsed in full although it is dropped, so one that is out of range
                // fails here too.
                if (!parse_number(n)) return false;
                break;
            }
            return fail_next(kExpectedValue);
        }
        if (opened) {
            int next = peek_blank();
            // An empty container is complete at once and goes on to the closing loop. A non-empty
            // one needs its first value, so the outer loop runs again.
            if (next == closing(static_cast<char>(c))) {
                eat();
                m_skip_stack.pop_back();
                if (limited) leave();
            } else if (c == '{') {
                if (!read_key(next, false)) return false;
                continue;
            } else {
                if (next < 0) return fail_next(kEofList);
                continue;
            }
        }
        // A value is complete: close what it completes, then find the next value to read.
        for (;;) {
            if (m_skip_stack.empty()) return true;
            char frame = m_skip_stack.back();
            int next = peek_blank();
            if (next == closing(frame)) {
                eat();
                m_skip_stack.pop_back();
                if (limited) leave();
                // A closed container is itself a finished value of the one around it, so the loop
                // checks for that one's end next.
                continue;
            }
            if (next == ',') {
                eat();
                int after = peek_blank();
                if (frame == '{') {
                    if (!read_key(after, true)) return false;
                } else if (after == ']') {
                    return fail_next(kTrailingComma);
                } else if (after < 0) {
                    return fail_next(kEofValue);
                }
                break;
            }
            if (next < 0) return fail_next(frame == '[' ? kEofList : kEofObject);
            return fail_next(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
        }
    }
}

// Always answers false. A malformed scalar reports its own mistake instead of the type mismatch.
bool JsonReader::fail_invalid_type(std::string_view expected) {
    int c = peek_blank();
    std::string found;
    switch (c) {
    case 'n':
        eat();
        if (!parse_ident("ull")) return false;
        found = "null";
        break;
    case 't':
        eat();
        if (!parse_ident("rue")) return false;
        found = "boolean `true`";
        break;
    case 'f':
        eat();
        if (!parse_ident("alse")) return false;
        found = "boolean `false`";
        break;
    case '"': {
        eat();
        std::string s;
        if (!parse_string_body(s)) return false;
        found = describe_string(s);
        break;
    }
    // Arrays and objects are named without being consumed, so the failure falls on the byte before
    // the bracket, or on column 0 when the bracket opens the text.
    case '[':
        found = "sequence";
        break;
    case '{':
        found = "map";
        break;
    default:
        if (c == '-' || (c >= '0' && c <= '9')) {
            Number n;
            if (!parse_number(n)) return false;
            found = describe_number(n);
            break;
        }
        return fail_next(kExpectedValue);
    }
    std::string text = "invalid type: ";
    text += found;
    text += ", expected ";
    text += expected;
    return fail_here(text);
}

}  // namespace json_internal

Result<Json> parse_json_strict(std::string_view text, int levels_above) {
    json_internal::JsonReader reader(text, levels_above);
    Json value;
    // The byte order mark must be tested first, or its first byte would be reported as a missing
    // value. The error text is built while the reader and the text it points into are still alive.
    if (!reader.check_start() || !reader.parse_value(value) || !reader.finish()) return fail(reader.error_text());
    return value;
}

}  // namespace quillary
