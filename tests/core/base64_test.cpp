#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base64.h"

namespace quillary {
namespace {

// The streamed text equals the text of the whole input wherever the input is cut, the cuts
// falling inside a group of three as well as between groups.
TEST(Base64Stream, AnyCutsGiveTheWholeInputsText) {
    for (size_t n = 0; n <= 11; ++n) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(0xF7 - 37 * i);
        const std::string whole = encode_base64(bytes);
        for (size_t a = 0; a <= n; ++a) {
            for (size_t b = a; b <= n; ++b) {
                std::string out;
                Base64Stream stream(out);
                const std::span<const uint8_t> all(bytes);
                stream.append(all.subspan(0, a));
                stream.append(all.subspan(a, b - a));
                stream.append(all.subspan(b));
                stream.finish();
                EXPECT_EQ(out, whole) << n << " bytes cut at " << a << " and " << b;
                EXPECT_EQ(out.size(), Base64Stream::encoded_size(n));
            }
        }
    }
}

}  // namespace
}  // namespace quillary
