// The Deflate64 inflater on hand-made streams: the codes that differ from Deflate (length
// symbol 285 with 16 extra bits, distance codes 30 and 31), the 64 KiB window, and bad input.
// Streams made by 7-Zip are unpacked in the download tests.

#include <gtest/gtest.h>

#include "speech/deflate64.h"

namespace quillary {
namespace {

// Writes a Deflate bit stream: Huffman codes most significant bit first, everything else least
// significant bit first.
class BitWriter {
public:
    void bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) put((value >> i) & 1);
    }
    void code(uint32_t code, int n) {
        for (int i = n - 1; i >= 0; --i) put((code >> i) & 1);
    }
    void align() {
        while (m_count) put(0);
    }
    void byte(uint8_t b) { m_out.push_back(static_cast<char>(b)); }
    // A symbol of the fixed literal/length code.
    void fixed_symbol(int sym) {
        if (sym < 144)
            code(0x30 + sym, 8);
        else if (sym < 256)
            code(0x190 + sym - 144, 9);
        else if (sym < 280)
            code(sym - 256, 7);
        else
            code(0xC0 + sym - 280, 8);
    }
    std::string done() {
        align();
        return m_out;
    }

private:
    void put(uint32_t bit) {
        m_acc |= bit << m_count;
        if (++m_count == 8) {
            m_out.push_back(static_cast<char>(m_acc));
            m_acc = 0;
            m_count = 0;
        }
    }
    std::string m_out;
    uint32_t m_acc = 0;
    int m_count = 0;
};

Result<std::string> inflate(const std::string& stream, size_t read_size = 7) {
    size_t at = 0;
    std::string out;
    InflateSource source = [&](uint8_t* buf, size_t size) -> Result<size_t> {
        size_t n = std::min({size, read_size, stream.size() - at});
        std::copy_n(stream.data() + at, n, buf);
        at += n;
        return n;
    };
    InflateSink sink = [&](std::string_view bytes) -> Status {
        out.append(bytes);
        return {};
    };
    TRY_STATUS(inflate_deflate64(source, sink));
    return out;
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 % 251);
    return s;
}

TEST(Deflate64, StoredThenFixedWithLongLengthsAndFarDistances) {
    std::string first = pattern(40000);
    BitWriter w;
    w.bits(0, 1);  // not the last block
    w.bits(0, 2);  // stored
    w.align();
    w.bits(40000, 16);
    w.bits(40000 ^ 0xFFFF, 16);
    for (char c : first) w.byte(static_cast<uint8_t>(c));

    w.bits(1, 1);  // last block
    w.bits(1, 2);  // fixed codes
    // Length symbol 285: 3 + 16 extra bits (here 97: length 100); distance code 30:
    // 32769 + 14 extra bits (here 1000: distance 33769).
    w.fixed_symbol(285);
    w.bits(97, 16);
    w.code(30, 5);
    w.bits(1000, 14);
    // The longest match, 65538 bytes at distance 1, wraps the window.
    w.fixed_symbol('z');
    w.fixed_symbol(285);
    w.bits(65535, 16);
    w.code(0, 5);
    // Distance code 31 (49153 + 14 extra bits) at its largest: the whole 64 KiB window.
    w.fixed_symbol(285);
    w.bits(0, 16);
    w.code(31, 5);
    w.bits(16383, 14);
    w.fixed_symbol(256);

    std::string expected = first + first.substr(40000 - 33769, 100) + std::string(65539, 'z');
    expected += expected.substr(expected.size() - 65536, 3);
    auto out = inflate(w.done());
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->size(), expected.size());
    EXPECT_TRUE(*out == expected);
}

TEST(Deflate64, BadInputFails) {
    struct Case {
        const char* name;
        std::string stream;
        std::string error;
    };
    auto stored = [](int len, int nlen, std::string data) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(0, 2);
        w.align();
        w.bits(len, 16);
        w.bits(nlen, 16);
        for (char c : data) w.byte(static_cast<uint8_t>(c));
        return w.done();
    };
    auto far_match = [] {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed_symbol('a');
        w.fixed_symbol(257);  // length 3
        w.code(1, 5);         // distance 2, before the start
        w.fixed_symbol(256);
        return w.done();
    };
    const Case cases[] = {
        {"empty", "", "the Deflate64 data ends early"},
        {"reserved block type", "\x07", "the Deflate64 data is corrupt"},
        {"stored length check", stored(5, 5, "hello"), "the Deflate64 data is corrupt"},
        {"stored data cut short", stored(5, 5 ^ 0xFFFF, "he"), "the Deflate64 data ends early"},
        {"distance before the start", far_match(), "the Deflate64 data is corrupt"},
        {"no last block", std::string("\x00\x00\x00\xff\xff", 5), "the Deflate64 data ends early"},
    };
    for (const auto& c : cases) {
        auto out = inflate(c.stream);
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.error(), c.error) << c.name;
    }
    EXPECT_EQ(*inflate(stored(5, 5 ^ 0xFFFF, "hello"), 1), "hello");
}

TEST(Deflate64, SinkFailureStopsTheInflater) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed_symbol('a');
    w.fixed_symbol(285);
    w.bits(65535, 16);
    w.code(0, 5);
    w.fixed_symbol(256);
    std::string stream = w.done();
    size_t at = 0;
    InflateSource source = [&](uint8_t* buf, size_t size) -> Result<size_t> {
        size_t n = std::min(size, stream.size() - at);
        std::copy_n(stream.data() + at, n, buf);
        at += n;
        return n;
    };
    InflateSink sink = [](std::string_view) -> Status { return fail("disk full"); };
    EXPECT_EQ(inflate_deflate64(source, sink).error(), "disk full");
}

}  // namespace
}  // namespace quillary
