/*
 * Turns each three bytes into four characters of six bits and back, with the decode table built
 * from the encoding alphabet so that the two agree. Base64Stream encodes only whole groups of
 * three and carries the zero to two bytes left over into the next append, so padding can appear
 * only at the end, when finish() encodes the carry. The caller must therefore call finish() after
 * the last append.
 */
#include "core/base64.h"

#include <array>

namespace quillary {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_decode_table() {
    std::array<int8_t, 256> t{};
    // 0 is the value of 'A', so bytes outside the alphabet need a mark of their own; '=' is one of
    // them.
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
}

constexpr auto kDecode = make_decode_table();

}  // namespace

std::string encode_base64(std::span<const uint8_t> bytes) {
    std::string out;
    // The exact length, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    // The writes through `o` rely on it, as they check no bounds.
    out.resize((bytes.size() + 2) / 3 * 4);
    char* o = out.data();
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing low bytes count as zero: the single byte 0x4D gives 0x4D0000, whose first
        // two sextets are 19 and 16, hence "TQ==".
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

std::string encode_base64(std::string_view bytes) {
    return encode_base64(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return fail("invalid base64: length is not a multiple of 4");
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding is taken only in the last two places of the last group, and still shifts `v`
            // so that the decoded bits keep their positions.
            if (c == '=' && last && k >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            const int8_t d = kDecode[static_cast<uint8_t>(c)];
            // The test of `pad` refuses a character after padding, as in "TQ=Q".
            if (d < 0 || pad > 0) return fail("invalid base64: bad character at " + std::to_string(i + k));
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        out.push_back(static_cast<uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

void Base64Stream::append(std::span<const uint8_t> bytes) {
    size_t i = 0;
    while (m_carried > 0 && m_carried < 3 && i < bytes.size()) m_carry[m_carried++] = bytes[i++];
    // The carry is still short when the input ran out first; then nothing below has bytes left to
    // handle.
    if (m_carried == 3) {
        m_out += encode_base64(std::span<const uint8_t>(m_carry, 3));
        m_carried = 0;
    }
    // With 1 byte carried and 6 given, 2 complete the carry, 3 are encoded here and 1 is carried
    // on.
    const size_t whole = (bytes.size() - i) / 3 * 3;
    m_out += encode_base64(bytes.subspan(i, whole));
    for (i += whole; i < bytes.size(); ++i) m_carry[m_carried++] = bytes[i];
}

void Base64Stream::finish() {
    if (m_carried == 0) return;
    m_out += encode_base64(std::span<const uint8_t>(m_carry, m_carried));
    m_carried = 0;
}

}  // namespace quillary
