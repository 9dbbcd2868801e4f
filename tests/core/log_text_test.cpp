// Text from outside the program in a diagnostic line: it stays on its one line and cannot steer
// the terminal.

#include <gtest/gtest.h>

#include "core/log_text.h"

using namespace quillary;

TEST(LogEscaped, ControlCharactersBecomeEscapes) {
    struct Case {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"x\n[auth] forged line", "x\\n[auth] forged line"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string_view("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash \\n", "back\\\\slash \\\\n"},
        // C1 controls (the 8-bit CSI among them) and the Unicode line separators.
        {"\xc2\x9b"
         "31m",
         "\\u009b31m"},
        {"\xc2\x85next", "\\u0085next"},
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xa9"
         "c",
         "a\\u2028b\\u2029c"},
        // Other text passes unchanged, letters beyond ASCII included.
        {"caf\xc3\xa9 \xc2\xa0 \xe2\x80\x94 \xf0\x9f\x93\x9d", "caf\xc3\xa9 \xc2\xa0 \xe2\x80\x94 \xf0\x9f\x93\x9d"},
        {"\xc2", "\xc2"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_escaped(c.in), c.out) << c.in;
}
