#include "core/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillary {
namespace {

// Decodes one code point at `i`; invalid sequences yield U+FFFD and advance by one byte.
char32_t decode_at(std::string_view s, size_t& i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        unsigned char cc = b(i + k);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) out.push_back(decode_at(text, i));
    return out;
}

std::size_t count_code_points(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        decode_at(text, i);
        ++n;
    }
    return n;
}

std::string slice_code_points(std::string_view text, std::size_t from, std::size_t count) {
    std::string out;
    size_t index = 0;
    for (size_t i = 0; i < text.size() && index < from + count;) {
        size_t start = i;
        char32_t cp = decode_at(text, i);
        if (index >= from) {
            if (cp == 0xFFFD && i - start != 3)
                append_utf8(out, cp);
            else
                out.append(text.substr(start, i - start));
        }
        ++index;
    }
    return out;
}

// Every note file is checked whole before it is parsed, so this runs over the whole notebook on
// a cold listing; simdjson's validator checks a block of bytes per instruction.
bool is_valid_utf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t start = i;
        char32_t cp = decode_at(bytes, i);
        if (cp == 0xFFFD && i - start != 3)
            append_utf8(out, cp);
        else
            out.append(bytes.substr(start, i - start));
    }
    return out;
}

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Where the first byte at or after `from` that is not ASCII lies, or the text's size.
size_t first_non_ascii(std::string_view text, size_t from) {
    size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (high != 0) return i + static_cast<size_t>(__builtin_ctz(high));
    }
#endif
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

// Notes a capital lowered at `where`: letters in a row make one edit.
void note_capital(CaseEdits& edits, uint32_t where, char c) {
    auto& list = edits.edits;
    if (!list.empty() && list.back().at + list.back().lowered_size == where &&
        list.back().lowered_size == list.back().original_size) {
        ++list.back().lowered_size;
        ++list.back().original_size;
    } else {
        list.push_back(CaseEdit{where, 1, 1});
    }
    edits.originals += c;
}

void append_ascii_lower(std::string& out, std::string_view text, CaseEdits* edits, size_t base) {
    size_t at = out.size();
    out.resize(at + text.size());
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the capitals among them get the 0x20 bit, and only they are
    // looked at one by one, for the edits.
    for (; i + 16 <= text.size(); i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        __m128i capital =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + at + i),
                         _mm_or_si128(bytes, _mm_and_si128(capital, _mm_set1_epi8(0x20))));
        if (!edits) continue;
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(capital)); mask != 0; mask &= mask - 1) {
            size_t k = i + static_cast<size_t>(__builtin_ctz(mask));
            note_capital(*edits, static_cast<uint32_t>(base + at + k), text[k]);
        }
    }
#endif
    for (; i < text.size(); ++i) {
        char c = text[i];
        bool upper = c >= 'A' && c <= 'Z';
        out[at + i] = upper ? static_cast<char>(c - 'A' + 'a') : c;
        if (upper && edits) note_capital(*edits, static_cast<uint32_t>(base + at + i), c);
    }
}

void append_icu_lower(std::string& out, std::string_view text, CaseEdits* edits, size_t base) {
    size_t at = out.size();
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    u.toUTF8String(out);
    if (!edits || std::string_view(out).substr(at) == text) return;
    // The whole word is one edit: inside it, lowering may change lengths.
    edits->edits.push_back(CaseEdit{static_cast<uint32_t>(base + at), static_cast<uint32_t>(out.size() - at),
                                    static_cast<uint32_t>(text.size())});
    edits->originals.append(text);
}

// Most text is ASCII with a few other characters (curly quotes, dashes, accented names), so
// only the words holding those go through ICU. The one mapping of the root locale that looks at
// neighbouring characters is the final sigma, and its context ends at white space, so a piece
// cut at ASCII white space lower-cases exactly as it would within the whole text.
void lower_full_into(std::string& out, std::string_view text, CaseEdits* edits, size_t base) {
    size_t done = 0;
    while (done < text.size()) {
        size_t other = first_non_ascii(text, done);
        if (other == text.size()) {
            append_ascii_lower(out, text.substr(done), edits, base);
            break;
        }
        size_t start = other;
        while (start > done && !is_ascii_space(text[start - 1])) --start;
        size_t end = other;
        while (end < text.size() && !is_ascii_space(text[end])) ++end;
        append_ascii_lower(out, text.substr(done, start - done), edits, base);
        append_icu_lower(out, text.substr(start, end - start), edits, base);
        done = end;
    }
}

std::string lower_full(std::string_view text, CaseEdits* edits, size_t base) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    lower_full_into(out, text, edits, base);
    return out;
}

// Appends up to `budget` code points of valid UTF-8 `piece`, lowering the budget by as many.
void append_code_points(std::string& out, std::string_view piece, size_t& budget) {
    if (budget == static_cast<size_t>(-1)) {
        out.append(piece);
        return;
    }
    size_t i = 0;
    for (; i < piece.size(); ++i) {
        if ((static_cast<unsigned char>(piece[i]) & 0xC0) == 0x80) continue;
        if (budget == 0) break;
        --budget;
    }
    out.append(piece.substr(0, i));
}

}  // namespace

std::string to_lower_full(std::string_view text) { return lower_full(text, nullptr, 0); }

std::string to_lower_full(std::string_view text, CaseEdits& edits, size_t base) {
    return lower_full(text, &edits, base);
}

void append_lower_full(std::string& out, std::string_view text, CaseEdits& edits) {
    // Positions are counted from the start of `out`, which the appending functions see as its
    // size before this call.
    lower_full_into(out, text, &edits, 0);
}

std::string restore_case(std::string_view lowered, const CaseEdits& edits, size_t max_code_points) {
    std::string out;
    size_t budget = max_code_points;
    size_t pos = 0;
    size_t original = 0;
    for (const CaseEdit& e : edits.edits) {
        if (budget == 0) return out;
        append_code_points(out, lowered.substr(pos, e.at - pos), budget);
        if (budget == 0) return out;
        append_code_points(out, std::string_view(edits.originals).substr(original, e.original_size), budget);
        original += e.original_size;
        pos = e.at + e.lowered_size;
    }
    if (budget != 0 && pos < lowered.size()) append_code_points(out, lowered.substr(pos), budget);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alphanumeric(char32_t c) {
    auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    auto type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim_white_space(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end) {
        size_t i = begin;
        char32_t cp = decode_at(text, i);
        if (!is_white_space(cp)) break;
        begin = i;
    }
    while (end > begin) {
        // Step back to the start of the last code point.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        size_t i = start;
        char32_t cp = decode_at(text, i);
        if (i != end || !is_white_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    size_t piece = std::string_view::npos;
    while (i < text.size()) {
        size_t start = i;
        char32_t cp = decode_at(text, i);
        if (is_white_space(cp)) {
            if (piece != std::string_view::npos) out.push_back(text.substr(piece, start - piece));
            piece = std::string_view::npos;
        } else if (piece == std::string_view::npos) {
            piece = start;
        }
    }
    if (piece != std::string_view::npos) out.push_back(text.substr(piece));
    return out;
}

}  // namespace quillary
