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

// The same encoding written as the bytes come, for text too long to build from one buffer;
// `finish` adds the last group and its padding.
class Base64Stream {
public:
    explicit Base64Stream(std::string& out) : m_out(out) {}
    void append(std::span<const uint8_t> bytes);
    void finish();
    // The length of the Base64 text of `bytes` bytes.
    static uint64_t encoded_size(uint64_t bytes) { return (bytes + 2) / 3 * 4; }

private:
    std::string& m_out;
    uint8_t m_carry[3] = {};
    size_t m_carried = 0;
};

}  // namespace quillary
