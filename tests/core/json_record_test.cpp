/*
 * Checks how JSON is read into records and written back, where a RecordSpec table gives the field
 * names, kinds, required flags and order. The tables at the top are shared by the tests. Texts and
 * already parsed values go through the read functions, and good results go back through a writer,
 * so one string comparison covers names, order and defaults. Faults are compared as whole
 * messages, so a change of wording or of a counted column fails a test just as a wrong verdict
 * does.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"

using namespace quillary;

namespace {

// The order of the fields is part of the format: a record may also come as an array matched by
// position, and output follows this order. The flag true marks a required field. Because `blocks`
// is required and stands fifth, an array needs at least five elements, while the four fields after
// it may be left off.
const RecordSpec kNoteFile{"NoteFile",
                           {
                               {"id", FieldKind::Text, true},
                               {"title", FieldKind::Text},
                               {"created", FieldKind::Int64},
                               {"updated", FieldKind::Int64},
                               {"blocks", FieldKind::Any, true},
                               {"space", FieldKind::OptText},
                               {"entities", FieldKind::TextList},
                               {"custom_title", FieldKind::Bool},
                               {"expires", FieldKind::Int64},
                           }};

// Both fields are required when reading. The writer does not insist on them, which the last test
// relies on.
const RecordSpec kSpace{"Space", {{"id", FieldKind::Text, true}, {"name", FieldKind::Text, true}}};

// No field is required, so even an empty object reads as an Org. It has to be declared before
// kAccount, which keeps its address.
const RecordSpec kOrg{
    "Org", {{"id", FieldKind::Text}, {"name", FieldKind::Text}, {"slug", FieldKind::Text}, {"role", FieldKind::Text}}};
const RecordSpec kAccount{"Account",
                          {{"email", FieldKind::Text},
                           {"token", FieldKind::Text},
                           {"org_id", FieldKind::Text},
                           {"orgs", FieldKind::RecordList, false, nullptr, &kOrg}}};
// `token`, `org_id` and `email` exist here and in kAccount too, so the tests can show that
// duplicates are counted per object and that values don't leak between the levels.
const RecordSpec kAuthState{"AuthState",
                            {{"api_base", FieldKind::Text},
                             {"active_email", FieldKind::Text},
                             {"accounts", FieldKind::RecordList, false, nullptr, &kAccount},
                             {"demo", FieldKind::Bool},
                             {"token", FieldKind::Text},
                             {"org_id", FieldKind::Text},
                             {"email", FieldKind::Text}}};

// Fault messages use the quoted name, not the name of the constant: a bad task below is reported
// as "expected struct ExtractedTask".
const RecordSpec kContact{"ExtractedContact",
                          {{"name", FieldKind::Text},
                           {"role", FieldKind::Text},
                           {"company", FieldKind::Text},
                           {"email", FieldKind::Text},
                           {"phone", FieldKind::Text},
                           {"context", FieldKind::Text}}};
const RecordSpec kTask{"ExtractedTask",
                       {{"title", FieldKind::Text}, {"owner", FieldKind::Text}, {"due", FieldKind::Text}}};
const RecordSpec kDeal{"DealSignal",
                       {{"summary", FieldKind::Text}, {"value", FieldKind::Text}, {"stage", FieldKind::Text}}};
// Three lists of records and nothing required, so an object with none of these keys reads as three
// empty lists.
const RecordSpec kExtraction{"Extraction",
                             {{"contacts", FieldKind::RecordList, false, nullptr, &kContact},
                              {"tasks", FieldKind::RecordList, false, nullptr, &kTask},
                              {"deal_signals", FieldKind::RecordList, false, nullptr, &kDeal}}};

// Holds std::string rather than a pointer because some texts are put together at run time with
// deep().
struct RecordFaultCase {
    std::string text;
    std::string error;
};

// The assertion leaves only this helper: a text that unexpectedly reads without a fault ends its
// list of cases, since there is no error to compare, but not the calling test. The text is printed
// with a failure to tell the cases apart.
void expect_faults(const RecordSpec& spec, std::initializer_list<RecordFaultCase> cases) {
    for (const auto& c : cases) {
        auto r = read_record(c.text, spec);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

// Arrays nested `levels` deep with the innermost one empty: deep(2) is "[[]]".
std::string deep(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace

// A field that is absent and not required gets the default of its kind: empty text, 0, false, an
// empty list, or null for OptText. The result therefore has all the members of its table.
TEST(RecordFromText, DefaultsFillEveryField) {
    auto r = read_record("{\"id\":\"n1\",\"blocks\":[]}", kNoteFile);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(write_record(*r, kNoteFile),
              "{\"id\":\"n1\",\"title\":\"\",\"created\":0,\"updated\":0,\"blocks\":[],\"space\":null,"
              "\"entities\":[],\"custom_title\":false,\"expires\":0}");
    // The default has to be an integer in the value itself, not a floating point zero, which would
    // be written as 0.0.
    EXPECT_TRUE((*r)["created"].is_number_integer());

    auto auth = read_record("{}", kAuthState);
    ASSERT_TRUE(auth.ok());
    EXPECT_EQ(write_record(*auth, kAuthState),
              "{\"api_base\":\"\",\"active_email\":\"\",\"accounts\":[],\"demo\":false,\"token\":\"\",\"org_id\":\"\","
              "\"email\":\"\"}");
    // With no required field an empty array is a complete record too, and gives the same value as
    // an empty object.
    EXPECT_EQ(*read_record("[]", kAuthState), *auth);
    // White space is accepted on both sides of the record, line breaks included.
    EXPECT_EQ(*read_record(" \r\n\t{}\n\n  ", kAuthState), *auth);
}

TEST(RecordFromText, AnyOrderUnknownKeysSkippedAndPositionalForm) {
    auto r = read_record(
        "{\"expires\":-5,\"blocks\":null,\"Title\":1,\"extra\":{\"deep\":[1,2.5,{\"x\":null}],\"s\":\"\\u00e9\"},"
        "\"id\":\"n\\u0031\",\"space\":\"sp-1\",\"entities\":[\"Ann\",\"Bo\"],\"custom_title\":true,"
        "\"title\":\"T\",\"created\":9223372036854775807}",
        kNoteFile);
    ASSERT_TRUE(r.ok()) << r.error();
    // The fields come out in the table's order, not in that of the text, and the unknown keys are
    // gone.
    EXPECT_EQ(write_record(*r, kNoteFile),
              "{\"id\":\"n1\",\"title\":\"T\",\"created\":9223372036854775807,\"updated\":0,\"blocks\":null,"
              "\"space\":\"sp-1\",\"entities\":[\"Ann\",\"Bo\"],\"custom_title\":true,\"expires\":-5}");

    // Five elements reach just as far as `blocks`, the last required field, and the other four
    // take their defaults. Inside the kept value the table has no say: its keys b, a come out as
    // a, b.
    auto positional = read_record("[\"n1\",\"T\",1,2,{\"b\":1,\"a\":2}]", kNoteFile);
    ASSERT_TRUE(positional.ok()) << positional.error();
    EXPECT_EQ(write_record(*positional, kNoteFile),
              "{\"id\":\"n1\",\"title\":\"T\",\"created\":1,\"updated\":2,\"blocks\":{\"a\":2,\"b\":1},\"space\":null,"
              "\"entities\":[],\"custom_title\":false,\"expires\":0}");

    // Skipped values may nest to any depth; kept ones stop at the limit.
    EXPECT_TRUE(read_record("{\"x\":" + deep(5000) + ",\"id\":\"a\",\"blocks\":" + deep(126) + "}", kNoteFile).ok());
}

// Columns count from 1 and start again on each line. A wrong scalar is reported at its last
// character: 30.0 fills columns 33 to 36 and gives 36. A wrong array or object is reported just
// before its opening bracket, so [1] starting at column 33 gives 32. A duplicate is reported at
// the closing quote of the second key, a missing field at the closing brace.
TEST(RecordFromText, FaultsWithPositions) {
    // The array of two elements is reported as length 4: title, created and updated can be
    // defaulted, so reading stops at `blocks`, with index 4. Numbers are named by value, so 1e2
    // appears as 100.0. Values of unknown keys are skipped but must still be valid JSON, as the
    // `extra` cases show. The record's own brace counts towards the nesting limit: 126 arrays
    // inside it make 127 levels and are read, while the 127th bracket, at column 146, is refused.
    expect_faults(
        kNoteFile,
        {
            {"", "EOF while parsing a value at line 1 column 0"},
            {"\xEF\xBB\xBF{\"id\":\"a\",\"blocks\":[]}", "byte order mark at the start of the text at line 1 column 1"},
            {"{\"id\":\"n1\"}", "missing field `blocks` at line 1 column 11"},
            {"{\"blocks\":[]}", "missing field `id` at line 1 column 13"},
            {"{\"blocks\":[] \n }", "missing field `id` at line 2 column 2"},
            {"{\"id\":\"a\",\"title\":\"x\",\"title\":\"y\",\"blocks\":[]}",
             "duplicate field `title` at line 1 column 29"},
            {"{\n  \"id\": \"a\",\n  \"blocks\": [],\n  \"id\": \"b\"\n}", "duplicate field `id` at line 4 column 6"},
            {"{\"id\":\"a\",\"blocks\":[],\"entities\":null}",
             "invalid type: null, expected a sequence at line 1 column 37"},
            {"{\"id\":\"a\",\"blocks\":[],\"entities\":[\"a\",1]}",
             "invalid type: integer `1`, expected a string at line 1 column 39"},
            {"{\"id\":\"a\",\"blocks\":[],\"created\":30.0}",
             "invalid type: floating point `30.0`, expected i64 at line 1 column 36"},
            {"{\"id\":\"a\",\"blocks\":[],\"created\":1e2}",
             "invalid type: floating point `100.0`, expected i64 at line 1 column 35"},
            {"{\"id\":\"a\",\"blocks\":[],\"created\":\"30\"}",
             "invalid type: string \"30\", expected i64 at line 1 column 36"},
            {"{\"id\":\"a\",\"blocks\":[],\"created\":9223372036854775808}",
             "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 51"},
            {"{\"id\":\"a\",\"blocks\":[],\"created\":[1]}",
             "invalid type: sequence, expected i64 at line 1 column 32"},
            {"{\"id\":\"a\",\"blocks\":[],\"space\":5}",
             "invalid type: integer `5`, expected a string at line 1 column 31"},
            {"{\"id\":null,\"blocks\":[]}", "invalid type: null, expected a string at line 1 column 10"},
            {"{\"id\":\"a\",\"blocks\":[],\"custom_title\":\"yes\"}",
             "invalid type: string \"yes\", expected a boolean at line 1 column 42"},
            {"5", "invalid type: integer `5`, expected struct NoteFile at line 1 column 1"},
            {"\"x\"", "invalid type: string \"x\", expected struct NoteFile at line 1 column 3"},
            {"null", "invalid type: null, expected struct NoteFile at line 1 column 4"},
            {"[]", "invalid length 0, expected struct NoteFile with 9 elements at line 1 column 2"},
            {"[\"a\",\"t\"]", "invalid length 4, expected struct NoteFile with 9 elements at line 1 column 9"},
            {"[\"a\",\"t\",1,2,[],null,[],false,0,1]", "trailing characters at line 1 column 33"},
            {"[\"a\",\"t\",1,2,[],null,[],false,0,]", "trailing comma at line 1 column 33"},
            {"{\"id\":\"a\",\"blocks\":[]}\n{}", "trailing characters at line 2 column 1"},
            {"{\"id\":\"a\",\"blocks\":[],}", "trailing comma at line 1 column 23"},
            {"{\"id\":\"a\",\"blocks\":[],\"extra\":[1,]}", "trailing comma at line 1 column 34"},
            {"{\"id\":\"a\",\"blocks\":[],\"extra\":{\"k\":1,}}", "trailing comma at line 1 column 38"},
            {"{\"id\":\"a\",\"blocks\":[],\"extra\":[1 2]}", "expected `,` or `]` at line 1 column 34"},
            {"{\"id\":\"a\",\"blocks\":[],\"extra\":{\"k\" 1}}", "expected `:` at line 1 column 36"},
            {"{\"id\":\"a\",\"blocks\":[],\"extra\":\"\\uDC00\"}",
             "lone leading surrogate in hex escape at line 1 column 37"},
            {"{\"id\":\"a\",\"blocks\":[],\"extra\":[[[", "EOF while parsing a list at line 1 column 33"},
            {"{\"id\":\"a\",\"blocks\":" + deep(127) + "}", "recursion limit exceeded at line 1 column 146"},
            {"{\"id\":\"a\"", "EOF while parsing an object at line 1 column 9"},
            {"{\"id\":", "EOF while parsing a value at line 1 column 6"},
        });
}

TEST(RecordFromText, NestedRecordsAndLists) {
    // Objects and arrays may be mixed within one list and at both levels. The second account has
    // three elements, so its `orgs` falls back to an empty list. `Email` differs in case from
    // `email` and is skipped.
    auto r = read_record("{\"accounts\":[{\"email\":\"a@x\",\"orgs\":[[\"o1\",\"Org\",\"org\",\"admin\"],{\"role\":"
                         "\"r\",\"id\":\"o2\"}]},"
                         "[\"b@x\",\"t\",\"o\"]],\"demo\":true,\"Email\":\"ignored\"}",
                         kAuthState);
    ASSERT_TRUE(r.ok()) << r.error();
    // Records are written as objects even where they were read from arrays, and the outer `email`
    // stays empty although the accounts have theirs.
    EXPECT_EQ(
        write_record(*r, kAuthState),
        "{\"api_base\":\"\",\"active_email\":\"\",\"accounts\":[{\"email\":\"a@x\",\"token\":\"\",\"org_id\":\"\","
        "\"orgs\":[{\"id\":\"o1\",\"name\":\"Org\",\"slug\":\"org\",\"role\":\"admin\"},{\"id\":\"o2\",\"name\":\"\","
        "\"slug\":\"\",\"role\":\"r\"}]},{\"email\":\"b@x\",\"token\":\"t\",\"org_id\":\"o\",\"orgs\":[]}],"
        "\"demo\":true,\"token\":\"\",\"org_id\":\"\",\"email\":\"\"}");
    // The same name in two objects is no duplicate.
    EXPECT_TRUE(read_record("{\"email\":\"a\",\"accounts\":[{\"email\":\"b\"},{\"email\":\"c\"}]}", kAuthState).ok());
    // An unknown name twice is skipped twice.
    EXPECT_TRUE(read_record("{\"x\":1,\"x\":2}", kAuthState).ok());

    // Faults inside a list name the inner record, as in "expected struct Org", but their columns
    // still count from the start of the line, not of the inner record. Null does not stand for an
    // absent value in a list or a boolean field: leaving the key out gives the default, null is a
    // fault.
    expect_faults(
        kAuthState,
        {
            {"{\"accounts\":[{\"token\":\"t\",\"token\":\"u\"}]}", "duplicate field `token` at line 1 column 33"},
            {"{\"accounts\":[[\"a\",\"t\",\"o\",[],5]]}", "trailing characters at line 1 column 30"},
            {"{\"accounts\":[{\"orgs\":[5]}]}", "invalid type: integer `5`, expected struct Org at line 1 column 23"},
            {"{\"accounts\":[{\"orgs\":null}]}", "invalid type: null, expected a sequence at line 1 column 25"},
            {"{\"accounts\":null}", "invalid type: null, expected a sequence at line 1 column 16"},
            {"{\"accounts\":{}}", "invalid type: map, expected a sequence at line 1 column 12"},
            {"{\"demo\":\"yes\"}", "invalid type: string \"yes\", expected a boolean at line 1 column 13"},
            {"{\"demo\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
            {"{\"demo\":null}", "invalid type: null, expected a boolean at line 1 column 12"},
            {"{\"api_base\":\"x\",}", "trailing comma at line 1 column 17"},
            {"{\"demo\":True}", "expected value at line 1 column 9"},
        });
}

TEST(RecordFromText, ListOfRecords) {
    // Each element may take either form, and white space around the list is accepted.
    auto r = read_record_list(" [{\"id\":\"sp-1\",\"name\":\"A\"},[\"sp-2\",\"B\"]] ", kSpace);
    ASSERT_TRUE(r.ok()) << r.error();
    // The result is a plain array, so write_json writes it and orders keys by bytes. For `id` and
    // `name` that is the table's order as well.
    EXPECT_EQ(write_json(*r), "[{\"id\":\"sp-1\",\"name\":\"A\"},{\"id\":\"sp-2\",\"name\":\"B\"}]");
    // An empty list is a success with no records, even though a Space has required fields.
    EXPECT_TRUE(read_record_list("[]", kSpace)->empty());
    struct Case {
        const char* text;
        const char* error;
    };
    // The object in place of the list is reported at column 0, since nothing has been consumed
    // before its brace. In the array with one element too many, column 14 is the opening quote of
    // that third element.
    const Case cases[] = {
        {"[{\"id\":\"sp-1\",\"name\":\"A\"},5]",
         "invalid type: integer `5`, expected struct Space at line 1 column 27"},
        {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
        {"[[\"sp-1\"]]", "invalid length 1, expected struct Space with 2 elements at line 1 column 9"},
        {"[[\"sp-1\",\"A\",\"x\"]]", "trailing characters at line 1 column 14"},
        {"[{\"id\":\"sp-1\"}]", "missing field `name` at line 1 column 14"},
        {"[] []", "trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto bad = read_record_list(c.text, kSpace);
        ASSERT_FALSE(bad.ok()) << c.text;
        EXPECT_EQ(bad.error(), c.error) << c.text;
    }
}

// An already parsed value carries no lines or columns, so the messages end after the expectation.
// Apart from that, the wording matches the text form, except for an array that is too long.
TEST(RecordFromValue, SameRulesWithoutPositions) {
    struct Case {
        const char* json;
        const char* error;
    };
    // `contacts` is reported before `tasks` although the text has `tasks` first: the order of the
    // text is not kept in the parsed value. A surplus element is a matter of length here, where
    // the text form says "trailing characters".
    const Case cases[] = {
        {"{\"contacts\":null}", "invalid type: null, expected a sequence"},
        {"{\"deal_signals\":[{\"value\":5}]}", "invalid type: integer `5`, expected a string"},
        {"{\"tasks\":5,\"contacts\":\"x\"}", "invalid type: string \"x\", expected a sequence"},
        {"[[],[],[],[]]", "invalid length 4, expected fewer elements in array"},
        {"{\"contacts\":[[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"]]}",
         "invalid length 7, expected fewer elements in array"},
        {"\"x\"", "invalid type: string \"x\", expected struct Extraction"},
        {"12", "invalid type: integer `12`, expected struct Extraction"},
        {"{\"tasks\":[{\"due\":1.5}]}", "invalid type: floating point `1.5`, expected a string"},
        {"{\"tasks\":[true]}", "invalid type: boolean `true`, expected struct ExtractedTask"},
    };
    for (const auto& c : cases) {
        // The texts in the table have to be valid JSON, because the parsed value is taken
        // unchecked. That way a fault can only come from the record rules.
        auto r = read_record(*parse_json_strict(c.json), kExtraction);
        ASSERT_FALSE(r.ok()) << c.json;
        EXPECT_EQ(r.error(), c.error) << c.json;
    }

    // `Contacts` with a capital is unknown and skipped. Were it matched, its element 1 would be a
    // fault, as a number is no record.
    auto empty = read_record(*parse_json_strict("{\"error\":\"x\",\"Contacts\":[1]}"), kExtraction);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(write_record(*empty, kExtraction), "{\"contacts\":[],\"tasks\":[],\"deal_signals\":[]}");

    // Position works at each level: the outer array holds contacts, tasks and deal signals in that
    // order, and ["Ann","CEO"] fills name and role. The unknown `confidence` is dropped.
    auto r = read_record(
        *parse_json_strict("[[[\"Ann\",\"CEO\"]],[{\"title\":\"Call\",\"confidence\":0.9}],[[\"s\",\"5k\",\"won\"]]]"),
        kExtraction);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(write_record(*r, kExtraction),
              "{\"contacts\":[{\"name\":\"Ann\",\"role\":\"CEO\",\"company\":\"\",\"email\":\"\",\"phone\":\"\","
              "\"context\":\"\"}],"
              "\"tasks\":[{\"title\":\"Call\",\"owner\":\"\",\"due\":\"\"}],"
              "\"deal_signals\":[{\"summary\":\"s\",\"value\":\"5k\",\"stage\":\"won\"}]}");
    // What was read reads again unchanged.
    auto again = read_record(*r, kExtraction);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *r);

    struct NoteCase {
        Json value;
        const char* error;
    };
    // The values are built directly, which gives exact control over the number type. 30.0 is
    // refused although it is whole, and 1 << 63 is one more than an i64 can hold. The array with
    // one element again gives length 4, the index of `blocks`.
    const NoteCase notes[] = {
        {Json::array(), "invalid length 0, expected struct NoteFile with 9 elements"},
        {Json::array({"a"}), "invalid length 4, expected struct NoteFile with 9 elements"},
        {Json{{"blocks", nullptr}}, "missing field `id`"},
        {Json{{"id", "a"}, {"blocks", 1}, {"created", 30.0}}, "invalid type: floating point `30.0`, expected i64"},
        {Json{{"id", "a"}, {"blocks", 1}, {"created", uint64_t{1} << 63}},
         "invalid value: integer `9223372036854775808`, expected i64"},
    };
    for (const auto& c : notes) {
        auto bad = read_record(c.value, kNoteFile);
        ASSERT_FALSE(bad.ok()) << c.value.dump();
        EXPECT_EQ(bad.error(), c.error);
    }
    // Signed integers in a value are taken as they are, negative ones too, and null is enough for
    // the required `blocks`.
    auto note = read_record(Json{{"id", "a"}, {"blocks", nullptr}, {"created", -3}, {"updated", 4}}, kNoteFile);
    ASSERT_TRUE(note.ok()) << note.error();
    EXPECT_EQ((*note)["created"], -3);
    EXPECT_EQ((*note)["updated"], 4);
}

TEST(RecordWriter, DeclaredOrderAndDefaultsForMissingMembers) {
    // The writer looks up members by the table: `extra` is dropped, `token` and `org_id` are
    // filled in, and the org's members change places, since the nested table is applied to list
    // elements as well.
    Json partial = {{"orgs", Json::array({Json{{"role", "r"}, {"id", "o"}}})}, {"email", "e"}, {"extra", 1}};
    EXPECT_EQ(write_record(partial, kAccount), "{\"email\":\"e\",\"token\":\"\",\"org_id\":\"\",\"orgs\":[{\"id\":"
                                               "\"o\",\"name\":\"\",\"slug\":\"\",\"role\":\"r\"}]}");
    // append_record adds to the text already there instead of replacing it. Required fields that
    // are missing are written as empty text, where the reader would report a fault.
    std::string out = "x";
    append_record(out, Json::object(), kSpace);
    EXPECT_EQ(out, "x{\"id\":\"\",\"name\":\"\"}");
}
