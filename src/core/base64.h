#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, one line).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillary {

std::string encode_base64(std::span<const uint8_t> bytes);
std::string encode_base64(std::string_view bytes);

// Strict: only the standard alphabet, padded to a multiple of four, no blanks or line breaks.
Result<std::vector<uint8_t>> decode_base64(std::string_view text);

}  // namespace quillary
