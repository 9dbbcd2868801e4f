/*
 * Checks how note files and the list of spaces are read and written, down to the error texts. Most
 * cases are texts handed straight to the parsers; the last test goes through the account folder on
 * disk. A note can be read by a fast tree reader or by a strict one, and a process-wide switch
 * turns the fast one off so that both can be run on the same text and compared.
 */
#include <gtest/gtest.h>

#include "notebook/note_records.h"
#include "notebook_fixture.h"

namespace quillary::test {
namespace {

// Only id and blocks are required, and blank characters after the record are allowed. The other
// fields take their defaults.
TEST(NoteFileReading, DefaultsAndFailures) {
    auto minimal = parse_note_file("{\"id\":\"n\",\"blocks\":[]}\n  \r\n");
    ASSERT_TRUE(minimal.ok()) << minimal.error();
    EXPECT_EQ(minimal->title, "");
    EXPECT_EQ(minimal->created, 0);
    EXPECT_EQ(minimal->updated, 0);
    EXPECT_EQ(minimal->blocks, Json::array());
    EXPECT_FALSE(minimal->space.has_value());
    EXPECT_TRUE(minimal->entities.empty());
    EXPECT_FALSE(minimal->custom_title);
    EXPECT_EQ(minimal->expires, 0);

    // blocks takes any value, even null, and unknown keys are skipped. A record may also be an
    // array in field order: five elements reach blocks and the rest default, while four stop short
    // of it and fail.
    struct Case {
        const char* text;
        const char* error_start;  // nullptr: reads
    } cases[] = {
        {"{\"id\":\"n\",\"blocks\":null,\"space\":null,\"other\":{\"x\":[1]}}", nullptr},
        {"[\"n\",\"t\",1,2,[]]", nullptr},
        {"{\"id\":\"n\"}", "missing field `blocks`"},
        {"{\"blocks\":[]}", "missing field `id`"},
        {"{\"id\":\"n\",\"blocks\":[],\"entities\":null}", "invalid type: null, expected a sequence"},
        {"{\"id\":\"n\",\"blocks\":[]} {}", "trailing characters"},
        {"{\"id\":\"n\",\"title\":\"a\",\"title\":\"b\",\"blocks\":[]}", "duplicate field `title`"},
        {"{\"id\":\"n\",\"blocks\":[],\"created\":1.5}", "invalid type"},
        {"{\"id\":\"n\",\"blocks\":[],\"created\":\"1\"}", "invalid type"},
        {"[\"n\",\"t\",1,2]", "invalid length 4, expected struct NoteFile with 9 elements"},
        {"[]", "invalid length 0, expected struct NoteFile with 9 elements"},
        {"\"n\"", "invalid type: string \"n\", expected struct NoteFile"},
    };
    for (const Case& c : cases) {
        auto r = parse_note_file(c.text);
        if (!c.error_start) {
            EXPECT_TRUE(r.ok()) << c.text << ": " << r.error();
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.text;
        // rfind from position 0 tests the start alone, as the position that follows differs from
        // case to case.
        EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
        EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
    }
}

// The fast reading of a note file (simdjson's tree) answers what the strict reader answers, or
// leaves the file to it: the same summary and plain text, or the same failure text.
TEST(NoteFileReading, FastAndStrictReadingsAgree) {
    // rest is pasted in right after the blocks, so it has to bring its own leading comma.
    auto note = [](const std::string& blocks, const std::string& rest = "") {
        return "{\"id\":\"n\",\"title\":\"T\",\"created\":1,\"updated\":2,\"blocks\":" + blocks + rest + "}";
    };
    auto nested = [](int levels) {
        return std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']');
    };
    const std::string block =
        R"({"children":[{"content":[{"text":"kid"}]}],"content":[{"text":"own"}],"text":"first"})";
    // Chosen where two readers could part: key order and repeats, escapes and lone surrogates, -0,
    // numbers at and just past the 64-bit limits, depths of 125 to 127, and text before or after
    // the record. Only agreement is checked, not which of them read.
    const std::vector<std::string> cases = {
        note("[" + block + "," + block + "]", R"(,"space":"s","entities":["A","B"],"custom_title":true,"expires":5)"),
        note(R"([{"text":"b","styles":{"text":"a"},"a":[{"text":"c"}]}])"),  // keys out of order
        note(R"([{"text":"a","text":"b"}])"),                                // a repeated key
        note(R"([{"text":{"text":"inner"},"type":"x"},{"text":5},{"text":null}])"),
        note(R"([{"text":"q\"\\\/\b\f\n\r\t \u00e9 \u20AC \ud83d\ude00 \u0000"}])"),
        note(R"([{"\u0074ext":"escaped key"},{"z":{"text":"z"},"\u00e9":{"text":"e"}}])"),
        note(R"([{"text":"\ud800"}])"),
        note(R"([{"text":"\udc00"}])"),
        note(R"([{"text":"\ud800\u0041"}])"),
        note(R"([{"text":"\x"}])"),
        note("[{\"text\":\"a\x01\"}]"),
        note(R"([-0, 1e-400, 123456789012345678901234567890, 1.5e3])"),
        note("[1e400]"),
        note("[]", R"(,"expires":-0)"),
        note("[]", ",\"expires\": \n -0"),
        note("[]", R"(,"expires":0,"other":"a:-0")"),
        note("[]", R"(,"created":1.0)"),
        note("[]", R"(,"created":9223372036854775808)"),
        note("[]", R"(,"created":-9223372036854775808)"),
        note("[]", R"(,"created":18446744073709551616)"),
        note("[]", R"(,"title":"again")"),
        note("[]", R"(,"space":7)"),
        note("[]", R"(,"entities":["a",1])"),
        note("[]", ",\"other\":" + nested(200)),
        note(nested(125)),
        note(nested(126)),
        note(nested(127)),
        note("[1,]"),
        note("[]") + " x",
        note("[]") + "\n\t\r ",
        "\xEF\xBB\xBF" + note("[]"),
        R"({"id":"n"})",
        R"({"blocks":[]})",
        R"(["n","t",1,2,[{"text":"positional"}],null,[],false,0])",
        "",
    };
    for (const std::string& text : cases) {
        // Both start with the same words, so a reader that clears the text and one that adds to it
        // would differ.
        std::string fast_text = "kept ", strict_text = "kept ";
        auto fast = parse_note_summary(text, &fast_text);
        // Asking for the summary without the text is compared on its own, since the reader then
        // has less to collect.
        auto fast_listed = parse_note_summary(text);
        set_record_tree_reading_for_tests(false);
        auto strict = parse_note_summary(text, &strict_text);
        auto strict_listed = parse_note_summary(text);
        // Switched back before the first assertion, because a failed ASSERT leaves the test at
        // once and later tests would run with the strict reader.
        set_record_tree_reading_for_tests(true);
        ASSERT_EQ(fast.ok(), strict.ok()) << text;
        ASSERT_EQ(fast_listed.ok(), strict_listed.ok()) << text;
        if (strict.ok()) {
            EXPECT_EQ(*fast, *strict) << text;
            EXPECT_EQ(*fast_listed, *strict_listed) << text;
            EXPECT_EQ(fast_text, strict_text) << text;
        } else {
            // On failure the error texts must match exactly, position included. The collected text
            // is not compared then.
            EXPECT_EQ(fast.error(), strict.error()) << text;
            EXPECT_EQ(fast_listed.error(), strict_listed.error()) << text;
        }
    }
}

TEST(NoteFileWriting, AllNineKeysInOrder) {
    NoteFile n;
    n.id = "n";
    n.title = "T\u00e9/\"q\"\n";
    // b is given before a, and comes out after it: keys inside blocks are sorted, while the
    // record's own keep their fixed order. Slashes and characters outside ASCII are written
    // unescaped.
    n.blocks = Json::parse(R"([{"b":1,"a":"x"}])");
    EXPECT_EQ(
        note_json(n),
        "{\"id\":\"n\",\"title\":\"T\u00e9/\\\"q\\\"\\n\",\"created\":0,\"updated\":0,"
        "\"blocks\":[{\"a\":\"x\",\"b\":1}],\"space\":null,\"entities\":[],\"custom_title\":false,\"expires\":0}");
    n.space = "sp-1";
    n.entities = {"Ann", ""};
    n.custom_title = true;
    // Negative numbers pass through reading and writing as they are; renewing or repairing them is
    // left to save_note.
    n.expires = -5;
    n.created = -1;
    auto back = parse_note_file(note_json(n));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(note_json(*back), note_json(n));
}

// Nested keys are taken in sorted order, so children come before content and "World" before
// "Hello". An object's own text still goes first: "a" precedes "b" although the key b sorts before
// text. Each piece is followed by a blank, and a text that is no string adds nothing.
TEST(NoteText, ChildrenBeforeContentAndOwnTextFirst) {
    struct Case {
        const char* blocks;
        const char* text;
    } cases[] = {
        {R"([{"type":"paragraph","content":[{"type":"text","text":"Hello"}],
             "children":[{"content":[{"text":"World"}]}]}])",
         "World Hello "},
        {R"({"text":"a","b":{"text":"b"}})", "a b "},
        {R"("top")", ""},
        {R"([{"href":"x","props":{"title":"no"},"text":5}])", ""},
        {R"([])", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(note_text(Json::parse(c.blocks)), c.text) << c.blocks;
}

// A space may be an object with its keys in any order or an array of id and name. One bad element
// fails the whole list, so no half-read list is returned.
TEST(SpacesReading, OneBadElementSpoilsTheList) {
    auto good = parse_spaces("[{\"name\":\"Work\",\"id\":\"sp-1\"},[\"sp-2\",\"Home\"]]");
    ASSERT_TRUE(good.ok()) << good.error();
    EXPECT_EQ(*good, (std::vector<Space>{{"sp-1", "Work"}, {"sp-2", "Home"}}));
    EXPECT_FALSE(parse_spaces("[{\"id\":\"sp-1\",\"name\":\"W\"},5]").ok());
    EXPECT_FALSE(parse_spaces("[{\"id\":\"sp-1\"}]").ok());
    EXPECT_FALSE(parse_spaces("{}").ok());
    EXPECT_EQ(spaces_json({{"sp-1", "W"}}), "[{\"id\":\"sp-1\",\"name\":\"W\"}]");
}

using SpacesFileTest = NotebookTest;

// load_spaces reports no failure: a missing file, a bad element and a byte that is not UTF-8 each
// give an empty list.
TEST_F(SpacesFileTest, LoadAndSaveInTheAccountFolder) {
    EXPECT_TRUE(load_spaces().empty());
    put(account_dir() / "spaces.json", "[{\"id\":\"sp-1\",\"name\":\"W\"},5]");
    EXPECT_TRUE(load_spaces().empty());
    // Saving replaces the unreadable file whole; nothing of sp-1 is carried over.
    save_spaces({{"sp-2", "Home"}});
    EXPECT_EQ(get(account_dir() / "spaces.json"), "[{\"id\":\"sp-2\",\"name\":\"Home\"}]");
    EXPECT_EQ(load_spaces(), (std::vector<Space>{{"sp-2", "Home"}}));
    put(account_dir() / "spaces.json", "[{\"id\":\"sp-\xff\",\"name\":\"W\"}]");
    EXPECT_TRUE(load_spaces().empty());
}

}  // namespace
}  // namespace quillary::test
