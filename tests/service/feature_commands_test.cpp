// The online features through quillary-host against the fake service: what each command sends
// (path and exact body) or refuses before sending, and what it makes of the service's answers.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/fs.h"
#include "demo/demo_responder.h"
#include "demo/demo_sample.h"
#include "fake_service.h"
#include "host_session.h"
#include "service/extraction.h"
#include "service/feature_commands.h"
#include "service/service_call.h"

using namespace quillary;
using quillary::test::answer_error;
using quillary::test::answer_ok;
using quillary::test::FakeService;
using quillary::test::HostSession;
using quillary::test::TempDir;

namespace {

// Each fixture test starts a host process with its own home directory and points it at a fake
// service that the whole suite shares. A test writes an account file to sign in, saves notes
// through the host and then calls a command. The arguments are checked by the host, the request is
// recorded by the service, and the service's scripted answer comes back reshaped or unchanged.
// Tests compare both ends: the recorded path, body and header, and the answer the caller gets.
// Since the service outlives a single test, it is reset before each one and cleared between calls
// whose requests are counted.
std::string doc(const std::string& text) {
    return Json::array({{{"type", "paragraph"}, {"content", Json::array({{{"type", "text"}, {"text", text}}})}}})
        .dump();
}

// Builds the complete error for an absent argument, which repeats both names: for "ask_notes" and
// "query" it ends in "command ask_notes missing required key query". Rows compare it whole, so a
// change of wording in the host must be made here too.
std::string missing(const std::string& cmd, const std::string& key) {
    return "invalid args `" + key + "` for command `" + cmd + "`: command " + cmd + " missing required key " + key;
}
// The detail is appended as it is, so one that ends in "*" makes the whole result a prefix pattern
// for text_matches. The floating point rows use this to leave the printed number out of the
// comparison.
std::string invalid(const std::string& cmd, const std::string& key, const std::string& detail) {
    return "invalid args `" + key + "` for command `" + cmd + "`: " + detail;
}

// "prefix*" matches the start of the text only.
bool text_matches(const std::string& text, const std::string& pattern) {
    // Only a star at the very end is special; elsewhere it is compared literally. The star itself
    // is cut off before comparing, so "ab*" accepts "ab" as well as "abc".
    if (pattern.ends_with("*")) return text.starts_with(pattern.substr(0, pattern.size() - 1));
    return text == pattern;
}

class Features : public ::testing::Test {
protected:
    // Created once for the suite and destroyed after its last test, so the service's address stays
    // valid for every host started in between.
    static void SetUpTestSuite() { s_service = std::make_unique<FakeService>(); }
    static void TearDownTestSuite() { s_service.reset(); }

    void SetUp() override {
        s_service->reset();
        // The token and address must be the ones that sign_in writes to the account file, since
        // the two sides are set up separately.
        s_service->control("/__tokens", Json::object({{"tok-a", "a@x.com"}}));
        // The host comes last because its environment carries the home directory and the service's
        // address, which must both exist by then. A new host for each test also keeps notes and
        // demo mode from carrying over.
        m_host = std::make_unique<HostSession>(std::map<std::string, std::string>{
            {"HOME", m_home.path()}, {"APPDATA", "\x01unset"}, {"QUILLARY_API_BASE", s_service->base()}});
    }
    // Ends the host after each test and requires exit status 0, so a crash or a failing shutdown
    // shows up even in a test whose own checks all passed.
    void TearDown() override { EXPECT_EQ(m_host->finish(), 0); }

    // Signs in by writing the account file, without a login command. It may be called after the
    // host has started and even after calls were refused, as EmptyNotebookAndSignedOut does: later
    // calls use the account. A failed assertion in here only leaves this helper, and the test
    // itself goes on.
    void sign_in() const {
        fs::path root = fs::path(m_home.path()) / "lf-quillary";
        ASSERT_TRUE(create_dirs(root).ok());
        // These values reappear in the expectations: "org-1" is the orgId in the request bodies
        // and "tok-a" the bearer token. The active address has to match the email of an entry in
        // the accounts list.
        Json auth = {
            {"active_email", "a@x.com"},
            {"accounts", {{{"email", "a@x.com"}, {"token", "tok-a"}, {"org_id", "org-1"}, {"orgs", Json::array()}}}}};
        ASSERT_TRUE(write_file_atomic(root / "auth.json", auth.dump()).ok());
    }
    // The blocks are passed as a string holding dumped JSON, not as a nested array, because doc
    // returns text. Saving needs no account, so tests also use this while signed out.
    void save_note(const std::string& id, const std::string& title, const std::string& text) {
        Json a = call("save_note", {{"id", id}, {"title", title}, {"blocks", doc(text)}});
        ASSERT_TRUE(answer_ok(a)) << a;
    }
    Json call(const std::string& cmd, const Json& args = Json::object()) { return m_host->call(cmd, args); }
    const FakeService& service() const { return *s_service; }

    static std::unique_ptr<FakeService> s_service;
    // Declared before the host so that it is destroyed after it: the home directory has to outlive
    // the session that uses it.
    TempDir m_home;
    std::unique_ptr<HostSession> m_host;
};

std::unique_ptr<FakeService> Features::s_service;

constexpr const char* kCorpus = "=== NOTE: Call notes ===\nhello\n\n";

// An empty path makes the row a refusal and changes the meaning of the last member: it is then
// matched against the error, otherwise against the request body.
struct SendCase {
    const char* name;
    std::string cmd;
    Json args;
    std::string path;  // "" when nothing may be sent
    std::string sent;  // the exact body, or the error ("prefix*" for the start only)
};

// What each command sends (path and exact body) or why it refuses before sending.
std::vector<SendCase> send_cases() {
    // The id is there to be lost: entities are read into extraction records before sending, so the
    // expected body has the contact's six known fields and no "c-9".
    const Json contact = {{"name", "A"}, {"id", "c-9"}};
    // The host adds orgId to object bodies and writes keys in byte order, whatever the order of
    // the arguments. Capture merges the payload into the body: meetingId always comes from the
    // argument, so 3 becomes "m-1", but an orgId in the payload wins, so "own" stays. A payload
    // that is an array or null has no members to merge with and is sent unchanged. Minutes must be
    // of integer kind: 0 and -15 are sent, while 30.0 is refused although its value is whole.
    return {
        {"fuse keeps blanks",
         "fuse_notes",
         {{"scratch", " a "}, {"transcript", ""}},
         "/ai/fuse",
         R"({"orgId":"org-1","scratch":" a ","transcript":""})"},
        {"fuse without transcript", "fuse_notes", {{"scratch", "a"}}, "", missing("fuse_notes", "transcript")},
        {"extract",
         "extract_entities",
         {{"scratch", "s"}, {"transcript", "t"}, {"notes", "n"}},
         "/ai/extract",
         R"({"notes":"n","orgId":"org-1","scratch":"s","transcript":"t"})"},
        {"send empty entities",
         "send_to_lf",
         {{"entities", Json::object()}},
         "/crm/ingest",
         R"({"entities":{"contacts":[],"deal_signals":[],"tasks":[]},"orgId":"org-1"})"},
        {"send drops unknown keys",
         "send_to_lf",
         {{"entities", {{"contacts", {contact}}, {"x", 1}}}},
         "/crm/ingest",
         R"({"entities":{"contacts":[{"company":"","context":"","email":"","name":"A","phone":"","role":""}],)"
         R"("deal_signals":[],"tasks":[]},"orgId":"org-1"})"},
        {"send with a number for a phone",
         "send_to_lf",
         {{"entities", {{"contacts", {{{"phone", 5}}}}}}},
         "",
         invalid("send_to_lf", "entities", "invalid type: integer `5`, expected a string")},
        {"send with contacts null",
         "send_to_lf",
         {{"entities", {{"contacts", nullptr}}}},
         "",
         invalid("send_to_lf", "entities", "invalid type: null, expected a sequence")},
        {"send without entities", "send_to_lf", Json::object(), "", missing("send_to_lf", "entities")},
        {"quote with a null deal signal",
         "draft_quote",
         {{"contact", {{"name", "A"}}}, {"dealSignal", nullptr}, {"notes", "n"}, {"transcript", "t"}},
         "/corvel/draft",
         R"({"contact":{"name":"A"},"dealSignal":null,"notes":"n","orgId":"org-1","transcript":"t"})"},
        {"quote without contact", "draft_quote", {{"dealSignal", 1}}, "", missing("draft_quote", "contact")},
        {"crm entities", "lf_entities", Json::object(), "/crm/entities", R"({"orgId":"org-1"})"},
        {"ask keeps blanks of the question",
         "ask_notes",
         {{"query", " hello "}},
         "/ai/ask",
         std::string(R"({"corpus":")") + "=== NOTE: Call notes ===\\nhello\\n\\n" +
             R"(","orgId":"org-1","question":" hello "})"},
        {"ask with a numeric space",
         "ask_notes",
         {{"query", "q"}, {"space", 5}},
         "",
         invalid("ask_notes", "space", "invalid type: integer `5`, expected a string")},
        {"ask with a text for everything",
         "ask_notes",
         {{"query", "q"}, {"everything", "yes"}},
         "",
         invalid("ask_notes", "everything", R"(invalid type: string "yes", expected a boolean)")},
        {"ask without query", "ask_notes", {{"space", "s"}}, "", missing("ask_notes", "query")},
        {"assistant",
         "assistant_turn",
         {{"messages", {{{"role", "user"}, {"content", "hello"}}, {{"role", "assistant"}, {"content", "hi"}}}},
          {"note", "# N"},
          {"entities", "Company: K"}},
         "/ai/assistant",
         std::string(R"({"corpus":")") + "=== NOTE: Call notes ===\\nhello\\n\\n" +
             R"(","entities":"Company: K","messages":[{"content":"hello","role":"user"},)"
             R"({"content":"hi","role":"assistant"}],"note":"# N","orgId":"org-1"})"},
        {"assistant without entities",
         "assistant_turn",
         {{"messages", nullptr}, {"note", ""}},
         "",
         missing("assistant_turn", "entities")},
        {"list templates", "list_templates", Json::object(), "/templates/list", R"({"orgId":"org-1"})"},
        {"create template keeps empty texts",
         "create_template",
         {{"name", "N"},
          {"description", ""},
          {"category", ""},
          {"body", "# B"},
          {"visibility", "team"},
          {"authorName", ""}},
         "/templates/create",
         R"({"authorName":"","body":"# B","category":"","description":"","name":"N","orgId":"org-1","visibility":"team"})"},
        {"create template names the first missing",
         "create_template",
         {{"name", "N"}, {"description", ""}, {"category", ""}, {"body", ""}},
         "",
         missing("create_template", "visibility")},
        {"create template with a numeric name",
         "create_template",
         {{"name", 5}},
         "",
         invalid("create_template", "name", "invalid type: integer `5`, expected a string")},
        {"use template", "use_template", {{"id", "tpl-1"}}, "/templates/use", R"({"id":"tpl-1","orgId":"org-1"})"},
        {"time projects", "time_projects", Json::object(), "/time/projects", R"({"orgId":"org-1"})"},
        {"log 90",
         "time_log",
         {{"projectId", "p"}, {"entryDate", "not a date"}, {"durationMinutes", 90}, {"description", "d"}},
         "/time/log",
         R"({"description":"d","durationMinutes":90,"entryDate":"not a date","orgId":"org-1","projectId":"p"})"},
        {"log -15",
         "time_log",
         {{"projectId", "p"}, {"entryDate", "e"}, {"durationMinutes", -15}, {"description", ""}},
         "/time/log",
         R"({"description":"","durationMinutes":-15,"entryDate":"e","orgId":"org-1","projectId":"p"})"},
        {"log 0",
         "time_log",
         {{"projectId", "p"}, {"entryDate", "e"}, {"durationMinutes", 0}, {"description", ""}},
         "/time/log",
         R"({"description":"","durationMinutes":0,"entryDate":"e","orgId":"org-1","projectId":"p"})"},
        {"log 1.5",
         "time_log",
         {{"projectId", "p"}, {"entryDate", "e"}, {"durationMinutes", 1.5}, {"description", ""}},
         "",
         invalid("time_log", "durationMinutes", "invalid type: floating point*")},
        {"log 30.0",
         "time_log",
         {{"projectId", "p"}, {"entryDate", "e"}, {"durationMinutes", 30.0}, {"description", ""}},
         "",
         invalid("time_log", "durationMinutes", "invalid type: floating point*")},
        {"log minutes as text",
         "time_log",
         {{"projectId", "p"}, {"entryDate", "e"}, {"durationMinutes", "30"}, {"description", ""}},
         "",
         invalid("time_log", "durationMinutes", R"(invalid type: string "30", expected i64)")},
        {"log without description",
         "time_log",
         {{"projectId", "p"}, {"entryDate", "e"}, {"durationMinutes", 5}},
         "",
         missing("time_log", "description")},
        {"timer start, empty description",
         "timer_start",
         {{"projectId", "p"}, {"entryDate", "e"}, {"description", ""}},
         "/time/timer/start",
         R"({"description":"","entryDate":"e","orgId":"org-1","projectId":"p"})"},
        {"timer stop", "timer_stop", Json::object(), "/time/timer/stop", R"({"orgId":"org-1"})"},
        {"timer current", "timer_current", Json::object(), "/time/timer/current", R"({"orgId":"org-1"})"},
        {"meetings", "governance_meetings", Json::object(), "/governance/meetings", R"({"orgId":"org-1"})"},
        {"meeting",
         "governance_meeting",
         {{"meetingId", "m-1"}},
         "/governance/meeting",
         R"({"meetingId":"m-1","orgId":"org-1"})"},
        {"meeting with a numeric id",
         "governance_meeting",
         {{"meetingId", 7}},
         "",
         invalid("governance_meeting", "meetingId", "invalid type: integer `7`, expected a string")},
        {"detect with an empty transcript",
         "governance_detect",
         {{"meetingId", "m-1"}, {"transcript", ""}},
         "/governance/detect",
         R"({"meetingId":"m-1","orgId":"org-1","transcript":""})"},
        {"capture minutes",
         "governance_capture",
         {{"meetingId", "m-1"}, {"payload", {{"minutesBody", "x"}}}},
         "/governance/capture",
         R"({"meetingId":"m-1","minutesBody":"x","orgId":"org-1"})"},
        {"capture replaces the payload's id",
         "governance_capture",
         {{"meetingId", "m-1"}, {"payload", {{"meetingId", 3}, {"orgId", "own"}, {"attendance", Json::array()}}}},
         "/governance/capture",
         R"({"attendance":[],"meetingId":"m-1","orgId":"own"})"},
        {"capture an array",
         "governance_capture",
         {{"meetingId", "m-1"}, {"payload", {1, 2}}},
         "/governance/capture",
         "[1,2]"},
        {"capture null",
         "governance_capture",
         {{"meetingId", "m-1"}, {"payload", nullptr}},
         "/governance/capture",
         "null"},
        {"capture without payload",
         "governance_capture",
         {{"meetingId", "m-1"}},
         "",
         missing("governance_capture", "payload")},
        {"capture without meeting", "governance_capture", Json::object(), "",
         missing("governance_capture", "meetingId")},
    };
}

// Runs each row of the table signed in and then checks the table itself against the host's list of
// commands. A new online command therefore needs at least one sending row, or this test fails.
TEST_F(Features, WhatEachCommandSendsOrRefuses) {
    const auto cases = send_cases();
    std::map<std::string, std::set<std::string>> paths;  // command → the paths it sent to
    // Account and note must be in place before the loop: the ask and assistant rows expect the
    // corpus to contain exactly this one note, with its title and text.
    sign_in();
    save_note("n-1", "Call notes", "hello");
    for (const auto& c : cases) {
        // Drops what earlier rows sent, so that the count below covers this call alone.
        service().control("/__clear");
        Json a = call(c.cmd, c.args);
        Json seen = service().requests();
        if (c.path.empty()) {
            EXPECT_FALSE(answer_ok(a)) << c.name;
            EXPECT_TRUE(text_matches(answer_error(a), c.sent)) << c.name << ": " << answer_error(a);
            // The error alone would not show that the arguments were checked first; an empty
            // record proves that nothing had left the host when it refused.
            EXPECT_EQ(seen.size(), 0u) << c.name;
            continue;
        }
        EXPECT_TRUE(answer_ok(a)) << c.name << ": " << a;
        // Must be an assertion, since the lines below index the first request. It also catches a
        // command that sends twice.
        ASSERT_EQ(seen.size(), 1u) << c.name;
        paths[c.cmd].insert(seen[0]["call"].get<std::string>());
        EXPECT_EQ(seen[0]["call"], c.path) << c.name;
        // The body is compared as raw text and not as parsed JSON, so key order, spacing and added
        // members all count.
        EXPECT_EQ(seen[0]["body"], c.sent) << c.name;
        // The lookup falls back to "", so a missing header is reported as a mismatch for this row.
        EXPECT_EQ(seen[0]["headers"].value("authorization", ""), "Bearer tok-a") << c.name;
    }
    // Every online feature of the real table is sent above, each to a path of its own.
    std::set<std::string> all_paths;
    for (const auto& command : feature_commands()) {
        std::string name(command.name);
        EXPECT_EQ(command.mode, Mode::Async) << name;
        // Indexing creates an empty set for a command that no row sent, so its size is 0 and the
        // check fails. A size of 2 means that rows of one command reached different paths.
        ASSERT_EQ(paths[name].size(), 1u) << name << " is not sent, or sent to more than one path";
        // The insertion reports false when an earlier command already claimed the path, which is
        // how two commands sharing one are found.
        EXPECT_TRUE(all_paths.insert(*paths[name].begin()).second) << name << " shares its path";
    }
    // By now each command of the table has an entry, so a larger map can only mean that a row sent
    // a command the table does not list.
    EXPECT_EQ(paths.size(), feature_commands().size());
}

// Nothing writes the account file here, so the new home directory leaves the host signed out. The
// note is still needed: with an empty notebook ask_notes would answer by itself and never reach
// the sign-in check.
TEST_F(Features, EverySendingCallIsRefusedSignedOut) {
    // The same calls that send when signed in: signed out each is refused before the network.
    save_note("n-1", "Call notes", "hello");
    for (const auto& c : send_cases()) {
        // Rows that send nothing expect an error about their arguments, so they say nothing about
        // signing in.
        if (c.path.empty()) continue;
        service().control("/__clear");
        Json a = call(c.cmd, c.args);
        EXPECT_EQ(answer_error(a), "Not signed in.") << c.name;
        EXPECT_EQ(service().requests().size(), 0u) << c.name;
    }
}

// Gives the service one scripted answer per row and checks what the caller receives, including
// answers of the wrong shape. The arguments are kept valid throughout, so a failure comes from
// handling the answer.
TEST_F(Features, WhatEachCommandMakesOfTheAnswer) {
    struct Case {
        const char* name;
        std::string cmd;
        Json args;
        // Holds the reply body under "json" and, for failures, an HTTP code under "status". Rows
        // without a status are handled as successes.
        Json script;  // the service's answer
        bool ok;
        Json value;         // when ok
        std::string error;  // when not
    };
    // Blank texts are enough here: the keys must be present, but the host does not require them to
    // have content.
    const Json fuse_args = {{"scratch", ""}, {"transcript", ""}};
    const Json extract_args = {{"scratch", ""}, {"transcript", ""}, {"notes", ""}};
    const Json ask_args = {{"query", "hello"}};
    const Json turn_args = {{"messages", Json::array()}, {"note", ""}, {"entities", ""}};
    const Json empty_extraction = {
        {"contacts", Json::array()}, {"tasks", Json::array()}, {"deal_signals", Json::array()}};
    // The part of an answer that the host works out itself from the notebook: the single saved
    // note is used, so one is considered and nothing is narrowed.
    const Json local = {{"sources", {"Call notes"}}, {"considered", 1}, {"narrowed", false}};
    // Takes a copy and lets the local members overwrite equal keys, as the host does. In the
    // assistant row the service says sources ["x"] and narrowed true, yet the caller gets ["Call
    // notes"] and false, with the reply "R" kept.
    auto with_local = [&](Json v) {
        v.update(local);
        return v;
    };
    // Three treatments are covered. Fuse and ask build a new object from two known members, and a
    // wrong kind becomes "" or false without an error. Extract is strict about kinds and puts "bad
    // extraction json: " before the reader's message. The other commands pass the body on, even a
    // bare 5; the assistant adds its local members to an object but leaves an array alone. A
    // failing status makes the service's error text the caller's error.
    const Case cases[] = {
        {"fuse with wrong kinds",
         "fuse_notes",
         fuse_args,
         {{"json", {{"notes", 5}, {"truncated", "yes"}}}},
         true,
         {{"notes", ""}, {"truncated", false}},
         ""},
        {"fuse a bare string",
         "fuse_notes",
         fuse_args,
         {{"json", "x"}},
         true,
         {{"notes", ""}, {"truncated", false}},
         ""},
        {"fuse keeps only its two members",
         "fuse_notes",
         fuse_args,
         {{"json", {{"notes", "# N"}, {"truncated", true}, {"model", "m"}}}},
         true,
         {{"notes", "# N"}, {"truncated", true}},
         ""},
        {"extract {}", "extract_entities", extract_args, {{"json", Json::object()}}, true, empty_extraction, ""},
        {"extract []", "extract_entities", extract_args, {{"json", Json::array()}}, true, empty_extraction, ""},
        {"extract fills and drops",
         "extract_entities",
         extract_args,
         {{"json", {{"tasks", {{{"title", "T"}, {"confidence", 0.5}}}}}}},
         true,
         {{"contacts", Json::array()},
          {"tasks", {{{"title", "T"}, {"owner", ""}, {"due", ""}}}},
          {"deal_signals", Json::array()}},
         ""},
        {"extract contacts null",
         "extract_entities",
         extract_args,
         {{"json", {{"contacts", nullptr}}}},
         false,
         nullptr,
         "bad extraction json: invalid type: null, expected a sequence"},
        {"extract a number",
         "extract_entities",
         extract_args,
         {{"json", 5}},
         false,
         nullptr,
         "bad extraction json: invalid type: integer `5`, expected struct Extraction"},
        {"service error passes through",
         "extract_entities",
         extract_args,
         {{"status", 401}, {"json", {{"error", "Session expired."}}}},
         false,
         nullptr,
         "Session expired."},
        {"crm ingest a bare number", "send_to_lf", {{"entities", Json::object()}}, {{"json", 5}}, true, 5, ""},
        {"quote out of credits",
         "draft_quote",
         {{"contact", nullptr}, {"dealSignal", nullptr}, {"notes", ""}, {"transcript", ""}},
         {{"status", 402}, {"json", {{"error", "out_of_credits"}}}},
         false,
         nullptr,
         "out_of_credits"},
        {"crm entities unchanged",
         "lf_entities",
         Json::object(),
         {{"json", {{"companies", {1}}, {"extra", true}}}},
         true,
         {{"companies", {1}}, {"extra", true}},
         ""},
        {"ask with wrong kinds",
         "ask_notes",
         ask_args,
         {{"json", {{"answer", 5}, {"truncated", "yes"}}}},
         true,
         with_local({{"answer", ""}, {"truncated", false}}),
         ""},
        {"ask keeps only answer and truncated",
         "ask_notes",
         ask_args,
         {{"json", {{"answer", "A"}, {"truncated", true}, {"sources", {"x"}}, {"extra", 1}}}},
         true,
         with_local({{"answer", "A"}, {"truncated", true}}),
         ""},
        {"ask a bare array",
         "ask_notes",
         ask_args,
         {{"json", {1}}},
         true,
         with_local({{"answer", ""}, {"truncated", false}}),
         ""},
        {"assistant replaces sources",
         "assistant_turn",
         turn_args,
         {{"json", {{"reply", "R"}, {"sources", {"x"}}, {"narrowed", true}}}},
         true,
         with_local({{"reply", "R"}}),
         ""},
        {"assistant array unchanged", "assistant_turn", turn_args, {{"json", {1}}}, true, {1}, ""},
        {"templates with extra members",
         "list_templates",
         Json::object(),
         {{"json", {{"org", Json::array()}, {"community", Json::array()}, {"more", 1}}}},
         true,
         {{"org", Json::array()}, {"community", Json::array()}, {"more", 1}},
         ""},
        {"template the service rejects",
         "use_template",
         {{"id", "nope"}},
         {{"status", 404}, {"json", {{"error", "Template not found."}}}},
         false,
         nullptr,
         "Template not found."},
        {"no timer running",
         "timer_current",
         Json::object(),
         {{"json", {{"entry", nullptr}}}},
         true,
         {{"entry", nullptr}},
         ""},
        {"detect unchanged",
         "governance_detect",
         {{"meetingId", "m"}, {"transcript", "t"}},
         {{"json", {{"motions", Json::array()}, {"coveredAgendaTitles", {"A"}}}}},
         true,
         {{"motions", Json::array()}, {"coveredAgendaTitles", {"A"}}},
         ""},
    };
    sign_in();
    save_note("n-1", "Call notes", "hello");
    for (const auto& c : cases) {
        // The rows are constant, so the script is copied before the call pattern is added. With
        // "*" a row need not repeat the path its command uses.
        Json script = c.script;
        script["call"] = "*";
        service().script(script);
        Json a = call(c.cmd, c.args);
        // Stops here on a mismatch, because the branches below read either the value or the error,
        // and only one of them means something.
        ASSERT_EQ(answer_ok(a), c.ok) << c.name << ": " << a;
        if (c.ok) {
            EXPECT_EQ(a["value"], c.value) << c.name;
        } else {
            EXPECT_EQ(answer_error(a), c.error) << c.name;
        }
    }
}

// The steps build on each other and must keep their order: empty notebook, blank note, real note,
// all signed out, and only then signed in with the real note deleted.
TEST_F(Features, EmptyNotebookAndSignedOut) {
    // Nothing to ask about: answered without a request, even signed out.
    Json a = call("ask_notes", {{"query", "anything"}, {"everything", true}});
    ASSERT_TRUE(answer_ok(a)) << a;
    // The whole object is compared, so the local answer must have the same five members as one
    // from the service, with zero notes considered.
    EXPECT_EQ(a["value"], Json({{"answer", std::string(kNothingToAsk)},
                                {"sources", Json::array()},
                                {"considered", 0},
                                {"narrowed", false},
                                {"truncated", false}}));
    // A note without text counts as none.
    save_note("blank", "Blank", "   ");
    // The text is three spaces. It has characters but nothing to read, so the answer is the same
    // as with no note at all.
    EXPECT_EQ(call("ask_notes", {{"query", "x"}})["value"]["answer"], std::string(kNothingToAsk));

    // The assistant still asks, and the call routine refuses.
    EXPECT_EQ(answer_error(call("assistant_turn", {{"messages", Json::array()}, {"note", ""}, {"entities", ""}})),
              std::string(kNotSignedIn));
    EXPECT_EQ(answer_error(call("timer_current")), std::string(kNotSignedIn));
    EXPECT_EQ(answer_error(call("governance_meetings")), std::string(kNotSignedIn));
    save_note("n-1", "Call notes", "hello");
    // The same command that answered above is refused now: a note with text gives it something to
    // send, and sending needs an account.
    EXPECT_EQ(answer_error(call("ask_notes", {{"query", "x"}})), std::string(kNotSignedIn));
    // Covers all calls so far, and has to stand before the signed-in call below, which does send.
    EXPECT_EQ(service().requests().size(), 0u);

    // Signed in with an empty notebook, the assistant sends an empty corpus.
    call("delete_note", {{"id", "n-1"}});
    // The blank note is still stored at this point, so the empty corpus below also shows that such
    // a note is left out of what is sent and of the sources.
    sign_in();
    a = call("assistant_turn", {{"messages", Json::array()}, {"note", ""}, {"entities", ""}});
    ASSERT_TRUE(answer_ok(a)) << a;
    EXPECT_EQ(a["value"]["sources"], Json::array());
    EXPECT_EQ(service().requests()[0]["json"]["corpus"], "");
}

// Shows how notes are chosen when they do not all fit, for both commands that send a corpus and
// for both ways of choosing.
TEST_F(Features, NarrowedCorpusCarriesThePreface) {
    sign_in();
    // Two notes over the corpus budget: only the one that matches the question fits.
    save_note("n-1", "Kestrel", "kestrel " + std::string(40000, 'k'));
    // The texts are 40008 and 40006 characters long. Either one fits the budget alone, but their
    // sum of more than 80000 does not, so exactly one is picked. A change of the budget may
    // require other lengths here.
    save_note("n-2", "Other", "other " + std::string(40000, 'o'));

    // The assistant's message repeats "other" three times to pull the choice the wrong way.
    // Kestrel is still selected, because only the user's message serves as the question.
    Json turn = {
        {"messages",
         {{{"role", "user"}, {"content", "kestrel quote"}}, {{"role", "assistant"}, {"content", "other other other"}}}},
        {"note", ""},
        {"entities", ""}};
    Json a = call("assistant_turn", turn);
    ASSERT_TRUE(answer_ok(a)) << a;
    EXPECT_EQ(a["value"]["sources"], Json({"Kestrel"}));
    // Counts the notes looked at and not the ones sent, so it stays 2 although sources has one
    // title.
    EXPECT_EQ(a["value"]["considered"], 2);
    EXPECT_EQ(a["value"]["narrowed"], true);
    std::string corpus = service().requests()[0]["json"]["corpus"];
    const std::string preface =
        "(These are 1 of 2 notes, selected as most relevant to the question. You are NOT looking at the whole "
        "notebook — say so if the answer might depend on notes you cannot see.)\n\n=== NOTE: Kestrel ===\nkestrel ";
    // Checks the beginning only, up to the first word of the note, and cuts the failure message to
    // 300 characters because the corpus is over 40000 long.
    EXPECT_TRUE(corpus.starts_with(preface)) << corpus.substr(0, 300);

    // ask_notes sends the corpus without a preface and reports the selection.
    service().control("/__clear");
    // The record was cleared just before, so the first request read below belongs to this call and
    // not to the assistant's.
    a = call("ask_notes", {{"query", "other"}});
    ASSERT_TRUE(answer_ok(a)) << a;
    EXPECT_EQ(a["value"]["sources"], Json({"Other"}));
    EXPECT_EQ(a["value"]["narrowed"], true);
    EXPECT_TRUE(service().requests()[0]["json"]["corpus"].get<std::string>().starts_with("=== NOTE: Other ===\n"));

    // Everything: newest first, every note that fits, so nothing is narrowed.
    a = call("ask_notes", {{"query", "kestrel"}, {"everything", true}});
    // The question names Kestrel, yet the note saved last is taken, so relevance plays no part in
    // this mode. Kestrel no longer fits behind it, and narrowed stays false all the same.
    EXPECT_EQ(a["value"]["sources"], Json({"Other"}));
    EXPECT_EQ(a["value"]["narrowed"], false);
}

// Calls the function directly and needs no host or service, so it is a plain test outside the
// fixture.
TEST(AssistantQuestion, LastUserMessageDecides) {
    struct Case {
        const char* name;
        Json messages;
        std::string question;
    };
    // There is no falling back to an earlier message: when the last user message has no content,
    // or the number 1, the question is "" and not "a". Entries that are not user messages are
    // passed over, which covers "User" with a capital and the bare 5. In the first row the two
    // pairs form one JSON object, not an array of messages.
    const Case cases[] = {
        {"not an array", {{"role", "user"}, {"content", "q"}}, ""},
        {"empty", Json::array(), ""},
        {"last user before the reply",
         {{{"role", "user"}, {"content", "a"}},
          {{"role", "user"}, {"content", "b"}},
          {{"role", "assistant"}, {"content", "c"}}},
         "b"},
        {"last user without content", {{{"role", "user"}, {"content", "a"}}, {{"role", "user"}}}, ""},
        {"last user with a numeric content",
         {{{"role", "user"}, {"content", "a"}}, {{"role", "user"}, {"content", 1}}},
         ""},
        {"role case matters", {{{"role", "user"}, {"content", "a"}}, {{"role", "User"}, {"content", "b"}}, 5}, "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(assistant_question(c.messages), c.question) << c.name;
}

// In demo mode the same commands run with canned answers in place of the service. Entering it must
// come first, since the calls before it would go to the network with the account just written.
TEST_F(Features, DemoModeAnswersFromTheResponder) {
    sign_in();  // a signed-in account does not matter in the demo
    Json entered = call("enter_demo");
    ASSERT_TRUE(answer_ok(entered)) << entered;
    const Json& sample = demo_sample_call();
    // The fuse answer depends on this exact text: the sample transcript gets the sample's notes,
    // and "another call" gets the refusal.
    std::string transcript = sample["transcript"];

    Json a = call("fuse_notes", {{"scratch", ""}, {"transcript", transcript}});
    ASSERT_TRUE(answer_ok(a)) << a;
    EXPECT_EQ(a["value"], Json({{"notes", sample["notes"]}, {"truncated", false}}));
    EXPECT_EQ(answer_error(call("fuse_notes", {{"scratch", ""}, {"transcript", "another call"}})),
              std::string(kDemoRefusal));

    a = call("extract_entities", {{"scratch", ""}, {"transcript", transcript}, {"notes", ""}});
    ASSERT_TRUE(answer_ok(a)) << a;
    // The sample goes through the same reader and writer as a real answer, so the expected value
    // has any missing fields filled with "" and its unknown keys dropped.
    EXPECT_EQ(a["value"], extraction_to_value(extraction_from_value(sample["extraction"]).value()));

    save_note("n-1", "Call notes", "hello");
    a = call("ask_notes", {{"query", "hello"}});
    ASSERT_TRUE(answer_ok(a)) << a;
    EXPECT_EQ(a["value"]["answer"], std::string(kDemoAskAnswer));
    EXPECT_EQ(a["value"]["truncated"], false);
    // A lower bound, so the check holds whether or not the demo notebook has notes besides the one
    // saved here. The next line ties the titles to that count, as nothing is left out.
    EXPECT_GE(a["value"]["considered"].get<uint64_t>(), 1u);
    EXPECT_EQ(a["value"]["sources"].size(), a["value"]["considered"].get<uint64_t>());

    a = call("assistant_turn", {{"messages", Json::array()}, {"note", ""}, {"entities", ""}});
    ASSERT_TRUE(answer_ok(a)) << a;
    EXPECT_EQ(a["value"]["reply"], std::string(kDemoAssistantReply));
    // Only the reply is canned. The host still adds its own sources and counts, so their presence
    // is checked without fixed values.
    EXPECT_TRUE(a["value"]["sources"].is_array());
    EXPECT_TRUE(a["value"].contains("considered"));
    EXPECT_EQ(a["value"]["narrowed"], false);

    // Checked at the end so that it covers every call above, the refused one included: despite the
    // account on disk, none reached the service.
    EXPECT_EQ(service().requests().size(), 0u);
}

}  // namespace
