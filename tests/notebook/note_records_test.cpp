#include <gtest/gtest.h>

#include "notebook/note_records.h"
#include "notebook_fixture.h"

namespace quillary::test {
namespace {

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
        EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
        EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
    }
}

TEST(NoteFileWriting, AllNineKeysInOrder) {
    NoteFile n;
    n.id = "n";
    n.title = "T\u00e9/\"q\"\n";
    n.blocks = Json::parse(R"([{"b":1,"a":"x"}])");
    EXPECT_EQ(
        note_json(n),
        "{\"id\":\"n\",\"title\":\"T\u00e9/\\\"q\\\"\\n\",\"created\":0,\"updated\":0,"
        "\"blocks\":[{\"a\":\"x\",\"b\":1}],\"space\":null,\"entities\":[],\"custom_title\":false,\"expires\":0}");
    n.space = "sp-1";
    n.entities = {"Ann", ""};
    n.custom_title = true;
    n.expires = -5;
    n.created = -1;
    auto back = parse_note_file(note_json(n));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(note_json(*back), note_json(n));
}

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

TEST_F(SpacesFileTest, LoadAndSaveInTheAccountFolder) {
    EXPECT_TRUE(load_spaces().empty());
    put(account_dir() / "spaces.json", "[{\"id\":\"sp-1\",\"name\":\"W\"},5]");
    EXPECT_TRUE(load_spaces().empty());
    save_spaces({{"sp-2", "Home"}});
    EXPECT_EQ(get(account_dir() / "spaces.json"), "[{\"id\":\"sp-2\",\"name\":\"Home\"}]");
    EXPECT_EQ(load_spaces(), (std::vector<Space>{{"sp-2", "Home"}}));
    put(account_dir() / "spaces.json", "[{\"id\":\"sp-\xff\",\"name\":\"W\"}]");
    EXPECT_TRUE(load_spaces().empty());
}

}  // namespace
}  // namespace quillary::test
