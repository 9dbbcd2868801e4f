#pragma once
// Unicode helpers on ICU with the root locale. All text is UTF-8; a character is one Unicode
// scalar value.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillary {

// Unicode default full lower-case mapping (root locale): "İ" becomes "i̇", "Σ" at a word's end "ς".
std::string to_lower_full(std::string_view text);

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
