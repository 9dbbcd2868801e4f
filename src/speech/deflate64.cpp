/*
 * Turns a stream of compressed bytes into output through one 64 KiB circular window, which serves
 * both as the history that matches copy from and as the output buffer. Bytes are pulled from the
 * source into an input buffer, move from there into a bit buffer, and are decoded block by block
 * through Huffman tables; stored blocks copy most of their bytes straight across. The window goes
 * to the sink when it fills and once more after the last block. Position, history and unread bits
 * carry over between blocks, so an instance serves one stream.
 */
#include "speech/deflate64.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quillary {
namespace {

constexpr size_t kWindowSize = 65536;
constexpr size_t kInputSize = 65536;
constexpr int kMaxBits = 15;
// Codes up to this long resolve with one lookup in 1024 entries; longer ones take the bit-by-bit
// loop in decode().
constexpr int kFastBits = 10;

constexpr std::string_view kCorrupt = "the Deflate64 data is corrupt";
constexpr std::string_view kTruncated = "the Deflate64 data ends early";

// Base values and extra bits of the length symbols 257..285. Deflate64 gives symbol 285 a base
// of 3 and 16 extra bits where Deflate has the fixed length 258.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
// Symbol 285 gives lengths from 3 to 3 + 65535 = 65538, so a single match can be longer than the
// window.
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Distance codes 0..31; 30 and 31 reach into the second half of the 64 KiB window.
constexpr std::array<uint32_t, 32> kDistBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                                49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                                2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
// The farthest distance is code 31 with all 14 extra bits set: 49153 + 16383 = 65536, exactly the
// window size.
constexpr std::array<uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which the code length code lengths are sent.
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: a lookup table for codes up to kFastBits long, and the counts and
// sorted symbols for the rare longer ones.
struct Huffman {
    // Number of symbols per code length; count[0] holds the symbols without a code.
    std::array<uint16_t, kMaxBits + 1> count{};
    // Symbols ordered by code length, then by value, which is the order in which canonical codes
    // are assigned.
    std::vector<uint16_t> symbol;
    // Entry: symbol << 4 | length, 0 when the code is longer than kFastBits (or absent).
    std::array<uint16_t, 1u << kFastBits> fast{};
};

// Builds the code from the code lengths. Incomplete codes are allowed only where one code of
// length one is all there is (a distance code for a block without matches), as zlib does.
bool build_huffman(Huffman& h, const uint8_t* lengths, int n) {
    h.count.fill(0);
    h.fast.fill(0);
    h.symbol.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) h.count[lengths[i]]++;
    if (h.count[0] == n) return true;  // no codes at all: any use of it is an error
    // `left` counts the unassigned codes at the current length. Lengths {1, 2, 2} give 2 - 1 = 1,
    // then 2 - 2 = 0, a complete code; a third symbol of length 2 would make it -1.
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) return false;  // over-subscribed
    }
    int used = n - h.count[0];
    if (left > 0 && !(used == 1 && h.count[1] == 1)) return false;

    // offs[len] is where the symbols of that length start in `symbol`; it advances as they are
    // placed, which keeps equal lengths in symbol order.
    std::array<uint16_t, kMaxBits + 2> offs{};
    for (int len = 1; len <= kMaxBits; ++len) offs[len + 1] = offs[len] + h.count[len];
    for (int i = 0; i < n; ++i)
        if (lengths[i]) h.symbol[offs[lengths[i]]++] = static_cast<uint16_t>(i);

    // Canonical codes in order of length then symbol; Deflate sends them most significant bit
    // first, so the table is indexed by the bit-reversed code.
    uint32_t code = 0;
    std::array<uint32_t, kMaxBits + 1> next{};
    for (int len = 1; len <= kMaxBits; ++len) {
        // count[0] is not zero when symbols are unused, but it only adds a multiple of 2^len to
        // next[len]. The reversal below reads just the low len bits, so the codes come out right.
        code = (code + h.count[len - 1]) << 1;
        next[len] = code;
    }
    for (int i = 0; i < n; ++i) {
        int len = lengths[i];
        if (len == 0 || len > kFastBits) continue;
        uint32_t c = next[len]++;
        uint32_t rev = 0;
        for (int b = 0; b < len; ++b) rev |= ((c >> b) & 1u) << (len - 1 - b);
        // Every index whose low len bits match gets the entry, whatever bits follow the code. Code
        // 10 of length 2 reverses to 01 and fills 1, 5, 9 and so on.
        for (uint32_t fill = rev; fill < (1u << kFastBits); fill += (1u << len))
            h.fast[fill] = static_cast<uint16_t>(i << 4 | len);
    }
    return true;
}

class Inflater {
public:
    // Source and sink are kept by reference and must outlive the inflater.
    Inflater(const InflateSource& source, const InflateSink& sink)
        : m_source(source), m_sink(sink), m_window(kWindowSize), m_input(kInputSize) {}

    Status run() {
        bool last = false;
        while (!last) {
            last = TRY(bits(1)) == 1;
            uint32_t type = TRY(bits(2));
            if (type == 0) {
                TRY_STATUS(stored_block());
            } else if (type == 1) {
                TRY_STATUS(fixed_block());
            } else if (type == 2) {
                TRY_STATUS(dynamic_block());
            } else {
                return fail(std::string(kCorrupt));
            }
        }
        // Sends what the window gathered since it last filled: 70000 bytes of output arrive as one
        // piece of 65536 and this one of 4464.
        return flush();
    }

private:
    // Makes sure the input buffer holds at least one unread byte, unless the input has ended.
    Result<bool> refill_input() {
        // The source is asked only when the buffer is used up, so short reads are fine, and it is
        // not called again once it has answered 0.
        if (m_in_pos < m_in_len) return true;
        if (m_in_ended) return false;
        size_t n = TRY(m_source(m_input.data(), m_input.size()));
        if (n == 0) {
            m_in_ended = true;
            return false;
        }
        m_in_pos = 0;
        m_in_len = n;
        return true;
    }

    Result<bool> refill_byte() {
        if (!TRY(refill_input())) return false;
        // New bytes go above the unread bits, so the next bit of the stream is the lowest one.
        // Bits above m_bitcount stay zero, which decode() relies on near the end of the input.
        m_bitbuf |= uint64_t(m_input[m_in_pos++]) << m_bitcount;
        m_bitcount += 8;
        return true;
    }

    // Makes at least `need` bits available, or as many as the input still has.
    Status ensure(int need) {
        // Running out of input is no failure here: the last code of a stream may be shorter than
        // the bits asked for. The callers compare m_bitcount with what they really use.
        while (m_bitcount < need) {
            if (!TRY(refill_byte())) break;
        }
        return {};
    }

    // With n = 0 it reads nothing and answers 0, as symbols without extra bits need.
    Result<uint32_t> bits(int n) {
        TRY_STATUS(ensure(n));
        if (m_bitcount < n) return fail(std::string(kTruncated));
        uint32_t v = static_cast<uint32_t>(m_bitbuf & ((uint64_t(1) << n) - 1));
        m_bitbuf >>= n;
        m_bitcount -= n;
        return v;
    }

    Result<int> decode(const Huffman& h) {
        TRY_STATUS(ensure(kMaxBits));
        // Near the end, missing bits read as zeros and may match an entry, hence the check of its
        // length against the bits really there.
        uint16_t entry = h.fast[m_bitbuf & ((1u << kFastBits) - 1)];
        if (entry != 0) {
            int len = entry & 15;
            if (len > m_bitcount) return fail(std::string(kTruncated));
            m_bitbuf >>= len;
            m_bitcount -= len;
            return entry >> 4;
        }
        // A code longer than the table, decoded one bit at a time in canonical order.
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            if (m_bitcount == 0) return fail(std::string(kTruncated));
            code |= static_cast<int>(m_bitbuf & 1);
            m_bitbuf >>= 1;
            m_bitcount -= 1;
            int count = h.count[len];
            // `first` is the first code of this length and `index` its place in `symbol`. With
            // lengths {1, 2, 2}, bits 1 then 1 give code 3 against first 2 and index 1, so
            // symbol[2]. The failed lookup consumed nothing, so the walk starts at length 1.
            if (code - count < first) return h.symbol[static_cast<size_t>(index + (code - first))];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        // Reached when no code matches, as with a table that has no codes or the unused half of a
        // single one-bit code.
        return fail(std::string(kCorrupt));
    }

    Status put(uint8_t byte) {
        m_window[m_pos++] = byte;
        ++m_total;
        // Wrapping at once keeps m_pos below kWindowSize between calls, which the chunk size in
        // stored_block() depends on.
        if (m_pos == kWindowSize) return wrap();
        return {};
    }

    // Only the positions are reset; the bytes stay in place as history for later matches until
    // they are overwritten.
    Status wrap() {
        TRY_STATUS(m_sink(
            std::string_view(reinterpret_cast<const char*>(m_window.data()) + m_flushed, kWindowSize - m_flushed)));
        m_pos = 0;
        m_flushed = 0;
        return {};
    }

    Status flush() {
        if (m_pos > m_flushed) {
            TRY_STATUS(m_sink(
                std::string_view(reinterpret_cast<const char*>(m_window.data()) + m_flushed, m_pos - m_flushed)));
            m_flushed = m_pos;
        }
        return {};
    }

    Status stored_block() {
        // Skip to the byte boundary; the bit buffer may hold whole bytes read ahead.
        m_bitbuf >>= (m_bitcount & 7);
        m_bitcount -= (m_bitcount & 7);
        uint32_t len = TRY(bits(16));
        uint32_t nlen = TRY(bits(16));
        // The second field is the complement of the length: a length of 5 must come with 0xFFFA.
        if ((len ^ 0xFFFFu) != nlen) return fail(std::string(kCorrupt));
        // Whole bytes in the bit buffer precede those in m_input, so they must go out first.
        while (len > 0 && m_bitcount >= 8) {
            TRY_STATUS(put(static_cast<uint8_t>(TRY(bits(8)))));
            --len;
        }
        while (len > 0) {
            if (!TRY(refill_input())) return fail(std::string(kTruncated));
            // Bounded by the block, the buffered input and the room up to the window's end, so
            // neither copy side runs past its array.
            size_t chunk = std::min<size_t>({len, m_in_len - m_in_pos, kWindowSize - m_pos});
            std::copy_n(m_input.data() + m_in_pos, chunk, m_window.data() + m_pos);
            m_in_pos += chunk;
            m_pos += chunk;
            m_total += chunk;
            len -= static_cast<uint32_t>(chunk);
            if (m_pos == kWindowSize) TRY_STATUS(wrap());
        }
        return {};
    }

    Status fixed_block() {
        if (!m_fixed_built) {
            // Symbols 286 and 287 get codes although they stand for no length, because the code is
            // complete only with them; codes() refuses them when they appear.
            std::array<uint8_t, 288> lit{};
            for (int i = 0; i < 144; ++i) lit[i] = 8;
            for (int i = 144; i < 256; ++i) lit[i] = 9;
            for (int i = 256; i < 280; ++i) lit[i] = 7;
            for (int i = 280; i < 288; ++i) lit[i] = 8;
            std::array<uint8_t, 32> dist{};
            dist.fill(5);
            build_huffman(m_fixed_lit, lit.data(), 288);
            build_huffman(m_fixed_dist, dist.data(), 32);
            m_fixed_built = true;
        }
        return codes(m_fixed_lit, m_fixed_dist);
    }

    Status dynamic_block() {
        int nlen = static_cast<int>(TRY(bits(5))) + 257;
        int ndist = static_cast<int>(TRY(bits(5))) + 1;
        int ncode = static_cast<int>(TRY(bits(4))) + 4;
        // Keeps nlen + ndist within `lengths`, as ndist is at most 32. nlen is at least 257, so
        // the end-of-block entry checked below is always present.
        if (nlen > 286) return fail(std::string(kCorrupt));
        std::array<uint8_t, 19> code_lengths{};
        for (int i = 0; i < ncode; ++i) code_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(TRY(bits(3)));
        Huffman lencode;
        if (!build_huffman(lencode, code_lengths.data(), 19)) return fail(std::string(kCorrupt));

        // Both tables' lengths form one sequence, so a repeat may start among the literals and run
        // on into the distances.
        std::array<uint8_t, 286 + 32> lengths{};
        int index = 0;
        while (index < nlen + ndist) {
            int sym = TRY(decode(lencode));
            if (sym < 16) {
                lengths[index++] = static_cast<uint8_t>(sym);
                continue;
            }
            uint8_t value = 0;
            int repeat = 0;
            if (sym == 16) {
                if (index == 0) return fail(std::string(kCorrupt));
                value = lengths[index - 1];
                repeat = 3 + static_cast<int>(TRY(bits(2)));
            } else if (sym == 17) {
                repeat = 3 + static_cast<int>(TRY(bits(3)));
            } else {
                repeat = 11 + static_cast<int>(TRY(bits(7)));
            }
            if (index + repeat > nlen + ndist) return fail(std::string(kCorrupt));
            while (repeat--) lengths[index++] = value;
        }
        if (lengths[256] == 0) return fail(std::string(kCorrupt));  // no end-of-block code
        if (!build_huffman(m_lit, lengths.data(), nlen)) return fail(std::string(kCorrupt));
        if (!build_huffman(m_dist, lengths.data() + nlen, ndist)) return fail(std::string(kCorrupt));
        return codes(m_lit, m_dist);
    }

    Status codes(const Huffman& lit, const Huffman& dist) {
        for (;;) {
            int sym = TRY(decode(lit));
            if (sym < 256) {
                TRY_STATUS(put(static_cast<uint8_t>(sym)));
                continue;
            }
            if (sym == 256) return {};
            sym -= 257;
            if (sym >= 29) return fail(std::string(kCorrupt));
            uint32_t len = kLengthBase[sym] + TRY(bits(kLengthExtra[sym]));
            int dsym = TRY(decode(dist));
            if (dsym >= 32) return fail(std::string(kCorrupt));
            uint32_t distance = kDistBase[dsym] + TRY(bits(kDistExtra[dsym]));
            // m_total counts all output so far, so a match cannot reach back before the first byte
            // and copy window contents never written.
            if (distance > m_total || distance > kWindowSize) return fail(std::string(kCorrupt));
            // With m_pos 10 and distance 20 this is 65526. Distance 65536 gives m_pos itself, the
            // oldest byte, which is read before put() overwrites it.
            size_t from = (m_pos + kWindowSize - distance) % kWindowSize;
            // Copying byte by byte lets a match read its own output: distance 1 and length 5
            // repeat the last byte five times. put() may empty the window to the sink midway.
            while (len--) {
                uint8_t b = m_window[from];
                from = (from + 1) % kWindowSize;
                TRY_STATUS(put(b));
            }
        }
    }

    const InflateSource& m_source;
    const InflateSink& m_sink;
    std::vector<uint8_t> m_window;
    size_t m_pos = 0;
    // Start of the window bytes the sink has not yet received.
    size_t m_flushed = 0;
    uint64_t m_total = 0;
    std::vector<uint8_t> m_input;
    size_t m_in_pos = 0;
    size_t m_in_len = 0;
    bool m_in_ended = false;
    uint64_t m_bitbuf = 0;
    int m_bitcount = 0;
    Huffman m_lit, m_dist, m_fixed_lit, m_fixed_dist;
    bool m_fixed_built = false;
};

}  // namespace

// The sink may have taken full windows before a failure shows, so its output counts only when this
// succeeds. Input after the final block is not decoded, though the source may have been read past
// it.
Status inflate_deflate64(const InflateSource& source, const InflateSink& sink) {
    Inflater inflater(source, sink);
    return inflater.run();
}

}  // namespace quillary
