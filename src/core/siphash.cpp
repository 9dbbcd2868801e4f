#include "core/siphash.h"

#include <cstring>

namespace quillary {
namespace {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
    uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void rounds(int n) {
        for (int i = 0; i < n; ++i) round();
    }
};

uint64_t read_le64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The state after absorbing every byte, its length in the last word.
State absorb(int c_rounds, uint64_t k0, uint64_t k1, std::string_view bytes, bool wide) {
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    if (wide) s.v1 ^= 0xee;  // the 128-bit output form starts from a different state

    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    size_t whole = n - n % 8;
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m = read_le64(p + i);
        s.v3 ^= m;
        s.rounds(c_rounds);
        s.v0 ^= m;
    }
    uint64_t last = static_cast<uint64_t>(n & 0xff) << 56;
    for (size_t i = 0; i < n % 8; ++i) last |= static_cast<uint64_t>(p[whole + i]) << (8 * i);
    s.v3 ^= last;
    s.rounds(c_rounds);
    s.v0 ^= last;
    return s;
}

}  // namespace

Hash128 siphash_128(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view bytes) {
    State s = absorb(c_rounds, k0, k1, bytes, true);
    s.v2 ^= 0xee;
    s.rounds(d_rounds);
    uint64_t low = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    s.v1 ^= 0xdd;
    s.rounds(d_rounds);
    uint64_t high = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    return {low, high};
}

uint64_t siphash_64(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view bytes) {
    State s = absorb(c_rounds, k0, k1, bytes, false);
    s.v2 ^= 0xff;
    s.rounds(d_rounds);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

Hash128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view bytes) { return siphash_128(1, 3, k0, k1, bytes); }

}  // namespace quillary
