/*
 * Pins down what parse_json_strict accepts and refuses, down to the wording and position of each
 * error. Refused texts are paired with the full message they must give, and accepted ones are
 * checked by value and, for numbers, by stored type. Columns count bytes, not characters, from 1
 * on each line; a fault at the end of the text gives the column of the last byte read, hence
 * column 0 for an empty text. The tests share only the case type and the nesting helper, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/json.h"

using namespace quillary;

namespace {

// The text is a std::string because some cases are assembled from pieces. One made from a literal
// ends at the first NUL, so a raw NUL cannot be written here that way.
struct FaultCase {
    std::string text;
    std::string error;
};

// Writes all the openers and then all the closers: nested(2) is "[[]]". With an object opener the
// innermost key has no value, so that form suits only texts that are refused for their depth
// before the middle is reached.
std::string nested(int levels, const std::string& open = "[", const std::string& close = "]") {
    std::string s;
    for (int i = 0; i < levels; ++i) s += open;
    for (int i = 0; i < levels; ++i) s += close;
    return s;
}

}  // namespace

TEST(StrictReader, FaultsHaveTheirTextsAndPositions) {
    const FaultCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "byte order mark at the start of the text at line 1 column 1"},
        {"\xEF\xBB", "expected value at line 1 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[\n1,\n2,\n]", "trailing comma at line 4 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[-1" + std::string(400, '0') + "]", "number out of range at line 1 column 403"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\xC3\"", "invalid UTF-8 in string at line 1 column 3"},
        {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},
        {"{\"\xFF\":1}", "invalid UTF-8 in string at line 1 column 3"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}{}", "trailing characters at line 1 column 3"},
        {"[]\f", "trailing characters at line 1 column 3"},
        {"\xC2\xA0[]", "expected value at line 1 column 1"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"True", "expected value at line 1 column 1"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"// comment\n1", "expected value at line 1 column 1"},
        {nested(128), "recursion limit exceeded at line 1 column 128"},
        {"{\"a\":" + nested(127, "{\"a\":", "}") + "}", "recursion limit exceeded at line 1 column 636"},
    };
    for (const auto& c : cases) {
        auto r = parse_json_strict(c.text);
        // Stops here if the text was accepted, as there would then be no error to read below.
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(StrictReader, AcceptsWhatJsonAllows) {
    // The deepest nesting allowed; one more level is refused in the test above.
    EXPECT_TRUE(parse_json_strict(nested(127)).ok());
    // These four are the only blanks JSON knows; a form feed and a no-break space are among the
    // faults above.
    EXPECT_TRUE(parse_json_strict(" \t\r\n[]\n\t \r\n").ok());
    EXPECT_TRUE(parse_json_strict("{\"a\":[1,{\"b\":null}],\"c\":\"\"}").ok());
    auto r = parse_json_strict("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\\u0000\"");
    ASSERT_TRUE(r.ok()) << r.error();
    // The NUL is added as a character, because inside the literal it would end the expected text
    // early.
    EXPECT_EQ(r->get<std::string>(), std::string("\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80") + '\0');
    // Characters beyond ASCII may stand unescaped, and so may 0x7F, since only bytes below 0x20
    // count as control characters.
    auto raw = parse_json_strict("\"é€😀\x7F\"");
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(raw->get<std::string>(), "é€😀\x7F");
}

// The later value replaces the earlier one completely, even when it is of another kind: the 1
// gives way to an object, and "b" between the two is kept.
TEST(StrictReader, RepeatedKeyKeepsItsLastValue) {
    auto r = parse_json_strict("{\"a\":1,\"b\":[2],\"a\":{\"c\":3}}");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, Json::parse("{\"a\":{\"c\":3},\"b\":[2]}"));
}

TEST(StrictReader, NumbersRememberHowTheyWereWritten) {
    struct Case {
        const char* text;
        Json::value_t type;
    };
    // The limits come in pairs: 18446744073709551615 is the largest unsigned value and one more
    // becomes a float; -9223372036854775808 is the smallest signed value and one less becomes a
    // float.
    const Case cases[] = {
        {"0", Json::value_t::number_unsigned},
        {"5", Json::value_t::number_unsigned},
        {"18446744073709551615", Json::value_t::number_unsigned},
        {"-5", Json::value_t::number_integer},
        {"-9223372036854775808", Json::value_t::number_integer},
        {"5.0", Json::value_t::number_float},
        {"1e2", Json::value_t::number_float},
        {"-0", Json::value_t::number_float},
        {"18446744073709551616", Json::value_t::number_float},
        {"-9223372036854775809", Json::value_t::number_float},
    };
    for (const auto& c : cases) {
        auto r = parse_json_strict(c.text);
        ASSERT_TRUE(r.ok()) << c.text;
        EXPECT_EQ(r->type(), c.type) << c.text;
    }
    EXPECT_EQ(parse_json_strict("18446744073709551615")->get<uint64_t>(), UINT64_MAX);
    EXPECT_EQ(parse_json_strict("-9223372036854775808")->get<int64_t>(), INT64_MIN);
    // The sign bit is tested because -0.0 and 0.0 compare equal.
    EXPECT_TRUE(std::signbit(parse_json_strict("-0")->get<double>()));
    // This is 2 to the power of 64, which a double holds exactly, so exact comparison is sound.
    EXPECT_EQ(parse_json_strict("18446744073709551616")->get<double>(), 18446744073709551616.0);
    EXPECT_EQ(parse_json_strict("0.1")->get<double>(), 0.1);
    // The smallest normal double, which shows that rounding holds at the edge of the range.
    EXPECT_EQ(parse_json_strict("2.2250738585072014e-308")->get<double>(), 2.2250738585072014e-308);
    // A number too small for a double becomes zero and is accepted, unlike 1e400, which is too
    // large and refused. The next line shows that the zero keeps its sign.
    EXPECT_EQ(parse_json_strict("1e-400")->get<double>(), 0.0);
    EXPECT_TRUE(std::signbit(parse_json_strict("-1e-400")->get<double>()));
    // The largest finite double is still within range.
    EXPECT_EQ(parse_json_strict("1.7976931348623157e308")->get<double>(), 1.7976931348623157e308);
}

TEST(StrictReader, LongStringsWithEveryKindOfByte) {
    // Long enough for the block scan, with the special bytes at every offset across two blocks.
    for (size_t offset = 0; offset < 40; ++offset) {
        // Adds the offset to each failure message, since the same checks run for 40 offsets.
        SCOPED_TRACE(offset);
        const std::string x(offset, 'x');
        // The opening quote is column 1 and the filler ends at column offset + 1, so the next byte
        // is at offset + 2.
        const std::string column = std::to_string(offset + 2);  // of the byte after the offset
        // Escapes and multi-byte characters alternate with plain runs, so the reader has to stop
        // and resume at shifting positions. The escaped é near the end must give the same bytes as
        // the raw one.
        std::string body = x + "\\n" + std::string(9, 'y') + "é" + std::string(offset, 'z') + "\\u00e9€";
        auto r = parse_json_strict("\"" + body + "\"");
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->get<std::string>(), x + "\n" + std::string(9, 'y') + "é" + std::string(offset, 'z') + "é€");
        // A multi-byte character at the offset, then one split by the end of the text.
        auto split = parse_json_strict("\"" + x + "€" + std::string(offset, 'y') + "\xE2\x82");
        ASSERT_FALSE(split.ok());
        // The quote, the filler, the three bytes of "€" and the second filler take 1 + offset + 3
        // + offset bytes, so the cut character starts at 2 * offset + 5. It is reported as bad
        // UTF-8 there, not as an end of text.
        EXPECT_EQ(split.error(), "invalid UTF-8 in string at line 1 column " + std::to_string(2 * offset + 5));
        // The later columns allow for the two bytes of "é": after it a backslash stands at offset
        // + 4 and the wrong letter at offset + 5, which is the one reported. In the last case the
        // bracket, the first string and the comma put the bad byte at offset + 8.
        const FaultCase faults[] = {
            {"\"" + x + "\x1F" + std::string(12, 'y') + "\"",
             "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " + column},
            // The first fault of a run is the one reported, whichever kind comes after it.
            {"\"" + x + "\xC3(é\x01\"", "invalid UTF-8 in string at line 1 column " + column},
            {"\"" + x + "\x01\xC3(\"",
             "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " + column},
            {"\"" + x + "\xE2\x82\"", "invalid UTF-8 in string at line 1 column " + column},
            {"\"" + x + "\xED\xA0\x80" + std::string(20, 'y') + "\"",
             "invalid UTF-8 in string at line 1 column " + column},
            {"\"" + x + "\xF4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column " + column},
            {"\"" + x + "é\\q\"", "invalid escape at line 1 column " + std::to_string(offset + 5)},
            {"\"" + x + "é", "EOF while parsing a string at line 1 column " + std::to_string(offset + 3)},
            {"\"" + x + "é\xFF", "invalid UTF-8 in string at line 1 column " + std::to_string(offset + 4)},
            {"[\"" + x + "é\",\"\xFF\"]", "invalid UTF-8 in string at line 1 column " + std::to_string(offset + 8)},
        };
        for (const FaultCase& c : faults) {
            auto bad = parse_json_strict(c.text);
            ASSERT_FALSE(bad.ok()) << c.text;
            EXPECT_EQ(bad.error(), c.error) << c.text;
        }
    }
}
