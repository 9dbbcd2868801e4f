#pragma once
// Case-insensitive substring search over a note's title and plain text, with a short extract
// around the first match.

#include <optional>
#include <string>
#include <string_view>

namespace quillary {

// The searchable form of one note: its title, " — ", then its plain text (untrimmed), as built
// and lower-cased once.
struct SearchText {
    std::string haystack;
    std::string lowered;
    size_t haystack_code_points = 0;  // counted once, as every snippet needs it
    size_t text_start = 0;             // where the plain text begins in `haystack`
    size_t lowered_text_start = 0;     // and in `lowered`

    std::string_view text() const { return std::string_view(haystack).substr(text_start); }
    std::string_view lowered_text() const { return std::string_view(lowered).substr(lowered_text_start); }
};

SearchText make_search_text(std::string_view title, std::string_view plain_text);

// The needle of a query: trimmed, then lower-cased; empty means "search nothing".
std::string search_needle(std::string_view query);

// The snippet around the first occurrence of `needle` (already a search_needle), or nothing
// when the note does not contain it.
std::optional<std::string> search_snippet(const SearchText& text, std::string_view needle);

}  // namespace quillary
