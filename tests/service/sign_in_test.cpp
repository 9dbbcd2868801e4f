// Sign-in, accounts and organisations through quillary-host and the fake service.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "core/fs.h"
#include "fake_service.h"
#include "host_session.h"
#include "long_home.h"

using namespace quillary;
using quillary::test::answer_error;
using quillary::test::answer_ok;
using quillary::test::FakeService;
using quillary::test::HostSession;
using quillary::test::TempDir;

namespace {

Json org(const std::string& id) { return {{"id", id}, {"name", "Name " + id}, {"slug", id}, {"role", "member"}}; }

class SignIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_service = std::make_unique<FakeService>(); }
    static void TearDownTestSuite() { s_service.reset(); }

    void SetUp() override {
        s_service->reset();
        m_host = std::make_unique<HostSession>(std::map<std::string, std::string>{
            {"HOME", m_home.path()}, {"APPDATA", "\x01unset"}, {"QUILLARY_API_BASE", s_service->base()}});
    }
    void TearDown() override { EXPECT_EQ(m_host->finish(), 0); }

    fs::path auth_file() const { return fs::path(m_home.path()) / "lf-quillary" / "auth.json"; }
    bool auth_exists() const {
        std::error_code ec;
        return fs::exists(auth_file(), ec);
    }
    void write_auth(const Json& auth) const {
        ASSERT_TRUE(create_dirs(auth_file().parent_path()).ok());
        ASSERT_TRUE(write_file_atomic(auth_file(), auth.dump()).ok());
    }
    void users(const Json& u) const { s_service->control("/__users", u); }
    Json call(const std::string& cmd, const Json& args = Json::object()) { return m_host->call(cmd, args); }
    Json verify(const std::string& email, const std::string& code = "123456") {
        return call("quillary_verify", {{"email", email}, {"code", code}});
    }
    Json auth() {
        Json a = call("get_auth");
        EXPECT_TRUE(answer_ok(a));
        return a["value"];
    }
    static std::vector<std::string> emails(const Json& status) {
        std::vector<std::string> out;
        for (const auto& e : status["accounts"]) out.push_back(e["email"]);
        return out;
    }

    static std::unique_ptr<FakeService> s_service;
    TempDir m_home;
    std::unique_ptr<HostSession> m_host;
};

std::unique_ptr<FakeService> SignIn::s_service;

// A recording made signed out and interrupted moves with the rest of the local data at the
// sign-in, so the signed-in notebook offers it; before, it stayed hidden in "local" until logout.
TEST_F(SignIn, ARecordingMadeSignedOutIsOfferedAfterTheSignIn) {
    users({{"a@x.com", {{"orgs", {org("A")}}}}});
    std::map<std::string, std::string> env = {{"HOME", m_home.path()},
                                              {"APPDATA", "\x01unset"},
                                              {"QUILLARY_API_BASE", s_service->base()},
                                              {"QUILLARY_AUDIO", "fake"},
                                              {"QUILLARY_WHISPER_CLI", "\x01unset"},
                                              {"QUILLARY_WHISPER_MODEL", "\x01unset"}};
    fs::path local = fs::path(m_home.path()) / "lf-quillary" / "accounts" / "local" / "recordings";
    {
        HostSession recording(env);
        ASSERT_TRUE(answer_ok(recording.call("start_capture")));
        std::this_thread::sleep_for(std::chrono::milliseconds(2600));  // past the spool's first flush
        recording.kill_hard();
    }
    std::vector<std::string> spools;
    for (const auto& e : fs::directory_iterator(local)) spools.push_back(e.path().filename().string());
    ASSERT_EQ(spools.size(), 1u);

    HostSession host(env);
    Json before = host.call("list_recovered_recordings");
    ASSERT_TRUE(answer_ok(before)) << before;
    ASSERT_EQ(before["value"].size(), 1u);
    ASSERT_TRUE(answer_ok(host.call("quillary_verify", {{"email", "a@x.com"}, {"code", "123456"}})));
    Json after = host.call("list_recovered_recordings");
    ASSERT_TRUE(answer_ok(after)) << after;
    ASSERT_EQ(after["value"].size(), 1u) << after;
    EXPECT_EQ(after["value"][0]["id"], before["value"][0]["id"]);
    EXPECT_TRUE(fs::is_empty(local));
    EXPECT_EQ(host.finish(), 0);
}

TEST_F(SignIn, FromSignedOutToTwoAccountsAndBack) {
    users({{"a@x.com", {{"orgs", {org("A"), org("B")}}}}, {"b@x.com", {{"orgs", {org("C")}}}}});
    Json status = auth();
    EXPECT_FALSE(status["signedIn"]);
    EXPECT_FALSE(status["demo"]);
    EXPECT_EQ(status["accounts"], Json::array());

    auto sent = call("quillary_send_code", {{"email", "a@x.com"}});
    ASSERT_TRUE(answer_ok(sent)) << sent;
    EXPECT_TRUE(sent["value"].is_null());
    EXPECT_EQ(answer_error(verify("a@x.com", "000000")), "Invalid or expired code.");
    EXPECT_FALSE(auth_exists());

    // Two organisations: none chosen until the user picks one.
    auto first = verify("a@x.com");
    ASSERT_TRUE(answer_ok(first)) << first;
    EXPECT_FALSE(first["value"].contains("token"));
    EXPECT_EQ(first["value"]["orgs"].size(), 2u);
    EXPECT_EQ(first["value"]["email"], "a@x.com");
    status = auth();
    EXPECT_TRUE(status["signedIn"]);
    EXPECT_EQ(status["email"], "a@x.com");
    EXPECT_EQ(status["orgId"], "");
    EXPECT_FALSE(status["hasOrg"]);
    ASSERT_TRUE(answer_ok(call("set_active_org", {{"orgId", "B"}})));
    status = auth();
    EXPECT_EQ(status["orgId"], "B");
    EXPECT_EQ(status["orgName"], "Name B");
    EXPECT_TRUE(status["hasOrg"]);
    EXPECT_EQ(status["orgs"], Json::array({org("A"), org("B")}));

    // A second account with one organisation is added at the end, chosen and active.
    ASSERT_TRUE(answer_ok(verify("b@x.com")));
    status = auth();
    EXPECT_EQ(status["email"], "b@x.com");
    EXPECT_EQ(status["orgId"], "C");
    EXPECT_EQ(emails(status), (std::vector<std::string>{"a@x.com", "b@x.com"}));
    EXPECT_EQ(status["accounts"][0],
              Json({{"email", "a@x.com"}, {"orgId", "B"}, {"active", false}, {"orgs", {org("A"), org("B")}}}));
    EXPECT_TRUE(status["accounts"][1]["active"]);

    // The active account's token goes with its calls.
    ASSERT_TRUE(answer_ok(call("refresh_session")));
    Json last = s_service->requests().back();
    EXPECT_EQ(last["call"], "/auth/session");
    EXPECT_TRUE(last["headers"]["authorization"].get<std::string>().ends_with("-b@x.com")) << last;
    ASSERT_TRUE(answer_ok(call("switch_account", {{"email", "a@x.com"}})));
    status = auth();
    EXPECT_EQ(status["email"], "a@x.com");
    EXPECT_EQ(status["orgId"], "B");
    ASSERT_TRUE(answer_ok(call("set_active_org", {{"orgId", "A"}})));
    EXPECT_EQ(auth()["orgName"], "Name A");
    EXPECT_EQ(auth()["accounts"][1]["orgId"], "C");

    // Signing out the active account leaves the other one active; the last one takes the file.
    ASSERT_TRUE(answer_ok(call("logout")));
    status = auth();
    EXPECT_EQ(status["email"], "b@x.com");
    EXPECT_EQ(emails(status), std::vector<std::string>{"b@x.com"});
    ASSERT_TRUE(answer_ok(call("logout")));
    EXPECT_FALSE(auth_exists());
    status = auth();
    EXPECT_FALSE(status["signedIn"]);
    EXPECT_EQ(status["email"], "");
    EXPECT_EQ(status["orgs"], Json::array());
    EXPECT_EQ(status["accounts"], Json::array());
}

TEST_F(SignIn, AnswersWithoutAGoodTokenChangeNothing) {
    write_auth({{"demo", true}});
    const Json answers[] = {
        {{"email", "a@x.com"}},
        {{"token", ""}, {"email", "a@x.com"}},
        {{"token", 5}, {"email", "a@x.com"}},
        {{"token", nullptr}},
        Json::array({"token"}),
        nullptr,
    };
    for (const auto& answer : answers) {
        s_service->script({{"call", "/auth/verify"}, {"json", answer}});
        auto a = verify("a@x.com");
        EXPECT_EQ(answer_error(a), "Verification failed.") << answer;
    }
    Json status = auth();
    EXPECT_TRUE(status["demo"]);
    EXPECT_EQ(status["orgName"], "Mossgate Digital (demo)");
}

TEST_F(SignIn, ReturningUserKeepsTheirOrganisationWhileItIsListed) {
    struct Case {
        Json orgs;        // what the second sign-in lists
        std::string org;  // the organisation chosen afterwards
    };
    const Case cases[] = {
        {{org("A"), org("B")}, "B"}, {{org("A")}, "A"},  {{org("A"), org("C")}, ""},
        {Json::array(), ""},         {"not a list", ""},
    };
    for (const auto& c : cases) {
        users({{"a@x.com", {{"orgs", {org("A"), org("B")}}}}});
        ASSERT_TRUE(answer_ok(verify("a@x.com")));
        ASSERT_TRUE(answer_ok(call("set_active_org", {{"orgId", "B"}})));
        users({{"a@x.com", {{"orgs", c.orgs}}}});
        ASSERT_TRUE(answer_ok(verify("a@x.com")));
        Json status = auth();
        EXPECT_EQ(status["orgId"], c.org) << c.orgs;
        EXPECT_EQ(emails(status), std::vector<std::string>{"a@x.com"}) << c.orgs;
    }
}

TEST_F(SignIn, TheServicesSpellingOfTheAddressWins) {
    users({{"ann@x.com", {{"email", "ann@x.com"}}}});
    ASSERT_TRUE(answer_ok(verify("b@x.com")));
    // Typed in other letter case; the service answers its own spelling.
    ASSERT_TRUE(answer_ok(verify("Ann@X.com")));
    Json status = auth();
    EXPECT_EQ(status["email"], "ann@x.com");
    EXPECT_EQ(emails(status), (std::vector<std::string>{"b@x.com", "ann@x.com"}));
    // Verifying again replaces the account in place.
    ASSERT_TRUE(answer_ok(verify("b@x.com")));
    EXPECT_EQ(emails(auth()), (std::vector<std::string>{"b@x.com", "ann@x.com"}));

    EXPECT_EQ(answer_error(call("switch_account", {{"email", "Ann@X.com"}})), "Account not found.");
    EXPECT_EQ(answer_error(call("switch_account", {{"email", " ann@x.com"}})), "Account not found.");
    EXPECT_EQ(auth()["email"], "b@x.com");
    ASSERT_TRUE(answer_ok(call("switch_account", {{"email", "ann@x.com"}})));
    EXPECT_EQ(auth()["email"], "ann@x.com");

    // An answer without an e-mail text keeps the typed one, an empty one is taken as it is.
    s_service->script({{"call", "/auth/verify"}, {"json", {{"token", "t1"}, {"email", 7}}}});
    ASSERT_TRUE(answer_ok(verify("Typed@X.com")));
    EXPECT_EQ(auth()["email"], "Typed@X.com");
}

TEST_F(SignIn, RemovingAccounts) {
    ASSERT_TRUE(answer_ok(verify("a@x.com")));
    ASSERT_TRUE(answer_ok(verify("b@x.com")));
    ASSERT_TRUE(answer_ok(verify("c@x.com")));
    // Another letter case or blanks remove nothing; an unknown address is no error.
    ASSERT_TRUE(answer_ok(call("remove_account", {{"email", "A@x.com"}})));
    ASSERT_TRUE(answer_ok(call("remove_account", {{"email", "nobody@x.com"}})));
    EXPECT_EQ(emails(auth()), (std::vector<std::string>{"a@x.com", "b@x.com", "c@x.com"}));
    // The active account removed: the first remaining one becomes active.
    ASSERT_TRUE(answer_ok(call("remove_account", {{"email", "c@x.com"}})));
    EXPECT_EQ(auth()["email"], "a@x.com");
    ASSERT_TRUE(answer_ok(call("remove_account", {{"email", "a@x.com"}})));
    EXPECT_EQ(auth()["email"], "b@x.com");
    ASSERT_TRUE(answer_ok(call("remove_account", {{"email", "b@x.com"}})));
    EXPECT_FALSE(auth_exists());
    EXPECT_FALSE(auth()["signedIn"]);
    EXPECT_EQ(answer_error(call("set_active_org", {{"orgId", "A"}})), "Not signed in.");
    EXPECT_EQ(answer_error(call("switch_account", {{"email", "b@x.com"}})), "Account not found.");
    // Signed out, logout and remove_account still answer null.
    EXPECT_TRUE(answer_ok(call("logout")));
    EXPECT_TRUE(answer_ok(call("remove_account", {{"email", "b@x.com"}})));
}

TEST_F(SignIn, TheDemoAndTheSignInStatus) {
    // In the demo the status hides stored accounts.
    write_auth({{"demo", true},
                {"accounts", {{{"email", "a@x.com"}, {"token", "t"}, {"org_id", "A"}, {"orgs", {org("A")}}}}}});
    Json status = auth();
    EXPECT_EQ(status, Json({{"signedIn", false},
                            {"demo", true},
                            {"email", ""},
                            {"orgId", ""},
                            {"orgName", "Mossgate Digital (demo)"},
                            {"hasOrg", false},
                            {"orgs", Json::array()},
                            {"accounts", Json::array()}}));
    // refresh_session is answered by the demo, not the service.
    auto refreshed = call("refresh_session");
    EXPECT_FALSE(answer_ok(refreshed));
    EXPECT_EQ(s_service->requests().size(), 0u);

    // logout without accounts in the demo deletes the file, which ends the demo.
    write_auth({{"demo", true}, {"api_base", "http://127.0.0.1:1"}});
    ASSERT_TRUE(answer_ok(call("logout")));
    EXPECT_FALSE(auth_exists());
    EXPECT_FALSE(auth()["demo"]);
}

TEST_F(SignIn, VerifyInTheDemoEndsItAndSignsIn) {
    write_auth({{"demo", true}});
    ASSERT_TRUE(answer_ok(verify("a@x.com")));
    Json status = auth();
    EXPECT_FALSE(status["demo"]);
    EXPECT_TRUE(status["signedIn"]);
    EXPECT_EQ(status["email"], "a@x.com");
    EXPECT_EQ(status["orgId"], "org-1");
}

TEST_F(SignIn, AnOrganisationOutsideTheListIsAccepted) {
    ASSERT_TRUE(answer_ok(verify("a@x.com")));
    ASSERT_TRUE(answer_ok(call("set_active_org", {{"orgId", "elsewhere"}})));
    Json status = auth();
    EXPECT_EQ(status["orgId"], "elsewhere");
    EXPECT_TRUE(status["hasOrg"]);
    EXPECT_EQ(status["orgName"], "");
    EXPECT_EQ(status["accounts"][0]["orgId"], "elsewhere");
    ASSERT_TRUE(answer_ok(call("set_active_org", {{"orgId", ""}})));
    EXPECT_FALSE(auth()["hasOrg"]);
}

TEST_F(SignIn, RefreshSessionReplacesTheOrganisations) {
    users({{"a@x.com", {{"orgs", {org("A"), org("B")}}}}});
    EXPECT_EQ(answer_error(call("refresh_session")), "Not signed in.");
    EXPECT_EQ(s_service->requests().size(), 0u);

    ASSERT_TRUE(answer_ok(verify("a@x.com")));
    ASSERT_TRUE(answer_ok(call("set_active_org", {{"orgId", "B"}})));
    // No organisations in the answer: nothing changes.
    s_service->script({{"call", "/auth/session"}, {"json", {{"orgs", Json::array()}}}});
    ASSERT_TRUE(answer_ok(call("refresh_session")));
    EXPECT_EQ(auth()["orgs"], Json::array({org("A"), org("B")}));
    // The chosen one is still listed: kept.
    users({{"a@x.com", {{"orgs", {org("B"), org("D")}}}}});
    ASSERT_TRUE(answer_ok(call("refresh_session")));
    EXPECT_EQ(auth()["orgId"], "B");
    EXPECT_EQ(auth()["orgs"], Json::array({org("B"), org("D")}));
    // No longer listed: the first new one.
    users({{"a@x.com", {{"orgs", {org("E"), org("F")}}}}});
    ASSERT_TRUE(answer_ok(call("refresh_session")));
    EXPECT_EQ(auth()["orgId"], "E");
    // The session call carries the token and the organisation.
    Json last = s_service->requests().back();
    EXPECT_EQ(last["call"], "/auth/session");
    EXPECT_TRUE(last["headers"]["authorization"].get<std::string>().starts_with("Bearer tok-"));
    EXPECT_EQ(last["json"], Json({{"orgId", "B"}}));
    // A service error is passed on unchanged.
    s_service->script({{"call", "/auth/session"}, {"status", 401}, {"json", {{"error", "Session expired."}}}});
    EXPECT_EQ(answer_error(call("refresh_session")), "Session expired.");
}

TEST_F(SignIn, ARefreshAnswersForTheAccountThatAsked) {
    users({{"a@x.com", {{"orgs", {org("A")}}}}, {"b@x.com", {{"orgs", {org("B")}}}}});
    ASSERT_TRUE(answer_ok(verify("a@x.com")));
    ASSERT_TRUE(answer_ok(verify("b@x.com")));
    // b's session is asked; while the service thinks, the user switches to a.
    s_service->script({{"call", "/auth/session"}, {"delayMs", 1500}, {"json", {{"orgs", {org("N")}}}}});
    int pending = m_host->send("refresh_session");
    for (int i = 0; i < 100 && s_service->requests().back()["call"] != "/auth/session"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(answer_ok(call("switch_account", {{"email", "a@x.com"}})));
    ASSERT_TRUE(answer_ok(m_host->wait_answer(pending)));
    Json status = auth();
    EXPECT_EQ(status["email"], "a@x.com");
    EXPECT_EQ(status["orgs"], Json::array({org("A")}));
    EXPECT_EQ(status["accounts"][1]["orgs"], Json::array({org("N")}));
    EXPECT_EQ(status["accounts"][1]["orgId"], "N");
}

TEST_F(SignIn, ArgumentsAreCheckedBeforeAnythingIsSent) {
    EXPECT_FALSE(answer_ok(call("quillary_verify", {{"email", "a@x.com"}})));
    EXPECT_FALSE(answer_ok(call("quillary_send_code", {{"email", 5}})));
    EXPECT_FALSE(answer_ok(call("set_active_org", {{"orgId", nullptr}})));
    EXPECT_EQ(s_service->requests().size(), 0u);
}

TEST_F(SignIn, ASignInThatCannotBeStoredIsAnError) {
    // A folder where the file should be: the store cannot be written.
    ASSERT_TRUE(create_dirs(auth_file()).ok());
    ASSERT_TRUE(create_dirs(auth_file() / "x").ok());
    auto a = verify("a@x.com");
    ASSERT_FALSE(answer_ok(a));
    EXPECT_TRUE(answer_error(a).starts_with("Signed in, but the account could not be saved: ")) << a;
    EXPECT_FALSE(auth()["signedIn"]);
    EXPECT_NE(m_host->stderr_text().find("[auth] "), std::string::npos);
}

// Account changes that could not be stored are failures with the system's text: the page must
// not show a change that the next start undoes.
TEST_F(SignIn, AccountChangesThatCannotBeStoredFail) {
    users({{"a@x.com", {{"orgs", {org("A"), org("B")}}}}, {"b@x.com", {{"orgs", {org("C")}}}}});
    ASSERT_TRUE(answer_ok(verify("a@x.com")));
    ASSERT_TRUE(answer_ok(call("set_active_org", {{"orgId", "A"}})));
    ASSERT_TRUE(answer_ok(verify("b@x.com")));
    ASSERT_EQ(m_host->finish(), 0);

    TempDir scratch;
    fs::path home = test::home_that_cannot_replace(m_home.path(), "lf-quillary/auth.json", scratch.path());
    m_host = std::make_unique<HostSession>(std::map<std::string, std::string>{
        {"HOME", home.string()}, {"APPDATA", "\x01unset"}, {"QUILLARY_API_BASE", s_service->base()}});
    ASSERT_EQ(auth()["email"], "b@x.com") << "the store is readable";
    const std::string too_long = std::strerror(ENAMETOOLONG);
    struct Case {
        const char* cmd;
        Json args;
    };
    const Case cases[] = {
        {"switch_account", {{"email", "a@x.com"}}},
        {"set_active_org", {{"orgId", "C"}}},
        {"remove_account", {{"email", "a@x.com"}}},
        {"logout", Json::object()},
    };
    for (const auto& c : cases) {
        Json a = call(c.cmd, c.args);
        EXPECT_FALSE(answer_ok(a)) << c.cmd;
        EXPECT_NE(answer_error(a).find(too_long), std::string::npos) << c.cmd << ": " << a;
    }
    EXPECT_NE(m_host->stderr_text().find("[auth] "), std::string::npos);
    ASSERT_EQ(m_host->finish(), 0);

    // At the next start everything is as the failed commands said it still was.
    m_host = std::make_unique<HostSession>(std::map<std::string, std::string>{
        {"HOME", m_home.path()}, {"APPDATA", "\x01unset"}, {"QUILLARY_API_BASE", s_service->base()}});
    Json status = auth();
    EXPECT_TRUE(status["signedIn"]);
    EXPECT_EQ(status["email"], "b@x.com");
    EXPECT_EQ(emails(status), (std::vector<std::string>{"a@x.com", "b@x.com"}));
}

// A token whose key is gone (a new machine, a wiped keyring) signs its account out: the page is
// asked to sign in again, and the sealed text never goes to the service as the token.
TEST_F(SignIn, AnUnsealableTokenSignsItsAccountOut) {
    users({{"a@x.com", {{"orgs", {org("A")}}}}});
    ASSERT_TRUE(answer_ok(verify("a@x.com")));
    ASSERT_EQ(m_host->finish(), 0);
    Json stored = Json::parse(read_file(auth_file()).value());
    const std::string lost = "qs1:c2VhbGVkIHdpdGggYSBsb3N0IGtleQ==";
    stored["accounts"][0]["token"] = lost;
    write_auth(stored);
    const size_t sent_before = s_service->requests().size();

    m_host = std::make_unique<HostSession>(std::map<std::string, std::string>{
        {"HOME", m_home.path()}, {"APPDATA", "\x01unset"}, {"QUILLARY_API_BASE", s_service->base()}});
    Json status = auth();
    EXPECT_FALSE(status["signedIn"]);
    EXPECT_EQ(status["email"], "a@x.com");
    EXPECT_EQ(answer_error(call("refresh_session")), "Not signed in.");
    EXPECT_EQ(answer_error(call("fuse_notes", {{"scratch", ""}, {"transcript", "t"}})), "Not signed in.");
    EXPECT_EQ(s_service->requests().size(), sent_before) << s_service->requests();
    // A later save does not seal the sealed text again as if it were a token.
    ASSERT_TRUE(answer_ok(call("set_active_org", {{"orgId", "A"}})));
    EXPECT_EQ(read_file(auth_file()).value().find(lost.substr(4)), std::string::npos);
    // Signing in again mends the account.
    ASSERT_TRUE(answer_ok(verify("a@x.com")));
    EXPECT_TRUE(auth()["signedIn"]);
}

}  // namespace
