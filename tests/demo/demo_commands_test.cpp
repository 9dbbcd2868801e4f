// The demo commands through quillary-host, over a data folder of their own.

#include <gtest/gtest.h>

#include <cstdlib>

#include "account/account_store.h"
#include "core/clock.h"
#include "core/fs.h"
#include "demo/demo_data.h"
#include "demo/demo_delay.h"
#include "demo/demo_mode.h"
#include "demo/demo_responder.h"
#include "demo/demo_sample.h"
#include "host_session.h"
#include "notebook/data_folder.h"

namespace quillary {
namespace {

using test::answer_error;
using test::answer_ok;
using test::HostSession;
using test::TempDir;

// Runs the demo commands against a host session and checks both the answers and the files left on
// disk. Members are built in the order declared: the temporary home first, then the folder paths
// under it, then the host that receives that home in its environment. Tests send commands through
// value() or error(), which also check for success or failure, and then look at auth.json,
// crm.json or the notes. One journey runs its service steps in the test process and shares the
// folder and stored flag with the host; the other sends those steps to the host as well.
struct DemoCommands : ::testing::Test {
    TempDir home;
    fs::path root = fs::path(home.path()) / "lf-quillary";
    fs::path demo = root / "accounts" / "demo";
    HostSession host{{{"HOME", home.path()}, {"APPDATA", "\x01unset"}}};

    // Runs after each test body, so a host that ends with a code other than 0 fails the test even
    // when its answers were right.
    void TearDown() override { EXPECT_EQ(host.finish(), 0); }

    // A failed command is recorded but does not stop the test. An answer without a "value" gives
    // null, which is what the is_null() checks on commands with nothing to return rely on.
    Json value(const std::string& cmd, const Json& args = Json::object()) {
        Json a = host.call(cmd, args);
        EXPECT_TRUE(answer_ok(a)) << cmd << ": " << answer_error(a);
        return a.value("value", Json());
    }
    // The mirror of value(): success is the failure here, and the error text comes back for the
    // caller to compare.
    std::string error(const std::string& cmd, const Json& args = Json::object()) {
        Json a = host.call(cmd, args);
        EXPECT_FALSE(answer_ok(a)) << cmd;
        return answer_error(a);
    }
    // An unreadable file fails the test and gives null, so callers that may meet a missing file
    // have to look for it first.
    Json file_json(const fs::path& p) {
        auto text = read_file(p);
        EXPECT_TRUE(text.ok()) << p;
        return text.ok() ? *parse_json_strict(*text) : Json();
    }
    // The existence check comes first because file_json() would record a failure for a missing
    // file. No file, or a file without "demo", counts as not being in the demo.
    bool demo_flag() { return fs::exists(root / "auth.json") && file_json(root / "auth.json").value("demo", false); }
    // "blocks" is a string holding JSON text, not a JSON array. The minutes are taken as Json so
    // that a test can pass a number beyond the signed 64-bit range.
    static Json seed_args(std::string id, Json minutes = 0, std::string blocks = "[]") {
        return {{"id", id}, {"title", "T"}, {"blocks", blocks}, {"minutesAgo", minutes}, {"entities", Json::array()}};
    }
};

TEST_F(DemoCommands, EnterAnswersTheSampleAndStartsAFreshFolder) {
    Json v = value("enter_demo");
    ASSERT_EQ(v["notes"].size(), 5u);
    EXPECT_EQ(v["notes"], demo_notes());
    EXPECT_EQ(v["sampleCall"],
              (Json{{"title", demo_sample_call()["title"]}, {"transcript", demo_sample_call()["transcript"]}}));
    EXPECT_TRUE(demo_flag());
    EXPECT_EQ(*read_file(demo / "crm.json"), demo_crm_text());

    // Entering again discards seeded notes and CRM changes.
    ASSERT_TRUE(value("seed_demo_note", seed_args("demo-x")).is_null());
    // The file is changed directly on disk, so the second entry passes only if it writes crm.json
    // again instead of keeping one that is already there.
    ASSERT_TRUE(write_file_atomic(demo / "crm.json", "{}").ok());
    value("enter_demo");
    EXPECT_FALSE(fs::exists(demo / "notes" / "demo-x.json"));
    EXPECT_EQ(*read_file(demo / "crm.json"), demo_crm_text());
    EXPECT_TRUE(demo_flag());
}

// The account file exists before the first command. Entering has to add the flag to what is
// stored, and leaving has to clear the flag without dropping the account.
TEST_F(DemoCommands, EnterKeepsStoredAccounts) {
    ASSERT_TRUE(create_dirs(root).ok());
    ASSERT_TRUE(write_file_atomic(
                    root / "auth.json",
                    R"({"active_email":"a@b.au","accounts":[{"email":"a@b.au","token":"t1","org_id":"o1","orgs":[]}]})")
                    .ok());
    value("enter_demo");
    Json auth = file_json(root / "auth.json");
    EXPECT_EQ(auth["demo"], true);
    ASSERT_EQ(auth["accounts"].size(), 1u);
    EXPECT_EQ(auth["accounts"][0]["email"], "a@b.au");
    EXPECT_EQ(auth["accounts"][0]["org_id"], "o1");
    value("leave_demo");
    EXPECT_EQ(file_json(root / "auth.json")["accounts"].size(), 1u);
    EXPECT_FALSE(demo_flag());
}

TEST_F(DemoCommands, EnterFailuresAreReportedAndLeaveTheFlag) {
    ASSERT_TRUE(create_dirs(root).ok());
    // "accounts" as a file: the demo folder cannot be made.
    ASSERT_TRUE(write_file_atomic(root / "accounts", "x").ok());
    // The message has to carry the system's own error text, not just say that entering failed.
    std::string e = error("enter_demo");
    EXPECT_NE(e.find("(os error"), std::string::npos) << e;
    EXPECT_FALSE(demo_flag());
    // With this obstacle gone, the next failure can come only from storing the flag.
    fs::remove(root / "accounts");

    // The flag itself cannot be stored (a folder stands where "auth.json" goes): the page must
    // hear it, since every seed would fail afterwards.
    ASSERT_TRUE(create_dirs(root / "auth.json" / "x").ok());
    e = error("enter_demo");
    EXPECT_NE(e.find("(os error"), std::string::npos) << e;
    // demo_flag() cannot answer here, since it reads auth.json as a file and a folder stands
    // there. A refused seed shows instead that the host does not count itself as in the demo after
    // the failed entry.
    EXPECT_EQ(error("seed_demo_note", seed_args("demo-x")), kNotInDemo);
}

TEST_F(DemoCommands, SeedOnlyInTheDemoAndOnlyDemoIds) {
    // The id is a good one, so this refusal is due to the demo not having been entered.
    EXPECT_EQ(error("seed_demo_note", seed_args("demo-this-week")), kNotInDemo);
    EXPECT_FALSE(fs::exists(demo / "notes" / "demo-this-week.json"));
    value("enter_demo");
    // The demo is on now, so each refusal is due to the id: no hyphen after "demo", wrong case, an
    // underscore, an empty id, path separators, a colon, a control character, or the prefix not at
    // the start. The error is the same one as outside the demo.
    for (const char* id :
         {"demo", "Demo-x", "DEMO-x", "demo_x", "", "demo-a/b", "demo-a\\b", "demo-a:b", "demo-\x01", "x-demo-y"})
        EXPECT_EQ(error("seed_demo_note", seed_args(id)), kNotInDemo) << id;
    EXPECT_FALSE(fs::exists(root / "accounts" / "b.json"));
    // The bare prefix is the shortest id accepted; nothing has to follow the hyphen.
    EXPECT_TRUE(value("seed_demo_note", seed_args("demo-")).is_null());
    EXPECT_TRUE(fs::exists(demo / "notes" / "demo-.json"));
}

TEST_F(DemoCommands, SeedWritesTheNoteBackDated) {
    value("enter_demo");
    // The host reads the clock somewhere between these two readings, so the stored time is checked
    // against a range. 1500 minutes are 1500 * 60,000 = 90,000,000 milliseconds, and "created"
    // must lie between before and after, each less that amount.
    int64_t before = now();
    // The blocks text has spaces around it and "type" ahead of "content". The file must hold it
    // compact with "content" first, which shows that the text is parsed and written anew, not
    // copied in.
    ASSERT_TRUE(value("seed_demo_note", {{"id", "demo-a"},
                                         {"title", "Caf\xc3\xa9 \"x\""},
                                         {"blocks", " [{\"type\":\"paragraph\",\"content\":[]}]\n"},
                                         {"minutesAgo", 1500},
                                         {"entities", {"Cobwright Dental", "Margot Wenlow"}}})
                    .is_null());
    int64_t after = now();
    auto text = read_file(demo / "notes" / "demo-a.json");
    ASSERT_TRUE(text.ok());
    // Compact, keys in the note record's own order.
    EXPECT_TRUE(text->starts_with("{\"id\":\"demo-a\",\"title\":\"Caf\xc3\xa9 \\\"x\\\"\",\"created\":")) << *text;
    EXPECT_NE(text->find(",\"blocks\":[{\"content\":[],\"type\":\"paragraph\"}],\"space\":null,"
                         "\"entities\":[\"Cobwright Dental\",\"Margot Wenlow\"],\"custom_title\":false,\"expires\":0}"),
              std::string::npos)
        << *text;
    Json note = *parse_json_strict(*text);
    EXPECT_EQ(note["created"], note["updated"]);
    EXPECT_GE(note["created"].get<int64_t>(), before - 90'000'000);
    EXPECT_LE(note["created"].get<int64_t>(), after - 90'000'000);

    // Seeding again replaces the file whole; "[]" is an empty document; an age of 0 is now.
    before = now();
    // The first version of this note had a paragraph and two entities, so empty arrays afterwards
    // show that nothing of it was merged into the new one.
    value("seed_demo_note", seed_args("demo-a", 0, "[]"));
    note = file_json(demo / "notes" / "demo-a.json");
    EXPECT_EQ(note["blocks"], Json::array());
    EXPECT_EQ(note["entities"], Json::array());
    EXPECT_GE(note["created"].get<int64_t>(), before);
    EXPECT_LE(note["created"].get<int64_t>(), now());

    // The largest age wraps around in 64 bits instead of overflowing: minus (2^64 - 1) minutes
    // is plus one minute.
    before = now();
    // In 64 bits, (2^64 - 1) * 60,000 leaves 2^64 - 60,000, which is -60,000. Taking that from the
    // present time gives a note dated 60,000 milliseconds ahead.
    value("seed_demo_note", seed_args("demo-b", Json(uint64_t{18446744073709551615u})));
    note = file_json(demo / "notes" / "demo-b.json");
    EXPECT_GE(note["created"].get<int64_t>(), before + 60000);
    EXPECT_LE(note["created"].get<int64_t>(), now() + 60000);
}

TEST_F(DemoCommands, SeedRefusesBadArgumentsAndBlocks) {
    value("enter_demo");
    // Each row departs from a good call in one place: a negative, fractional or quoted age,
    // entities missing or holding a number, blocks given as an array instead of text, or no id.
    struct Case {
        Json args;
        // The argument that the message must name between backquotes.
        const char* key;
    } cases[] = {
        {{{"id", "demo-a"}, {"title", "T"}, {"blocks", "[]"}, {"minutesAgo", -1}, {"entities", Json::array()}},
         "minutesAgo"},
        {{{"id", "demo-a"}, {"title", "T"}, {"blocks", "[]"}, {"minutesAgo", 1.5}, {"entities", Json::array()}},
         "minutesAgo"},
        {{{"id", "demo-a"}, {"title", "T"}, {"blocks", "[]"}, {"minutesAgo", "1"}, {"entities", Json::array()}},
         "minutesAgo"},
        {{{"id", "demo-a"}, {"title", "T"}, {"blocks", "[]"}, {"minutesAgo", 1}}, "entities"},
        {{{"id", "demo-a"}, {"title", "T"}, {"blocks", "[]"}, {"minutesAgo", 1}, {"entities", {1}}}, "entities"},
        {{{"id", "demo-a"}, {"title", "T"}, {"blocks", Json::array()}, {"minutesAgo", 1}, {"entities", Json::array()}},
         "blocks"},
        {{{"title", "T"}, {"blocks", "[]"}, {"minutesAgo", 1}, {"entities", Json::array()}}, "id"},
    };
    // Comparing the start of the message pins both the argument and the command it names, and
    // leaves the rest of the wording free.
    for (const Case& c : cases) {
        std::string e = error("seed_demo_note", c.args);
        EXPECT_TRUE(e.starts_with(std::string("invalid args `") + c.key + "` for command `seed_demo_note`")) << e;
    }
    // Blocks nested 127 deep would make a note file 128 deep, which no reader takes back.
    std::string too_deep = std::string(127, '[') + std::string(127, ']');
    // In order: empty text, an unclosed array, text after the value, a trailing comma, and nesting
    // too deep. The arguments themselves are well formed, so the error has to come from reading
    // the blocks, and it must mention a line.
    for (const std::string& blocks :
         {std::string(""), std::string("["), std::string("[] x"), std::string("{\"a\":1,}"), too_deep}) {
        std::string e = error("seed_demo_note", seed_args("demo-a", 1, blocks));
        EXPECT_NE(e.find("line"), std::string::npos) << blocks << ": " << e;
    }
    // Both loops used this id, so a refusal that had still written a note would show here.
    EXPECT_FALSE(fs::exists(demo / "notes" / "demo-a.json"));
}

TEST_F(DemoCommands, LeaveClearsTheFlagAndRemovesTheFolder) {
    // Out of the demo: no store is written, a leftover folder still goes.
    ASSERT_TRUE(create_dirs(demo / "notes").ok());
    // Leaving is no error when the demo was not entered. The check on auth.json below makes sure
    // that clearing a flag that was not set does not create the file.
    EXPECT_TRUE(value("leave_demo").is_null());
    EXPECT_FALSE(fs::exists(demo));
    EXPECT_FALSE(fs::exists(root / "auth.json"));

    value("enter_demo");
    value("seed_demo_note", seed_args("demo-a"));
    EXPECT_TRUE(value("leave_demo").is_null());
    EXPECT_FALSE(fs::exists(demo));
    EXPECT_FALSE(demo_flag());
    // A second leave finds neither flag nor folder and must still succeed.
    EXPECT_TRUE(value("leave_demo").is_null());
}

// The whole demo: enter, seed the five notes as the page does, tidy, extract, quote and send
// the sample call, then leave; the notebook is the local one again afterwards. The online
// steps run in this process over the same data folder.
TEST_F(DemoCommands, Journey) {
    // This process looks at the same data folder as the host.
    ::setenv("APPDATA", home.path().c_str(), 1);
    Json entered = value("enter_demo");
    for (const Json& n : entered["notes"]) {
        std::string md = n["markdown"];
        // The title is the first line without its "# ". For "# This week" the line feed is at 11,
        // so 9 characters are taken from position 2.
        std::string title = md.substr(2, md.find('\n') - 2);
        // The whole markdown goes into one paragraph, which is enough here as the later steps take
        // the markdown itself, not the stored blocks. It is written out as text below because the
        // command expects a string.
        Json blocks = Json::array({{{"type", "paragraph"}, {"content", md}}});
        EXPECT_TRUE(value("seed_demo_note", {{"id", n["id"]},
                                             {"title", title},
                                             {"blocks", write_json(blocks)},
                                             {"minutesAgo", n["minutes_ago"]},
                                             {"entities", n["entities"]}})
                        .is_null());
    }
    // The host stored the flag, and this process has to find it through the shared data folder.
    EXPECT_EQ(account_folder_name(), "demo");
    int seeded = 0;
    for (auto& e : fs::directory_iterator(demo / "notes")) seeded += e.path().extension() == ".json";
    EXPECT_EQ(seeded, 5);

    // The replacement wakes the caller at once, so the answers come without their pauses. It
    // applies to the whole process and is therefore taken back with nullptr after the last step.
    set_demo_sleeper_for_tests([](uint64_t, std::function<void()> wake) { wake(); });
    std::string transcript = entered["sampleCall"]["transcript"];
    // The steps form a chain: the fused notes go into the extraction, and the extraction goes into
    // the quote and the CRM. A change in one answer can therefore fail a later step.
    auto fused = demo_respond("/ai/fuse", {{"scratch", entered["notes"][0]["markdown"]}, {"transcript", transcript}});
    ASSERT_TRUE(fused.ok());
    std::string notes = (*fused)["notes"];
    auto extracted = demo_respond("/ai/extract", {{"scratch", ""}, {"transcript", transcript}, {"notes", notes}});
    ASSERT_TRUE(extracted.ok());
    // The contact is left empty, yet the quote must still be the complete one with its total of
    // 8500.
    auto quote = demo_respond("/corvel/draft", {{"contact", Json::object()},
                                                {"dealSignal", (*extracted)["deal_signals"][0]},
                                                {"notes", notes},
                                                {"transcript", transcript}});
    ASSERT_TRUE(quote.ok());
    EXPECT_EQ((*quote)["quote"]["total"], 8500);
    auto sent = demo_respond("/crm/ingest", {{"entities", *extracted}});
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ((*sent)["created"]["contacts"], (Json{"Callum"}));
    auto crm = demo_respond("/crm/entities", Json::object());
    ASSERT_TRUE(crm.ok());
    // New records go to the end of their lists, hence back(). The id joins the contact's name and
    // company in lower case without the space.
    EXPECT_EQ((*crm)["people"].back()["id"], "demo-p-callumkestreljoinery");
    EXPECT_EQ((*crm)["companies"].back(), (Json{{"id", "demo-co-kestreljoinery"}, {"name", "Kestrel Joinery"}}));
    set_demo_sleeper_for_tests(nullptr);

    value("leave_demo");
    EXPECT_FALSE(fs::exists(demo));
    EXPECT_EQ(account_folder_name(), "local");
    // The stored CRM went with the folder, so loading must give the built-in records again,
    // without the contact and company just added.
    EXPECT_EQ(load_demo_crm(), demo_builtin_crm());
    ::unsetenv("APPDATA");
}

// The same journey through the service commands of the host, pauses and all, as the page
// drives it. It waits for those commands where they are not built yet.
TEST_F(DemoCommands, JourneyThroughTheServiceCommands) {
    Json entered = value("enter_demo");
    for (const Json& n : entered["notes"]) {
        std::string md = n["markdown"];
        value("seed_demo_note", {{"id", n["id"]},
                                 {"title", md.substr(2, md.find('\n') - 2)},
                                 {"blocks", write_json(Json::array({{{"type", "paragraph"}, {"content", md}}}))},
                                 {"minutesAgo", n["minutes_ago"]},
                                 {"entities", n["entities"]}});
    }
    Json listed = value("list_notes");
    ASSERT_EQ(listed.size(), 5u);
    // The order follows the back-dated times, not the order of seeding: the first note is 12
    // minutes old and the last 14,500.
    EXPECT_EQ(listed[0]["id"], "demo-kestrel-bramlet");  // newest first
    EXPECT_EQ(listed[4]["id"], "demo-tidewick");

    std::string transcript = entered["sampleCall"]["transcript"];
    // Sent with call() and not value(), because value() would record a failure for an unknown
    // command before the test could be skipped.
    Json fused = host.call("fuse_notes", {{"scratch", entered["notes"][0]["markdown"]}, {"transcript", transcript}});
    if (answer_error(fused) == "Command fuse_notes not found") GTEST_SKIP() << "the service commands are not built yet";
    ASSERT_TRUE(answer_ok(fused)) << answer_error(fused);
    EXPECT_EQ(fused["value"], (Json{{"notes", demo_sample_call()["notes"]}, {"truncated", false}}));
    // The demo answers for its own sample call; another transcript gets the refusal text.
    EXPECT_EQ(error("fuse_notes", {{"scratch", ""}, {"transcript", "Hi, a different call"}}), kDemoRefusal);

    Json extraction =
        value("extract_entities", {{"scratch", ""}, {"transcript", transcript}, {"notes", fused["value"]["notes"]}});
    // The host must return the built-in extraction unchanged, and its records are what the quote
    // and the CRM steps below are given.
    EXPECT_EQ(extraction, demo_sample_call()["extraction"]);
    Json quote = value("draft_quote", {{"contact", extraction["contacts"][0]},
                                       {"dealSignal", extraction["deal_signals"][0]},
                                       {"notes", fused["value"]["notes"]},
                                       {"transcript", transcript}});
    EXPECT_EQ(quote["quote"], demo_sample_call()["quote"]);
    Json sent = value("send_to_lf", {{"entities", extraction}});
    EXPECT_EQ(sent, (Json{{"demo", true}, {"created", {{"contacts", {"Callum"}}}}}));
    Json crm = value("lf_entities");
    EXPECT_EQ(crm["people"].back()["name"], "Callum");
    // The new person must point to the company that was added along with them.
    EXPECT_EQ(crm["people"].back()["companyId"], "demo-co-kestreljoinery");

    Json status = value("get_auth");
    EXPECT_EQ(status["demo"], true);
    EXPECT_EQ(status["orgName"], kDemoOrgName);

    value("leave_demo");
    EXPECT_FALSE(fs::exists(demo));
    EXPECT_EQ(value("get_auth")["demo"], false);
    EXPECT_EQ(value("list_notes"), Json::array());
    // The transcript that was answered in the demo is now refused, since no account was stored in
    // this home and the demo no longer stands in for one.
    EXPECT_EQ(error("fuse_notes", {{"scratch", ""}, {"transcript", transcript}}), "Not signed in.");
}

}  // namespace
}  // namespace quillary
