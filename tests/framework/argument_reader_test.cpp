// The table-driven argument reader of the command kit: each kind takes what it should, refuses
// the rest with the invalid-argument text, and the first argument that fails ends the reading.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/command.h"

using namespace quillary;

namespace {

// The static local gives callers one object for the whole run, so the address the case table
// stores in its readers stays valid. The "record kept whole" case shows how the spec shapes what
// is read: an absent age comes out as 0, and x, which the spec does not list, is dropped.
const RecordSpec& person_spec() {
    static const RecordSpec spec{"Person", {{"name", FieldKind::Text, true}, {"age", FieldKind::Int64}}};
    return spec;
}

// Works on the record after it has been read against the spec, which is why it can take the name
// as a string without checking its type first. It builds a new object, so the age is lost:
// {"name":"A"} stays {"name":"A"} here, where the same record without this step gains an age of 0.
Result<Json> name_only(Json read) {
    if (read["name"].get<std::string>().empty()) return fail("a person needs a name");
    return Json{{"name", read["name"]}};
}

}  // namespace

TEST(ArgumentReader, EachKindTakesItsValues) {
    struct Case {
        const char* what;
        ArgReader reader;
        Json args;
        // A row that should fail holds nullptr here as a filler. In a row that should succeed,
        // nullptr is a real expectation: the optional kinds give null for an absent key as well as
        // for an explicit null.
        Json read;           // what is read, when it is
        // An empty text marks a row that must succeed, so a row that expects a failure needs at
        // least the start of its message.
        std::string failed;  // else the start of the failure
    } cases[] = {
        {"text", {"k", ArgKind::Text}, {{"k", "a"}}, "a", ""},
        {"text missing",
         {"k", ArgKind::Text},
         Json::object(),
         nullptr,
         "invalid args `k` for command `c`: command c missing"},
        {"text as number", {"k", ArgKind::Text}, {{"k", 1}}, nullptr, "invalid args `k` for command `c`: invalid type"},
        {"optional text missing", {"k", ArgKind::OptText}, Json::object(), nullptr, ""},
        {"optional text null", {"k", ArgKind::OptText}, {{"k", nullptr}}, nullptr, ""},
        {"optional text as list", {"k", ArgKind::OptText}, {{"k", Json::array()}}, nullptr, "invalid args `k`"},
        {"optional bool", {"k", ArgKind::OptBool}, {{"k", true}}, true, ""},
        {"optional bool as text", {"k", ArgKind::OptBool}, {{"k", "true"}}, nullptr, "invalid args `k`"},
        {"integer", {"k", ArgKind::Integer}, {{"k", -3}}, -3, ""},
        {"integer with a fraction", {"k", ArgKind::Integer}, {{"k", 1.5}}, nullptr, "invalid args `k`"},
        {"any null", {"k", ArgKind::Any}, {{"k", nullptr}}, nullptr, ""},
        {"any missing",
         {"k", ArgKind::Any},
         Json::object(),
         nullptr,
         "invalid args `k` for command `c`: command c missing"},
        {"record kept whole",
         {"k", ArgKind::Record, &person_spec()},
         {{"k", {{"name", "A"}, {"x", 1}}}},
         {{"name", "A"}, {"age", 0}},
         ""},
        {"record not one", {"k", ArgKind::Record, &person_spec()}, {{"k", 5}}, nullptr, "invalid args `k`"},
        {"record turned",
         {"k", ArgKind::Record, &person_spec(), name_only},
         {{"k", {{"name", "A"}}}},
         {{"name", "A"}},
         ""},
        // The turn's own failure is the answer as it is, not an invalid-argument text.
        {"record turn refuses",
         {"k", ArgKind::Record, &person_spec(), name_only},
         {{"k", {{"name", ""}}}},
         nullptr,
         "a person needs a name"},
    };
    for (const Case& c : cases) {
        // The command is named c and the key k throughout, which is where both names in the
        // expected texts come from.
        auto read = read_argument(Args("c", c.args), c.reader);
        if (c.failed.empty()) {
            // The fatal form matters: it leaves the test before the next line can dereference a
            // failed result. It also means the rows after a broken one are not run.
            ASSERT_TRUE(read.ok()) << c.what << ": " << read.error();
            EXPECT_EQ(*read, c.read) << c.what;
        } else {
            ASSERT_FALSE(read.ok()) << c.what;
            // Comparing the start lets a row give as little as "invalid args `k`" where the rest
            // of the message is not at issue.
            EXPECT_TRUE(read.error().starts_with(c.failed)) << c.what << ": " << read.error();
        }
    }
}

TEST(ArgumentReader, ReadsInOrderAndStopsAtTheFirstFailure) {
    const std::vector<ArgReader> readers = {{"a", ArgKind::Text}, {"b", ArgKind::Integer}, {"c", ArgKind::OptText}};
    // The key extra has no reader and is left out of the result without an error, while the absent
    // optional c still appears, as null. The result thus has one member for each reader.
    auto read = read_arguments(Args("cmd", {{"a", "x"}, {"b", 2}, {"extra", 1}}), readers);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, Json({{"a", "x"}, {"b", 2}, {"c", nullptr}}));

    // Both arguments have the wrong type, but the error names a, the first in the readers' order.
    auto both_bad = read_arguments(Args("cmd", {{"a", 1}, {"b", "y"}}), readers);
    ASSERT_FALSE(both_bad.ok());
    EXPECT_TRUE(both_bad.error().starts_with("invalid args `a` for command `cmd`")) << both_bad.error();
    // With no readers there is nothing to fail, so the reading succeeds even on empty arguments.
    EXPECT_TRUE(read_arguments(Args("cmd", Json::object()), {}).ok());
}
