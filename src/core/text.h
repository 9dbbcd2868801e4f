#pragma once
// Unicode helpers on ICU with the root locale. All text is UTF-8; a character is one Unicode
// scalar value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

// Unicode default full lower-case mapping (root locale): "İ" becomes "i̇", "Σ" at a word's end "ς".
std::string to_lower_full(std::string_view text);

// Where a lower-cased text differs from the text it was made from, so that only the lowered
// form need be kept: each edit says that the lowered bytes [at, at + lowered_size) stand for the
// next `original_size` bytes of `originals`. Everything between edits is the same in both.
struct CaseEdit {
    uint32_t at = 0;
    uint32_t lowered_size = 0;
    uint32_t original_size = 0;
};
struct CaseEdits {
    std::vector<CaseEdit> edits;
    std::string originals;
};

// The same lower-casing, noting in `edits` (appended to, positions counted from `base`) what it
// changed.
std::string to_lower_full(std::string_view text, CaseEdits& edits, size_t base = 0);
// The same, appended to `out`; the edits' positions count from the start of `out`.
void append_lower_full(std::string& out, std::string_view text, CaseEdits& edits);
// The text as it was before lower-casing, from the lowered text and its edits; with
// `max_code_points`, only as many of its first code points (the lowered text must be valid UTF-8).
std::string restore_case(std::string_view lowered, const CaseEdits& edits,
                         std::size_t max_code_points = static_cast<std::size_t>(-1));

// Equal but for the case of ASCII letters, as names in protocols and key names compare.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Removes Unicode White_Space from both ends.
std::string_view trim_white_space(std::string_view text);

// Splits on runs of Unicode White_Space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

bool is_white_space(char32_t c);
// Unicode Alphabetic or Numeric (general categories Nd, Nl, No).
bool is_alphanumeric(char32_t c);

// Decodes the code points of valid UTF-8 (invalid bytes become U+FFFD).
std::vector<char32_t> code_points(std::string_view text);
std::size_t count_code_points(std::string_view text);
// The code points [from, from + count) re-encoded; clamped to the text.
std::string slice_code_points(std::string_view text, std::size_t from, std::size_t count);
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(std::string_view text);
// Replaces every invalid byte sequence with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace quillary
