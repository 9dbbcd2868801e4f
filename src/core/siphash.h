#pragma once
// SipHash, keyed: the 128-bit output of SipHash-1-3 hashes the asset table's lookup index (written
// by the build and read by the program, so both sides must use exactly this function); the 64-bit
// output names account folders.

#include <cstdint>
#include <string_view>

namespace quillary {

struct Hash128 {
    uint64_t low;
    uint64_t high;
};

Hash128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view bytes);

// The same construction with other round counts; SipHash-2-4 has published test vectors, which
// check the construction that the 1-3 variant shares.
Hash128 siphash_128(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view bytes);

// The 64-bit output form.
uint64_t siphash_64(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view bytes);

}  // namespace quillary
