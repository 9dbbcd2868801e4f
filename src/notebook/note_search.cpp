#include "notebook/note_search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text.h"

namespace quillary {
namespace {

constexpr size_t kBefore = 40;
constexpr size_t kAfter = 60;
constexpr std::string_view kEllipsis = "…";

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Code points in a prefix of valid UTF-8 text: every byte that is not a continuation byte
// starts one. Eight bytes are looked at together: a continuation byte is the one whose top bit
// is set and whose next bit is clear.
size_t code_points_before(std::string_view text, size_t byte_offset) {
    constexpr uint64_t kTopBits = 0x8080808080808080ULL;
    size_t continuations = 0;
    size_t i = 0;
    for (; i + 8 <= byte_offset; i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        // One 0 or 1 per byte, summed by the multiplication into the top byte.
        uint64_t marks = (word & ~(word << 1) & kTopBits) >> 7;
        continuations += static_cast<size_t>((marks * 0x0101010101010101ULL) >> 56);
    }
    for (; i < byte_offset; ++i) continuations += is_continuation(text[i]);
    return byte_offset - continuations;
}

// Byte offset of the code point with index `index`, or the text's size past the end.
size_t byte_offset_of(std::string_view text, size_t index, size_t from_byte = 0, size_t from_index = 0) {
    size_t i = from_byte;
    size_t k = from_index;
    while (i < text.size() && k < index) {
        ++i;
        while (i < text.size() && is_continuation(text[i])) ++i;
        ++k;
    }
    return i;
}

}  // namespace

size_t find_first(std::string_view haystack, std::string_view needle) {
    const size_t n = haystack.size();
    const size_t m = needle.size();
    if (m == 0) return 0;
    if (m > n) return std::string_view::npos;
    const char* hay = haystack.data();
    if (m == 1) {
        const void* hit = std::memchr(hay, needle[0], n);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - hay) : std::string_view::npos;
    }
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen candidate starts at a time: those where both the needle's first and its last byte
    // match, and only those are compared whole, in order, so the first match is found first.
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    for (; i + m - 1 + 16 <= n; i += 16) {
        __m128i at_first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
        __m128i at_last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + m - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(at_first, first), _mm_cmpeq_epi8(at_last, last))));
        while (mask != 0) {
            size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            if (std::memcmp(hay + at + 1, needle.data() + 1, m - 2) == 0) return at;
            mask &= mask - 1;
        }
    }
#endif
    const void* hit = ::memmem(hay + i, n - i, needle.data(), m);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - hay) : std::string_view::npos;
}

SearchText make_search_text(std::string_view title, std::string_view plain_text) {
    SearchTextScratch scratch;
    return make_search_text(title, plain_text, scratch);
}

SearchText make_search_text(std::string_view title, std::string_view plain_text, SearchTextScratch& scratch,
                            TextArena* arena) {
    // Stored text is valid UTF-8 (the reader refuses anything else), so code points can be
    // counted by lead bytes below; anything else is mended first. Lower-casing does not reach
    // across the white space of the join, so the lowered form is the lowered title and text
    // joined, and both starts are known. It is made in the scratch space and then copied once
    // into buffers of its exact size, which a cache of every note's text keeps for long.
    std::string mended_title, mended_text;
    if (!is_valid_utf8(title)) title = mended_title = to_valid_utf8(title);
    if (!is_valid_utf8(plain_text)) plain_text = mended_text = to_valid_utf8(plain_text);
    SearchText out;
    out.text_start = title.size() + kSearchJoin.size();
    out.haystack_code_points = code_points_before(title, title.size()) +
                               code_points_before(kSearchJoin, kSearchJoin.size()) +
                               code_points_before(plain_text, plain_text.size());
    out.trimmed_text_size = trim_white_space(plain_text).size();
    std::string& lowered = scratch.lowered;
    CaseEdits& edits = scratch.edits;
    lowered.clear();
    edits.edits.clear();
    edits.originals.clear();
    append_lower_full(lowered, title, edits);
    lowered.append(kSearchJoin);
    out.lowered_text_start = lowered.size();
    append_lower_full(lowered, plain_text, edits);
    StoredText stored = arena ? arena->store(lowered) : StoredText{};
    if (!arena) {
        auto own = std::make_shared<const std::string>(lowered);
        stored = StoredText{own, *own};
    }
    out.lowered = stored.text;
    out.storage = std::move(stored.keep);
    out.edits.edits.assign(edits.edits.begin(), edits.edits.end());
    out.edits.originals.assign(edits.originals);
    return out;
}

std::string search_needle(std::string_view query) { return to_lower_full(trim_white_space(query)); }

std::optional<std::string> search_snippet(const SearchText& text, std::string_view needle) {
    if (needle.empty()) return std::nullopt;
    std::string_view low = text.lowered;
    size_t hit_byte = find_first(low, needle);
    if (hit_byte == std::string_view::npos) return std::nullopt;

    // Positions are counted in the lowered text and applied to the text as built; lowering can
    // change the number of characters (U+0130 becomes two), so the window is clamped into the
    // haystack instead of trusting the positions to line up.
    size_t p = code_points_before(low, hit_byte);
    size_t n = count_code_points(needle);
    size_t total = text.haystack_code_points;
    size_t start = p >= kBefore ? p - kBefore : 0;
    size_t reach = p + n + kAfter;
    size_t end = std::min(reach, total);
    start = std::min(start, end);
    // Only as much of the text as written as the window reaches is put back together.
    std::string hay = text.haystack(end);

    size_t start_byte = byte_offset_of(hay, start);
    size_t end_byte = byte_offset_of(hay, end, start_byte, start);
    std::string_view extract = trim_white_space(std::string_view(hay).substr(start_byte, end_byte - start_byte));

    std::string snippet;
    snippet.reserve(extract.size() + 2 * kEllipsis.size());
    if (p > kBefore) snippet.append(kEllipsis);
    snippet.append(extract);
    if (reach < total) snippet.append(kEllipsis);
    return snippet;
}

}  // namespace quillary
