// Reading and writing extraction records: lenient about missing fields and shape, strict about
// the kind of every value.

#include <gtest/gtest.h>

#include "service/extraction.h"

using namespace quillary;

namespace {

// Tables of JSON texts are turned into extraction records, and the outcome is compared as text: an
// accepted input through what extraction_to_json writes, a refused one through its error message,
// and the request form through extraction_to_value and write_json. Inputs pass through parse
// first, which takes the strict parser's value without checking for failure, so a row must hold
// well-formed JSON. The refusals tested are therefore those of the record reader, not of the
// parser. The tests share no state and can run in any order.
Json parse(const char* text) { return parse_json_strict(text).value(); }

TEST(Extraction, ReadsAndWritesTheFullForm) {
    struct Case {
        const char* name;
        const char* input;
        const char* written;  // extraction_to_json of what was read
    };
    // Positional arrays fill fields in the order in which they are written out: ["A","B"] gives
    // name "A" and role "B", and the four fields left over become "". The same holds one level up,
    // where an outer array supplies contacts, tasks and deal signals in that order.
    const Case cases[] = {
        {"empty object", "{}", R"({"contacts":[],"tasks":[],"deal_signals":[]})"},
        {"empty array", "[]", R"({"contacts":[],"tasks":[],"deal_signals":[]})"},
        {"none of the names", R"({"error":"x"})", R"({"contacts":[],"tasks":[],"deal_signals":[]})"},
        {"case differs", R"({"Contacts":[{"name":"A"}]})", R"({"contacts":[],"tasks":[],"deal_signals":[]})"},
        {"contact with a name only", R"({"contacts":[{"name":"A"}]})",
         R"({"contacts":[{"name":"A","role":"","company":"","email":"","phone":"","context":""}],"tasks":[],"deal_signals":[]})"},
        {"unknown keys dropped", R"({"id":1,"tasks":[{"title":"T","confidence":0.9,"id":"x"}]})",
         R"({"contacts":[],"tasks":[{"title":"T","owner":"","due":""}],"deal_signals":[]})"},
        {"positional contact of two", R"({"contacts":[["A","B"]]})",
         R"({"contacts":[{"name":"A","role":"B","company":"","email":"","phone":"","context":""}],"tasks":[],"deal_signals":[]})"},
        {"positional everything",
         R"([[["n","r","c","e","p","x"]],[["t","o","d"]],[{"value":"£4k","summary":"s","stage":"g"}]])",
         R"({"contacts":[{"name":"n","role":"r","company":"c","email":"e","phone":"p","context":"x"}],"tasks":[{"title":"t","owner":"o","due":"d"}],"deal_signals":[{"summary":"s","value":"£4k","stage":"g"}]})"},
        {"order and duplicates kept", R"({"tasks":[{"title":"b"},{"title":"a"},{"title":"b"}]})",
         R"({"contacts":[],"tasks":[{"title":"b","owner":"","due":""},{"title":"a","owner":"","due":""},{"title":"b","owner":"","due":""}],"deal_signals":[]})"},
    };
    for (const auto& c : cases) {
        auto r = extraction_from_value(parse(c.input));
        // An assertion, not an expectation, because the next line dereferences the result. It ends
        // the whole test, so rows after a failing one are not tried.
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(extraction_to_json(*r), c.written) << c.name;
        // What was written reads back to the same record.
        auto again = extraction_from_value(parse(extraction_to_json(*r).c_str()));
        ASSERT_TRUE(again.ok()) << c.name;
        // The second pass is held to the same text, so writing must be stable: a dropped key stays
        // dropped, and a field filled with "" is accepted when read back.
        EXPECT_EQ(extraction_to_json(*again), c.written) << c.name;
    }
}

TEST(Extraction, RefusesWrongKindsAndLengths) {
    struct Case {
        const char* name;
        const char* input;
        const char* error;
    };
    // The type named in the message tells how deep the reader had got: the whole value, a list,
    // one record of a list, or a field. Arrays may be short but not long, so a fourth list or a
    // seventh contact field is refused with the actual length.
    const Case cases[] = {
        {"string", R"("hello")", R"(invalid type: string "hello", expected struct Extraction)"},
        {"null", "null", "invalid type: null, expected struct Extraction"},
        {"number", "5", "invalid type: integer `5`, expected struct Extraction"},
        {"contacts null", R"({"contacts":null})", "invalid type: null, expected a sequence"},
        {"contact not a record", R"({"contacts":[true]})",
         "invalid type: boolean `true`, expected struct ExtractedContact"},
        {"task a string", R"({"tasks":["x"]})", R"(invalid type: string "x", expected struct ExtractedTask)"},
        {"deal signal null", R"({"deal_signals":[null]})", "invalid type: null, expected struct DealSignal"},
        {"phone a number", R"({"contacts":[{"phone":5551234}]})", "invalid type: integer `5551234`, expected a string"},
        {"due null", R"({"tasks":[{"due":null}]})", "invalid type: null, expected a string"},
        {"value a number", R"({"deal_signals":[{"value":4000}]})", "invalid type: integer `4000`, expected a string"},
        {"four lists", "[[],[],[],[]]", "invalid length 4, expected fewer elements in array"},
        {"contact of seven", R"({"contacts":[["1","2","3","4","5","6","7"]]})",
         "invalid length 7, expected fewer elements in array"},
        // Members are examined in byte order, so "contacts" is reported before "tasks".
        {"first wrong in byte order", R"({"tasks":5,"contacts":null})", "invalid type: null, expected a sequence"},
    };
    for (const auto& c : cases) {
        auto r = extraction_from_value(parse(c.input));
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    // The same amount as a string reads.
    EXPECT_TRUE(extraction_from_value(parse(R"({"deal_signals":[{"value":"4000"}]})")).ok());
}

// Unlike extraction_to_json, which starts a contact with its name, this form sorts the keys at
// each level, so "company" comes first and "deal_signals" precedes "tasks". The input mixes a
// keyed contact, a positional task and an empty deal signal to show that all three end up
// complete.
TEST(Extraction, ValueForRequestBodiesWritesKeysInByteOrder) {
    auto r = extraction_from_value(parse(R"({"contacts":[{"name":"A"}],"tasks":[["T"]],"deal_signals":[{}]})"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(write_json(extraction_to_value(*r)),
              R"({"contacts":[{"company":"","context":"","email":"","name":"A","phone":"","role":""}],)"
              R"("deal_signals":[{"stage":"","summary":"","value":""}],"tasks":[{"due":"","owner":"","title":"T"}]})");
}

}  // namespace
