#pragma once
// Case-insensitive substring search over a note's title and plain text, with a short extract
// around the first match.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "core/text_arena.h"

namespace quillary {

// What joins a note's title and its plain text in the text that is searched.
inline constexpr std::string_view kSearchJoin = " — ";

// The searchable form of one note: its title, " — ", then its plain text (untrimmed), lower-cased
// once. Only the lowered form is kept, with the few places where it differs from the text as
// written, so that a snippet can be cut from the text as written without keeping a second copy.
struct SearchText {
    std::string_view lowered;             // in `storage`
    std::shared_ptr<const void> storage;  // what holds `lowered`
    CaseEdits edits;                      // what turns `lowered` back into the text as written
    size_t haystack_code_points = 0;      // of the text as written, counted once for every snippet
    size_t text_start = 0;                // where the plain text begins in the text as written
    size_t lowered_text_start = 0;        // and in `lowered`
    size_t trimmed_text_size = 0;         // bytes of the plain text as written, without its outer white space

    // The title, the join and the plain text as written; with `code_points`, only its start.
    std::string haystack(size_t code_points = static_cast<size_t>(-1)) const {
        return restore_case(lowered, edits, code_points);
    }
    // The plain text as written.
    std::string text() const { return haystack().substr(text_start); }
    std::string_view lowered_text() const { return lowered.substr(lowered_text_start); }
};

SearchText make_search_text(std::string_view title, std::string_view plain_text);
// Room that make_search_text works in and that a caller making many keeps between them, so
// that each text is then allocated once at its exact size.
struct SearchTextScratch {
    std::string lowered;
    CaseEdits edits;
};
// With an arena, the lowered text is stored in it; otherwise it gets an allocation of its own.
SearchText make_search_text(std::string_view title, std::string_view plain_text, SearchTextScratch& scratch,
                            TextArena* arena = nullptr);

// The same, its lowered form left in the scratch space: valid until the scratch is used again.
SearchText search_text_in_scratch(std::string_view title, std::string_view plain_text, SearchTextScratch& scratch);
// The same, made only when `admit` accepts the bytes it will keep (search_text_bytes); nothing
// otherwise, and nothing is then stored.
std::optional<SearchText> make_search_text_within(std::string_view title, std::string_view plain_text,
                                                  SearchTextScratch& scratch, TextArena& arena,
                                                  const std::function<bool(size_t bytes)>& admit);
// The bytes a searchable text keeps: its lowered form and the edits that restore its case.
size_t search_text_bytes(const SearchText& text);

// Where `needle` first occurs in `haystack` (npos when nowhere; an empty needle is at 0), as
// std::string_view::find answers, looking at sixteen places at once where the machine can.
size_t find_first(std::string_view haystack, std::string_view needle);

// Whether the searchable text of a note whose file holds `bytes` (valid UTF-8) may contain
// `needle` (a search_needle), judged from the bytes alone, so that a search that has to read the
// file need not parse it when it cannot. False only where that is certain: the needle is ASCII
// without white space, quotes, backslashes or control characters (so a match lies inside one
// string of the file, as written there), the file has no \u escape (nor "\/" when the needle
// has a '/'), nor one of the two characters whose lower case holds ASCII where the needle could
// use it (U+212A, 'k', anywhere; U+0130, "i" and a combining dot, at its end), and the bytes do
// not contain the needle in either case.
bool note_file_may_hold(std::string_view bytes, std::string_view needle);

// The needle of a query: trimmed, then lower-cased; empty means "search nothing".
std::string search_needle(std::string_view query);

// One search of a snapshot among those that run at once. The newest runs and the older ones wait
// for it at their next note: a person typing waits for the text typed last, and the answers of
// the earlier ones, which come later but unchanged, are no longer shown.
class SearchTurn {
public:
    SearchTurn();
    ~SearchTurn();
    SearchTurn(const SearchTurn&) = delete;
    SearchTurn& operator=(const SearchTurn&) = delete;
    // Returns at once while no newer search runs; otherwise once none does.
    void wait_for_newer() const;

private:
    uint64_t m_ticket;
};

// The snippet around the first occurrence of `needle` (already a search_needle), or nothing
// when the note does not contain it.
std::optional<std::string> search_snippet(const SearchText& text, std::string_view needle);

}  // namespace quillary
