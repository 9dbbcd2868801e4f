/*
 * Fixes the exact text the JSON writer produces, byte for byte: string escapes, number forms, key
 * order and the indented layout. The round trips then join the writer with parse_json_strict, to
 * show that written text reads back as the same value. The last test covers json_unexpected, which
 * describes a value for fault messages and has escapes of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json.h"

using namespace quillary;

TEST(Writer, EscapesExactlyTheStoredFilesEscapes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Each byte that is not valid UTF-8 becomes one U+FFFD (EF BF BD), so the three bytes of an
    // encoded surrogate, ED A0 80, give three of them. The literals are split after \xFF because
    // the b would otherwise be read as another hex digit.
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"\"\\", "\"\\\"\\\\\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x0b\x1b", "\"\\u000b\\u001b\""},
        {"/ é € 😀 \x7f", "\"/ é € 😀 \x7f\""},
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
        {std::string(20, 'x') + "\n" + std::string(20, 'y'),
         "\"" + std::string(20, 'x') + "\\n" + std::string(20, 'y') + "\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_string(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_EQ(write_json(Json(c.in)), c.out);
    }
}

TEST(Writer, NumberForms) {
    struct Case {
        Json value;
        const char* out;
    };
    // A floating point number keeps a ".0" or an exponent, so it can't be mistaken for an integer
    // when read again. Plain digits are used up to 1e15 and down to 0.00001; 1e16 and 1e-6 switch
    // to an exponent. JSON has no NaN or infinity, so both become null.
    const Case cases[] = {
        {Json(0), "0"},
        {Json(-5), "-5"},
        {Json(INT64_MIN), "-9223372036854775808"},
        {Json(UINT64_MAX), "18446744073709551615"},
        {Json(1.0), "1.0"},
        {Json(0.0), "0.0"},
        {Json(-0.0), "-0.0"},
        {Json(0.1), "0.1"},
        {Json(-2.5), "-2.5"},
        {Json(100.0), "100.0"},
        {Json(123.456), "123.456"},
        {Json(1e15), "1000000000000000.0"},
        {Json(1e16), "1e16"},
        {Json(1.5e16), "1.5e16"},
        {Json(1e20), "1e20"},
        {Json(0.0001), "0.0001"},
        {Json(0.00001), "0.00001"},
        {Json(0.000001), "1e-6"},
        {Json(1.5e-7), "1.5e-7"},
        {Json(5e-324), "5e-324"},
        {Json(1.7976931348623157e308), "1.7976931348623157e308"},
        {Json(std::nan("")), "null"},
        {Json(std::numeric_limits<double>::infinity()), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(write_json(c.value), c.out) << c.out;
}

TEST(Writer, CompactWithKeysInByteOrder) {
    // Keys are added out of order on purpose. Byte order puts capitals before small letters and
    // the two-byte é (C3 A9) after ASCII.
    Json v = Json::object();
    v["b"] = 1;
    v["a"] = Json::array({true, false, nullptr});
    v["\xC3\xA9"] = "x";
    v["Z"] = Json::object();
    v["A"] = Json::array();
    EXPECT_EQ(write_json(v), "{\"A\":[],\"Z\":{},\"a\":[true,false,null],\"b\":1,\"\xC3\xA9\":\"x\"}");
}

TEST(Writer, PrettyFormUsesTwoSpaces) {
    auto v = parse_json_strict("{\"b\":[],\"a\":[1,{\"c\":\"d\"},{}],\"e\":{}}");
    ASSERT_TRUE(v.ok());
    // Empty arrays and objects stay closed on one line, and no line break follows the end.
    EXPECT_EQ(write_json_pretty(*v),
              "{\n  \"a\": [\n    1,\n    {\n      \"c\": \"d\"\n    },\n    {}\n  ],\n  \"b\": [],\n  \"e\": {}\n}");
    EXPECT_EQ(write_json_pretty(Json(1.0)), "1.0");
}

TEST(Writer, RoundTrips) {
    // Canonical texts come back byte for byte; the others come back equal in value.
    const char* canonical[] = {
        "{\"a\":[1,-2,3.5,1e20,0.1,-0.0,true,false,null],\"b\":{\"c\":\"\\u0001\\n\\\"\"}}",
        "[\"/\",\"é\",\"😀\",18446744073709551615,-9223372036854775808,1.0]",
        "[[[[]]],{},\"\"]",
    };
    for (const char* text : canonical) {
        auto v = parse_json_strict(text);
        ASSERT_TRUE(v.ok()) << v.error();
        EXPECT_EQ(write_json(*v), text);
    }
    // These differ from the writer's form in spacing, key order, escapes or number spelling, so
    // only their values can be compared.
    const char* others[] = {
        " { \"b\" : 1 , \"a\" : [ 1e2 , 2.50 , -0 ] } ",
        "\"\\u00e9\\ud83d\\ude00\\/\"",
        "[123456789012345678901234567890, 0.30000000000000004, 1E-7]",
    };
    for (const char* text : others) {
        auto v = parse_json_strict(text);
        ASSERT_TRUE(v.ok()) << v.error();
        auto again = parse_json_strict(write_json(*v));
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(*again, *v) << text;
        // Number equality does not tell -0.0 from 0.0, so the texts are compared too.
        EXPECT_EQ(write_json(*again), write_json(*v));
    }
    // -0 becomes the floating point -0.0, as an integer could not keep the sign.
    EXPECT_EQ(write_json(*parse_json_strict("{\"b\":1,\"a\":[1e2,2.50,-0]}")), "{\"a\":[100.0,2.5,-0.0],\"b\":1}");
}

TEST(Writer, UnexpectedNames) {
    struct Case {
        Json value;
        const char* name;
    };
    const Case cases[] = {
        {Json(nullptr), "null"},
        {Json(true), "boolean `true`"},
        {Json(false), "boolean `false`"},
        {Json(5), "integer `5`"},
        {Json(-5), "integer `-5`"},
        {Json(uint64_t{18446744073709551615u}), "integer `18446744073709551615`"},
        {Json(1.5), "floating point `1.5`"},
        {Json(30.0), "floating point `30.0`"},
        {Json(1e20), "floating point `1e20`"},
        {Json("abc"), "string \"abc\""},
        {Json("a\"b\\c\nd\te'f"), "string \"a\\\"b\\\\c\\nd\\te'f\""},
        {Json(std::string("\x01\x7f\xC2\xA0\xE2\x80\x8B"
                          "é",
                          9)),
         "string \"\\u{1}\\u{7f}\\u{a0}\\u{200b}é\""},
        {Json::array(), "sequence"},
        {Json::object(), "map"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_unexpected(c.value), c.name);
}
