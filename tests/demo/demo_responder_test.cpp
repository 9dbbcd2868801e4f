/*
 * Checks the demo backend through demo_respond, which takes a path and a JSON body and gives back
 * a value or an error text. The Responder fixture points APPDATA at a temporary folder and swaps
 * the sleeper, so answers come without waiting and the requested pauses can be compared. Tests of
 * the stored CRM send contacts to /crm/ingest, then read crm.json from disk or ask /crm/entities,
 * so both the file and the answer built from it are covered. The text tests need no fixture, and
 * the last test leaves the real sleeper in place to measure elapsed time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "core/fs.h"
#include "demo/demo_crm.h"
#include "demo/demo_data.h"
#include "demo/demo_delay.h"
#include "demo/demo_mode.h"
#include "demo/demo_responder.h"
#include "demo/demo_sample.h"
#include "framework/task_pool.h"
#include "host_session.h"
#include "notebook/data_folder.h"

namespace quillary {
namespace {

using test::TempDir;

// Takes the expected strings from the same sample the responder uses, so the tests hold no copy of
// its wording. The get call throws if the key does not hold a string.
std::string sample_text(const char* key) { return demo_sample_call()[key].get<std::string>(); }

// A data folder of its own, and pauses that are recorded instead of slept.
struct Responder : ::testing::Test {
    TempDir appdata;
    // Guards pauses, because the sleeper can be called from several threads at once, as when
    // OverlappingSendsAllLand sends from eight.
    std::mutex mutex;
    std::vector<uint64_t> pauses;

    void SetUp() override {
        ::setenv("APPDATA", appdata.path().c_str(), 1);
        // Calling wake at once stands in for the end of the pause, so a 1600 ms answer arrives
        // without delay while its length is still recorded.
        set_demo_sleeper_for_tests([this](uint64_t ms, std::function<void()> wake) {
            {
                std::lock_guard lock(mutex);
                pauses.push_back(ms);
            }
            // Runs after the inner scope has released the mutex, so whatever wake resumes can ask
            // for another pause without blocking on a lock this thread already holds.
            wake();
        });
    }
    void TearDown() override {
        // The installed sleeper captures this fixture, so it has to be gone before the fixture is
        // destroyed and before a later test pauses.
        set_demo_sleeper_for_tests(nullptr);
        ::unsetenv("APPDATA");
    }

    // Uses EXPECT rather than ASSERT because a function that returns a value cannot use ASSERT.
    // After a failure the caller gets a null Json and the test goes on.
    Json respond_ok(const std::string& path, const Json& body) {
        auto r = demo_respond(path, body);
        EXPECT_TRUE(r.ok()) << path << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Json();
    }
    // Reads the file itself instead of asking /crm/entities, so a test sees what was really
    // written and not what the responder would substitute for it.
    Json stored_crm() {
        auto text = read_file(demo_dir() / "crm.json");
        EXPECT_TRUE(text.ok());
        if (!text.ok()) return Json();
        // Written for a person to read: two-space indentation.
        EXPECT_NE(text->find("\n  \""), std::string::npos);
        return *parse_json_strict(*text);
    }
    // Puts arbitrary text in place, valid or not, creating the folder first because no ingest may
    // have run yet.
    void store_crm(std::string_view text) {
        ASSERT_TRUE(create_dirs(demo_dir()).ok());
        ASSERT_TRUE(write_file_atomic(demo_dir() / "crm.json", text).ok());
    }
};

TEST(DemoText, NormalizeKeepsAsciiLettersAndDigits) {
    // In the second case both bytes of each accented letter are dropped, leaving "Caf", "n" and
    // "code". Its literal is split because a hex escape takes in every hex digit that follows:
    // unsplit, the c of "code" would become part of \xaf.
    struct Case {
        const char* text;
        const char* normalized;
    } cases[] = {
        {"Hello, World 42!", "helloworld42"},
        {"Caf\xc3\xa9 \xc3\x9cn\xc3\xaf"
         "code",
         "cafncode"},
        {"", ""},
        {"\xef\xbc\xa1\xef\xbc\x91 A-1\n\t", "a1"},  // full-width letters are not ASCII
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_alnum(c.text), c.normalized) << c.text;
    std::string out = "x";
    // The two-argument form appends to out without clearing it: "x" stays and "Y z" adds "yz".
    normalize_alnum("Y z", out);
    EXPECT_EQ(out, "xyz");
}

TEST(DemoText, SampleCallIsRecognisedByItsFirst160LettersAndDigits) {
    std::string sample = sample_text("transcript");
    std::string reshaped;
    // Changes only what normalising removes: case, spacing and punctuation. The reshaped text must
    // therefore still count as the sample.
    for (char c : sample) {
        if (c == ' ')
            reshaped += ",  ... ";
        else
            reshaped += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::string reduced = normalize_alnum(sample);
    // The cases below cut at 159 and 160, so the reduced sample has to be longer than that for the
    // cuts to mean anything.
    ASSERT_GT(reduced.size(), 160u);
    struct Case {
        std::string text;
        bool sample;
    } cases[] = {
        {sample, true},
        {reshaped, true},
        {reduced.substr(0, 160) + " and then something else entirely", true},
        {reduced.substr(0, 159), false},
        {reduced.substr(0, 159) + "!", false},
        {"", false},
        {"x" + reduced, false},
        {sample_text("notes"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_sample_call(c.text), c.sample) << c.text.substr(0, 60);
}

TEST_F(Responder, AnswersByPath) {
    std::string transcript = sample_text("transcript");
    std::string notes = sample_text("notes");
    Json refused = std::string(kDemoRefusal);
    Json needs_account = std::string(kDemoNeedsAccount);
    Json extraction = demo_sample_call()["extraction"];
    // One row for each request, with exactly one of answer and error non-null. The /ai/extract
    // rows show that sample notes are accepted with white space around them, but not with "more"
    // added to the end.
    struct Case {
        std::string path;
        Json body;
        uint64_t pause;
        Json answer;  // the value, or
        Json error;   // the error text
    } cases[] = {
        {"/ai/fuse",
         {{"transcript", transcript}, {"scratch", "x"}},
         1400,
         {{"notes", notes}, {"truncated", false}},
         nullptr},
        // Fusing has no notes test: the sample notes do not help a foreign transcript.
        {"/ai/fuse", {{"transcript", "Hello there"}, {"notes", notes}}, 1400, nullptr, refused},
        {"/ai/fuse", {{"transcript", 42}}, 1400, nullptr, refused},
        {"/ai/fuse", Json::array({transcript}), 1400, nullptr, refused},
        {"/ai/extract", {{"transcript", transcript}, {"notes", ""}}, 1200, extraction, nullptr},
        {"/ai/extract", {{"transcript", "Hello"}, {"notes", " \n\t" + notes + "\n\n "}}, 1200, extraction, nullptr},
        {"/ai/extract", {{"transcript", "Hello"}, {"notes", notes + "more"}}, 1200, nullptr, refused},
        {"/corvel/draft",
         {{"notes", notes}, {"dealSignal", nullptr}},
         1600,
         {{"demo", true}, {"quote", demo_sample_call()["quote"]}, {"reviewUrl", nullptr}},
         nullptr},
        {"/corvel/draft",
         {{"transcript", transcript}},
         1600,
         {{"demo", true}, {"quote", demo_sample_call()["quote"]}, {"reviewUrl", nullptr}},
         nullptr},
        {"/corvel/draft", Json::object(), 1600, nullptr, refused},
        {"/crm/ingest", Json::object(), 700, {{"demo", true}, {"created", {{"contacts", Json::array()}}}}, nullptr},
        {"/crm/entities", Json::object(), 0, demo_builtin_crm(), nullptr},
        {"/ai/ask", {{"question", "q"}}, 500, {{"answer", kDemoAskAnswer}, {"truncated", false}}, nullptr},
        {"/ai/assistant", Json::object(), 500, {{"reply", kDemoAssistantReply}}, nullptr},
        {"/time/projects", Json::object(), 0, {{"projects", Json::array()}}, nullptr},
        {"/templates/list", Json::object(), 0, {{"org", Json::array()}, {"community", Json::array()}}, nullptr},
        {"/time/timer/current", Json::object(), 0, {{"entry", nullptr}}, nullptr},
        {"/governance/meetings",
         Json::object(),
         0,
         {{"governanceEnabled", false}, {"meetings", Json::array()}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + write_json(c.body).substr(0, 80));
        // The whole table runs in one fixture, so pauses left by the previous row would otherwise
        // be counted in this one.
        pauses.clear();
        auto r = demo_respond(c.path, c.body);
        if (c.error.is_null()) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, c.answer);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error.get<std::string>());
        }
        // A pause of 0 means the sleeper is not called at all; a recorded pause of 0 ms would fail
        // here.
        EXPECT_EQ(pauses, c.pause ? std::vector<uint64_t>{c.pause} : std::vector<uint64_t>{});
    }
    // Every other path asks for an account at once; paths are compared exactly.
    for (const char* path : {"/templates/create", "/templates/use", "/time/log", "/time/timer/start",
                             "/time/timer/stop", "/governance/meeting", "/governance/detect", "/governance/capture",
                             "/auth/session", "/ai/fuse/", "/AI/FUSE", "ai/fuse", ""}) {
        pauses.clear();
        // The body carries the sample transcript, which /ai/fuse would accept, so the refusal can
        // only come from the path.
        auto r = demo_respond(path, {{"transcript", transcript}});
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_EQ(r.error(), needs_account.get<std::string>()) << path;
        EXPECT_TRUE(pauses.empty()) << path;
    }
}

TEST_F(Responder, IngestMergesContactsIntoTheStoredCrm) {
    // Wraps a contact list in the entities.contacts shape that /crm/ingest reads, and fails the
    // test if the answer is an error.
    auto ingest = [&](Json contacts) { return respond_ok("/crm/ingest", {{"entities", {{"contacts", contacts}}}}); };
    Json builtin = demo_builtin_crm();

    // A new company and person get ids from their normalised names; the role is the title.
    Json a = ingest(Json::array({{{"name", "  Contact One\t"}, {"company", " Example Co. "}, {"role", "Owner"}}}));
    EXPECT_EQ(a, (Json{{"demo", true}, {"created", {{"contacts", {"Contact One"}}}}}));
    Json crm = stored_crm();
    EXPECT_EQ(crm["companies"].size(), builtin["companies"].size() + 1);
    // The id is a prefix plus the normalised name: "Example Co." gives "exampleco". The person's
    // id joins both names, "contactone" and "exampleco", so the same name at another company is
    // another person.
    EXPECT_EQ(crm["companies"].back(), (Json{{"id", "demo-co-exampleco"}, {"name", "Example Co."}}));
    EXPECT_EQ(crm["people"].back(), (Json{{"id", "demo-p-contactoneexampleco"},
                                          {"name", "Contact One"},
                                          {"company", "Example Co."},
                                          {"companyId", "demo-co-exampleco"},
                                          {"title", "Owner"}}));
    EXPECT_EQ(crm["deals"], builtin["deals"]);
    EXPECT_EQ(respond_ok("/crm/entities", Json::object()), crm);

    // Blank names are skipped; an empty company gives a null company id; a missing role a null
    // title; an exact company name reuses its id.
    Json b = ingest(Json::array({{{"name", " \xe2\x80\x83 "}, {"company", "Ghost"}},
                                 {{"company", "Nobody"}},
                                 "not a contact",
                                 {{"name", "Solo"}, {"company", ""}, {"role", "Freelancer"}},
                                 {{"name", "Wren Tally"}, {"company", "Tidewick Physiotherapy"}}}));
    EXPECT_EQ(b["created"]["contacts"], (Json{"Solo", "Wren Tally"}));
    crm = stored_crm();
    // Still one more than the built-in list: "Ghost" belongs to a skipped contact, an empty
    // company adds nothing, and Tidewick Physiotherapy is already there.
    EXPECT_EQ(crm["companies"].size(), builtin["companies"].size() + 1);
    size_t n = crm["people"].size();
    EXPECT_EQ(crm["people"][n - 2], (Json{{"id", "demo-p-solo"},
                                          {"name", "Solo"},
                                          {"company", ""},
                                          {"companyId", nullptr},
                                          {"title", "Freelancer"}}));
    // The built-in id is shorter than the one the name would give,
    // "demo-co-tidewickphysiotherapy", so this shows the id was looked up and not derived afresh.
    EXPECT_EQ(crm["people"][n - 1]["companyId"], "demo-co-tidewick");
    EXPECT_TRUE(crm["people"][n - 1]["title"].is_null());

    // Sending a contact again replaces the person, who moves to the end; the name is listed
    // each time.
    Json again = ingest(Json::array({{{"name", "Contact One"}, {"company", "Example Co."}, {"role", "Director"}}}));
    EXPECT_EQ(again["created"]["contacts"], (Json{"Contact One"}));
    crm = stored_crm();
    // n was taken before the repeat, so an equal size proves that the old entry was removed and
    // not merely joined by a new one.
    EXPECT_EQ(crm["people"].size(), n);
    EXPECT_EQ(crm["people"].back()["id"], "demo-p-contactoneexampleco");
    EXPECT_EQ(crm["people"].back()["title"], "Director");

    // Names that differ only in case or punctuation are other companies, even with equal ids.
    ingest(Json::array({{{"name", "Ada"}, {"company", "tidewick physiotherapy"}},
                        {{"name", "Bo"}, {"company", "Tidewick-Physiotherapy"}}}));
    crm = stored_crm();
    int same_id = 0;
    for (const Json& c : crm["companies"]) same_id += c["id"] == "demo-co-tidewickphysiotherapy";
    // Both spellings normalise to "tidewickphysiotherapy". The built-in company is not counted, as
    // its id is "demo-co-tidewick".
    EXPECT_EQ(same_id, 2);
    // Three more than the built-in list: Example Co. from the first ingest and the two spellings
    // just sent.
    EXPECT_EQ(crm["companies"].size(), builtin["companies"].size() + 3);
}

TEST_F(Responder, UnusableCrmFilesReadAsTheBuiltInOne) {
    Json builtin = demo_builtin_crm();
    EXPECT_EQ(load_demo_crm(), builtin);  // no file at all
    // Covers text that is cut short, valid JSON whose top level is not an object, and a good
    // object with something after it.
    for (std::string_view text : {"{", "[1,2]", "\"crm\"", "null", "{\"companies\":[]} x"}) {
        store_crm(text);
        EXPECT_EQ(respond_ok("/crm/entities", Json::object()), builtin) << text;
    }
    // A merge on top of an unusable file starts from the built-in CRM.
    store_crm("[1,2]");
    respond_ok("/crm/ingest", {{"entities", {{"contacts", {{{"name", "Ada"}, {"company", "Cobwright Dental"}}}}}}});
    Json crm = stored_crm();
    EXPECT_EQ(crm["people"].size(), builtin["people"].size() + 1);
    EXPECT_EQ(crm["deals"], builtin["deals"]);

    // An object without the arrays is kept as it is; the name still counts.
    store_crm("{\"companies\":[],\"note\":1}");
    Json r = respond_ok("/crm/ingest", {{"entities", {{"contacts", {{{"name", "Ada"}, {"company", "New Co"}}}}}}});
    EXPECT_EQ(r["created"]["contacts"], (Json{"Ada"}));
    // The file had no people array and none is created, so Ada is listed in the answer but not
    // stored. The companies array did exist and gains New Co, while the unrelated note survives
    // the rewrite.
    EXPECT_EQ(stored_crm(), (Json{{"companies", {{{"id", "demo-co-newco"}, {"name", "New Co"}}}}, {"note", 1}}));
}

// An ingest reads the file, merges and writes it back. If two of them interleaved, the later write
// would lose the earlier one's person and the counts would fall short.
TEST_F(Responder, OverlappingSendsAllLand) {
    constexpr int kSends = 8;
    std::vector<std::thread> threads;
    for (int i = 0; i < kSends; ++i)
        threads.emplace_back([i] {
            // Eight different people share two companies, since i % 2 gives only "Co 0" and "Co
            // 1". The merge must therefore also find a company that another thread has just added.
            Json contact = {{"name", "Person " + std::to_string(i)}, {"company", "Co " + std::to_string(i % 2)}};
            (void)demo_respond("/crm/ingest", {{"entities", {{"contacts", {contact}}}}});
        });
    for (auto& t : threads) t.join();
    Json crm = stored_crm();
    EXPECT_EQ(crm["people"].size(), demo_builtin_crm()["people"].size() + kSends);
    EXPECT_EQ(crm["companies"].size(), demo_builtin_crm()["companies"].size() + 2);
}

TEST_F(Responder, ADroppedPauseStillAnswers) {
    // Replaces the fixture's sleeper with one that destroys wake without calling it. The responder
    // must treat that as the end of the pause instead of waiting for good.
    set_demo_sleeper_for_tests([](uint64_t, std::function<void()> wake) { wake = nullptr; });
    auto r = demo_respond("/ai/ask", Json::object());
    ASSERT_TRUE(r.ok());
    // As a command calls it: from a task of the shared pool.
    auto answered = std::make_shared<std::promise<Result<Json>>>();
    // The task shares ownership of the promise, so it can still set the value if the wait below
    // gives up and the test returns first.
    spawn_task([answered] {
        answered->set_value(demo_respond("/ai/fuse", {{"transcript", sample_text("transcript")}}));
    });
    auto f = answered->get_future();
    // The time limit turns a hang into a failed test.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get()->at("notes"), sample_text("notes"));
}

// The one check against the real clock: the pauses overlap instead of queueing, whether the
// callers are threads of their own or tasks of the shared pool, as commands are.
TEST(DemoPause, TenFusesTakeAboutOnePause) {
    Json body = {{"transcript", sample_text("transcript")}};
    std::mutex mutex;
    std::condition_variable cv;
    int done = 0, ok = 0;
    // Notifies while holding the mutex, so the waiting test cannot see the last count, return and
    // destroy cv while notify_all is still running.
    auto finished = [&](bool good) {
        std::lock_guard lock(mutex);
        ++done;
        ok += good;
        cv.notify_all();
    };
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> callers;
    for (int i = 0; i < 10; ++i) {
        callers.emplace_back([&] { finished(demo_respond("/ai/fuse", body).ok()); });
        spawn_task([&] { finished(demo_respond("/ai/fuse", body).ok()); });
    }
    for (auto& t : callers) t.join();
    std::unique_lock lock(mutex);
    // Joining covers only the ten threads. The pool tasks have no handle to join and use this
    // test's locals by reference, so the count of 20 is what shows they are finished.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return done == 20; }));
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(ok, 20);
    // The lower limit proves that a real pause took place. The upper one, 2800 ms, leaves no room
    // for two pauses in a row; all twenty in sequence would need 28000 ms.
    EXPECT_GE(elapsed.count(), 1400);
    EXPECT_LT(elapsed.count(), 2 * 1400) << "the pauses ran one after another";
}

}  // namespace
}  // namespace quillary
