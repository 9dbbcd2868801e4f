#include "notebook/note_search.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>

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

namespace {

bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c; }

// Where `needle` (lower case ASCII) first occurs in `haystack` with ASCII letters in either case.
size_t find_ignoring_ascii_case(std::string_view haystack, std::string_view needle) {
    const size_t n = haystack.size();
    const size_t m = needle.size();
    if (m == 0) return 0;
    if (m > n) return std::string_view::npos;
    const auto* hay = reinterpret_cast<const unsigned char*>(haystack.data());
    const auto* low = reinterpret_cast<const unsigned char*>(needle.data());
    auto matches_at = [&](size_t at) {
        for (size_t k = 0; k < m; ++k)
            if (ascii_lower(hay[at + k]) != low[k]) return false;
        return true;
    };
    size_t i = 0;
#if defined(__SSE2__)
    // As find_first: candidates where the first and the last byte match, a letter in either case
    // (setting the 0x20 bit folds exactly the two cases of a letter onto its lower case).
    const unsigned char f = low[0], l = low[m - 1];
    const __m128i first = _mm_set1_epi8(static_cast<char>(f));
    const __m128i last = _mm_set1_epi8(static_cast<char>(l));
    const __m128i fold_first = _mm_set1_epi8(is_ascii_letter(f) ? 0x20 : 0);
    const __m128i fold_last = _mm_set1_epi8(is_ascii_letter(l) ? 0x20 : 0);
    for (; i + m - 1 + 16 <= n; i += 16) {
        __m128i at_first = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i)), fold_first);
        __m128i at_last = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + m - 1)), fold_last);
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(at_first, first), _mm_cmpeq_epi8(at_last, last))));
        while (mask != 0) {
            size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            if (matches_at(at)) return at;
            mask &= mask - 1;
        }
    }
#endif
    for (; i + m <= n; ++i)
        if (matches_at(i)) return i;
    return std::string_view::npos;
}

// Whether `bytes` hold `lead` followed by `rest`; the lead byte is looked for with memchr, which
// runs over the bytes many at a time, and is rare in a note's file.
bool contains(std::string_view bytes, char lead, std::string_view rest) {
    const char* at = bytes.data();
    const char* end = bytes.data() + bytes.size();
    while (at < end) {
        const void* hit = std::memchr(at, lead, static_cast<size_t>(end - at));
        if (!hit) return false;
        const char* next = static_cast<const char*>(hit) + 1;
        if (static_cast<size_t>(end - next) >= rest.size() && std::memcmp(next, rest.data(), rest.size()) == 0)
            return true;
        at = next;
    }
    return false;
}

}  // namespace

bool note_file_may_hold(std::string_view bytes, std::string_view needle) {
    if (needle.empty()) return true;
    bool slash = false, k = false;
    for (char c : needle) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || u <= 0x20 || c == '"' || c == '\\' || (c >= 'A' && c <= 'Z')) return true;
        slash = slash || c == '/';
        k = k || c == 'k';
    }
    // Escapes are the only places where the text differs from the bytes: \u may spell any
    // character, "\/" a slash; the others spell characters no such needle holds.
    if (contains(bytes, '\\', "u") || (slash && contains(bytes, '\\', "/"))) return true;
    // U+212A lowers to 'k'; U+0130 to 'i' and U+0307, so it can only end a match of ASCII.
    if (k && contains(bytes, '\xE2', "\x84\xAA")) return true;
    if (needle.back() == 'i' && contains(bytes, '\xC4', "\xB0")) return true;
    return find_ignoring_ascii_case(bytes, needle) != std::string_view::npos;
}

SearchText make_search_text(std::string_view title, std::string_view plain_text) {
    SearchTextScratch scratch;
    return make_search_text(title, plain_text, scratch);
}

namespace {

// Makes a note's searchable text in the scratch space; its lowered form and edits are left there
// for the caller to store.
SearchText lower_in_scratch(std::string_view title, std::string_view plain_text, SearchTextScratch& scratch) {
    // Stored text is valid UTF-8 (the reader refuses anything else), so code points can be
    // counted by lead bytes below; anything else is mended first. Lower-casing does not reach
    // across the white space of the join, so the lowered form is the lowered title and text
    // joined, and both starts are known.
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
    return out;
}

size_t scratch_bytes(const SearchTextScratch& scratch) {
    return scratch.lowered.size() + scratch.edits.originals.size() + scratch.edits.edits.size() * sizeof(CaseEdit);
}

// Copies the scratch space's text into buffers of its exact size, which a cache of every
// note's text keeps for long.
void store_from_scratch(SearchText& out, const SearchTextScratch& scratch, TextArena* arena) {
    StoredText stored = arena ? arena->store(scratch.lowered) : StoredText{};
    if (!arena) {
        auto own = std::make_shared<const std::string>(scratch.lowered);
        stored = StoredText{own, *own};
    }
    out.lowered = stored.text;
    out.storage = std::move(stored.keep);
    out.edits.edits.assign(scratch.edits.edits.begin(), scratch.edits.edits.end());
    out.edits.originals.assign(scratch.edits.originals);
}

}  // namespace

SearchText make_search_text(std::string_view title, std::string_view plain_text, SearchTextScratch& scratch,
                            TextArena* arena) {
    SearchText out = lower_in_scratch(title, plain_text, scratch);
    store_from_scratch(out, scratch, arena);
    return out;
}

SearchText search_text_in_scratch(std::string_view title, std::string_view plain_text, SearchTextScratch& scratch) {
    SearchText out = lower_in_scratch(title, plain_text, scratch);
    out.lowered = scratch.lowered;
    out.edits.edits.assign(scratch.edits.edits.begin(), scratch.edits.edits.end());
    out.edits.originals.assign(scratch.edits.originals);
    return out;
}

std::optional<SearchText> make_search_text_within(std::string_view title, std::string_view plain_text,
                                                  SearchTextScratch& scratch, TextArena& arena,
                                                  const std::function<bool(size_t bytes)>& admit) {
    SearchText out = lower_in_scratch(title, plain_text, scratch);
    if (!admit(scratch_bytes(scratch))) return std::nullopt;
    store_from_scratch(out, scratch, &arena);
    return out;
}

size_t search_text_bytes(const SearchText& text) {
    return text.lowered.size() + text.edits.originals.size() + text.edits.edits.size() * sizeof(CaseEdit);
}

namespace {

// The searches of snapshots that run now, by ticket; the newest is the one that runs.
struct SearchTurns {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<uint64_t> running;
    uint64_t issued = 0;
    std::atomic<uint64_t> newest{0};  // the last of `running`, read without the lock
};

SearchTurns& search_turns() {
    static SearchTurns* turns = new SearchTurns;
    return *turns;
}

}  // namespace

SearchTurn::SearchTurn() {
    SearchTurns& turns = search_turns();
    std::lock_guard lock(turns.mutex);
    m_ticket = ++turns.issued;
    turns.running.insert(m_ticket);
    turns.newest.store(m_ticket, std::memory_order_relaxed);
}

SearchTurn::~SearchTurn() {
    SearchTurns& turns = search_turns();
    {
        std::lock_guard lock(turns.mutex);
        turns.running.erase(m_ticket);
        turns.newest.store(turns.running.empty() ? 0 : *turns.running.rbegin(), std::memory_order_relaxed);
    }
    turns.changed.notify_all();
}

void SearchTurn::wait_for_newer() const {
    SearchTurns& turns = search_turns();
    if (turns.newest.load(std::memory_order_relaxed) <= m_ticket) return;
    std::unique_lock lock(turns.mutex);
    turns.changed.wait(lock, [&] { return *turns.running.rbegin() <= m_ticket; });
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
