// The call routine against the fake service, in this process: addresses, the token and
// organisation rules, the order of the error texts and the decoding of answers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/fs.h"
#include "demo/demo_responder.h"
#include "fake_service.h"
#include "host_session.h"
#include "service/body_text.h"
#include "service/service_call.h"

using namespace quillary;
using quillary::test::FakeService;
using quillary::test::TempDir;

namespace {

// Runs api_call in the test process against one fake HTTP service and checks both sides: what the
// service recorded and what the caller got back. Each test starts with a reset service, a new
// empty home folder and the service's address in the environment; store or sign_in then writes the
// account file that api_call reads. A test scripts an answer or changes the base, makes the call,
// then looks at the result and at requests(). The environment belongs to the whole process, so
// these tests cannot share it with others running in parallel threads. The two plain tests check
// text decoding and status lines without the service.
class ServiceCall : public ::testing::Test {
protected:
    // The service lives for the whole suite, so whatever a test scripts or records stays in it
    // until the reset in the next SetUp.
    static void SetUpTestSuite() { s_service = std::make_unique<FakeService>(); }
    static void TearDownTestSuite() { s_service.reset(); }

    // A test that calls neither store nor sign_in runs signed out, because the new home holds no
    // auth.json.
    void SetUp() override {
        s_service->reset();
        s_service->control("/__tokens", Json::object({{"tok-a", "a@x.com"}}));
        m_home = std::make_unique<TempDir>();
        ::setenv("HOME", m_home->path().c_str(), 1);
        ::unsetenv("APPDATA");
        ::setenv("QUILLARY_API_BASE", s_service->base().c_str(), 1);
    }
    // HOME keeps the path of the finished test until the next SetUp replaces it.
    void TearDown() override { ::unsetenv("QUILLARY_API_BASE"); }

    // Writes "auth.json" as given (plain tokens are read as they stand).
    void store(const Json& auth) const {
        fs::path root = fs::path(m_home->path()) / "lf-quillary";
        // A failed ASSERT returns from this helper only: the failure is recorded, but the calling
        // test goes on.
        ASSERT_TRUE(create_dirs(root).ok());
        ASSERT_TRUE(write_file_atomic(root / "auth.json", auth.dump()).ok());
    }
    // Overwrites the whole file, so a second call replaces the account instead of adding one. The
    // list of organisations stays empty on purpose of no test here: org_id alone decides what is
    // sent.
    void sign_in(const std::string& org_id = "org-1", const std::string& token = "tok-a") const {
        store({{"active_email", "a@x.com"},
               {"accounts", {{{"email", "a@x.com"}, {"token", token}, {"org_id", org_id}, {"orgs", Json::array()}}}}});
    }
    const FakeService& service() const { return *s_service; }

    static std::unique_ptr<FakeService> s_service;
    std::unique_ptr<TempDir> m_home;
};

std::unique_ptr<FakeService> ServiceCall::s_service;

TEST_F(ServiceCall, AddressIsTheBaseWithoutTrailingSlashesThenThePrefixAndThePath) {
    struct Case {
        std::string suffix;  // appended to the fake service's base
        std::string path;    // what the service must see
    };
    // Only slashes at the end are dropped: "/x/y//" becomes "/x/y", then "/api/v1/quillary" and
    // "/ai/fuse" follow, which gives "/x/y/api/v1/quillary/ai/fuse".
    const Case cases[] = {
        {"", "/api/v1/quillary/ai/fuse"},      {"/", "/api/v1/quillary/ai/fuse"},
        {"///", "/api/v1/quillary/ai/fuse"},   {"/x", "/x/api/v1/quillary/ai/fuse"},
        {"/x/", "/x/api/v1/quillary/ai/fuse"}, {"/x/y//", "/x/y/api/v1/quillary/ai/fuse"},
    };
    sign_in();
    for (const auto& c : cases) {
        // Empties the record of requests, so that the count of one below belongs to this case
        // alone.
        service().control("/__clear");
        ::setenv("QUILLARY_API_BASE", (service().base() + c.suffix).c_str(), 1);
        // The base is looked up at each call, which is why changing the variable inside the loop
        // takes effect.
        auto r = api_call("/ai/fuse", Json::object(), Auth::Bearer);
        EXPECT_TRUE(r.ok()) << c.suffix << ": " << (r.ok() ? "" : r.error());
        Json seen = service().requests();
        ASSERT_EQ(seen.size(), 1u) << c.suffix;
        EXPECT_EQ(seen[0]["path"], c.path) << c.suffix;
        EXPECT_EQ(seen[0]["method"], "POST");
    }
}

TEST_F(ServiceCall, BaseOfTheStoreWinsOverTheEnvironment) {
    ::setenv("QUILLARY_API_BASE", ("http://127.0.0.1:" + std::to_string(test::refused_port())).c_str(), 1);
    // The environment names a port that refuses connections, so the call can succeed only through
    // this api_base. There is no active_email either: the one stored account still counts as the
    // active one.
    store({{"api_base", service().base() + "/over/"},
           {"accounts", {{{"email", "a@x.com"}, {"token", "tok-a"}, {"org_id", ""}, {"orgs", Json::array()}}}}});
    // The base comes back as stored, slash included. Trimming happens when the call builds its
    // address, as the path checked below shows.
    EXPECT_EQ(resolve_api_base(), service().base() + "/over/");
    auto r = api_call("/time/projects", Json::object(), Auth::Bearer);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(service().requests()[0]["path"], "/over/api/v1/quillary/time/projects");

    // Without either, the built-in base.
    store(Json::object());
    ::unsetenv("QUILLARY_API_BASE");
    // The empty object removed api_base from the store. The variable has to be unset here, as an
    // empty one is a different case, covered by SendFailuresAreRequestFailed.
    EXPECT_EQ(resolve_api_base(), std::string(kBuiltInApiBase));
}

TEST_F(ServiceCall, BearerTokenAndOrganisationRule) {
    struct Case {
        const char* name;
        std::string org_id;  // of the active account
        Json body;           // as the command builds it
        Json sent;           // as the service receives it
    };
    // The account's organisation is added only when the body is an object, has no orgId member and
    // the account's org_id is not empty. What counts is whether the member exists, not its value:
    // {"orgId": null} goes out as null although the account has "org-9".
    const Case cases[] = {
        {"absent gains the account's", "org-9", Json::object(), {{"orgId", "org-9"}}},
        {"present is kept", "org-9", {{"orgId", "mine"}, {"q", 1}}, {{"orgId", "mine"}, {"q", 1}}},
        {"null is kept", "org-9", {{"orgId", nullptr}}, {{"orgId", nullptr}}},
        {"no organisation: unchanged", "", {{"q", "x"}}, {{"q", "x"}}},
        {"not an object: unchanged", "org-9", Json::array({1, 2}), Json::array({1, 2})},
    };
    for (const auto& c : cases) {
        service().control("/__clear");
        // The store is read again for the next call, so rewriting it is enough to change the
        // organisation.
        sign_in(c.org_id);
        auto r = api_call("/ai/ask", c.body, Auth::Bearer);
        EXPECT_TRUE(r.ok()) << c.name;
        Json seen = service().requests();
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0]["json"], c.sent) << c.name;
        const Json& headers = seen[0]["headers"];
        // With the default "", a missing header fails the comparison with the case's name instead
        // of throwing.
        EXPECT_EQ(headers.value("authorization", ""), "Bearer tok-a") << c.name;
        EXPECT_EQ(headers.value("content-type", ""), "application/json") << c.name;
        // These are headers an HTTP client may add by itself. "Expect: 100-continue" would also
        // make it hold back the body until the service agrees.
        EXPECT_FALSE(headers.contains("user-agent")) << c.name;
        EXPECT_FALSE(headers.contains("expect")) << c.name;
        EXPECT_FALSE(headers.contains("cookie")) << c.name;
    }

    // The sign-in calls carry neither token nor organisation, even when signed in.
    service().control("/__clear");
    // Signed in with an organisation, so that there is a token and an orgId that could wrongly be
    // added.
    sign_in("org-9");
    ASSERT_TRUE(api_call("/auth/send-code", {{"email", "a@x.com"}}, Auth::Anonymous).ok());
    Json seen = service().requests();
    ASSERT_EQ(seen.size(), 1u);
    // The parentheses of Json(...) are needed: the preprocessor would take the comma inside bare
    // braces as the start of another macro argument.
    EXPECT_EQ(seen[0]["json"], Json({{"email", "a@x.com"}}));
    EXPECT_FALSE(seen[0]["headers"].contains("authorization"));
}

TEST_F(ServiceCall, LargeBodiesAreSentWithoutWaitingForContinue) {
    sign_in();
    Json body = {{"transcript", std::string(200000, 'w')}};
    auto r = api_call("/ai/fuse", body, Auth::Bearer);
    ASSERT_TRUE(r.ok()) << r.error();
    // The length is compared as the service saw it, so a body cut on its way would fail even if
    // the call succeeded.
    EXPECT_EQ(service().requests()[0]["json"]["transcript"].get<std::string>().size(), 200000u);
}

TEST_F(ServiceCall, AnswersAndTheirErrorTexts) {
    struct Case {
        const char* name;
        Json script;  // the fake service's answer
        bool ok;
        Json value;         // when ok
        std::string error;  // when not; "prefix*" matches the start only
    };
    // A 2xx body must parse as JSON, and its content is not judged. For other codes a string
    // "error" member is the text, even an empty one; failing that, the status line is. So 500 with
    // {"error": 5} gives "500 Internal Server Error". In the last case the 307 leads to another
    // path, whose normal answer is returned.
    const Case cases[] = {
        {"json null", {{"text", "null"}}, true, nullptr, ""},
        {"blanks around", {{"text", " \r\n\t{\"a\":1} \n"}}, true, {{"a", 1}}, ""},
        {"2xx other than 200", {{"status", 201}, {"json", {{"a", 1}}}}, true, {{"a", 1}}, ""},
        {"error member in a 200 is data", {{"json", {{"error", "x"}}}}, true, {{"error", "x"}}, ""},
        {"empty 200", {{"text", ""}}, false, nullptr, "parse failed: *"},
        {"not json", {{"text", "<html>hi</html>"}}, false, nullptr, "parse failed: *"},
        {"401 with error text",
         {{"status", 401}, {"json", {{"error", "Session expired."}}}},
         false,
         nullptr,
         "Session expired."},
        {"error text may be empty", {{"status", 403}, {"json", {{"error", ""}}}}, false, nullptr, ""},
        {"error not a string",
         {{"status", 500}, {"json", {{"error", 5}}}},
         false,
         nullptr,
         "500 Internal Server Error"},
        {"html 502",
         {{"status", 502}, {"text", "<html>bad</html>"}, {"contentType", "text/html"}},
         false,
         nullptr,
         "502 Bad Gateway"},
        {"404 without body", {{"status", 404}, {"text", ""}}, false, nullptr, "404 Not Found"},
        {"unknown code", {{"status", 599}, {"text", "x"}}, false, nullptr, "599 <unknown status code>"},
        {"redirect then answer",
         {{"status", 307}, {"headers", {{"Location", "/api/v1/quillary/time/projects"}}}},
         true,
         {{"projects", Json::array()}},
         ""},
    };
    sign_in();
    for (const auto& c : cases) {
        // The table is const, so a copy gets the member that ties the answer to the path called
        // below.
        Json script = c.script;
        script["call"] = "/ai/fuse";
        service().script(script);
        auto r = api_call("/ai/fuse", Json::object(), Auth::Bearer);
        // Stops on a mismatch, because the branches below read the value or the error, and only
        // one of them exists.
        ASSERT_EQ(r.ok(), c.ok) << c.name << ": " << (r.ok() ? r->dump() : r.error());
        if (c.ok) {
            EXPECT_EQ(*r, c.value) << c.name;
        } else if (c.error.ends_with("*")) {
            // Only the start is compared, since the parser's own wording follows it. An expected
            // "" has no asterisk and is compared exactly.
            EXPECT_TRUE(r.error().starts_with(c.error.substr(0, c.error.size() - 1))) << c.name << ": " << r.error();
        } else {
            EXPECT_EQ(r.error(), c.error) << c.name;
        }
    }
}

TEST_F(ServiceCall, ParseFailureNamesThePlaceAndCarriesTheWholeText) {
    sign_in();
    // The line break puts the broken word "tru" on the second line of the body, which is the place
    // the error must name.
    service().script({{"call", "/ai/fuse"}, {"text", "{\"a\":\n tru}"}});
    auto r = api_call("/ai/fuse", Json::object(), Auth::Bearer);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("parse failed: ")) << r.error();
    EXPECT_NE(r.error().find("line 2"), std::string::npos) << r.error();
    // The answer is appended as received, with its line break unescaped, and nothing follows it.
    EXPECT_TRUE(r.error().ends_with("; raw: {\"a\":\n tru}")) << r.error();

    service().script({{"call", "/ai/fuse"}, {"text", ""}});
    r = api_call("/ai/fuse", Json::object(), Auth::Bearer);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().ends_with("; raw: ")) << r.error();
}

TEST_F(ServiceCall, AnswersAreDecodedByTheirCharset) {
    // Every case carries {"a":"é€"} (or what its charset can hold) in some encoding.
    struct Case {
        const char* name;
        // "encoding" is how the fake service writes the bytes, "charset" what it claims in the
        // header; they differ in some cases on purpose. "contentType" gives the whole header
        // instead.
        Json script;
        std::string a;  // the decoded member
    };
    // A byte order mark decides first, then the header's charset, and UTF-8 is the fallback.
    // UTF-16BE bytes with a mark are therefore read correctly under "iso-8859-1". A header that is
    // not a proper media type, or holds non-ASCII bytes, is ignored as a whole: its "utf-16le" has
    // no effect and the body is read as UTF-8.
    const Case cases[] = {
        {"utf-8 default", {{"json", {{"a", "é€"}}}}, "é€"},
        {"utf-8 bom", {{"json", {{"a", "é€"}}}, {"bom", true}}, "é€"},
        {"utf-16le bom, no charset", {{"json", {{"a", "é€"}}}, {"encoding", "utf-16-le"}, {"bom", true}}, "é€"},
        {"utf-16be bom, no charset", {{"json", {{"a", "é€"}}}, {"encoding", "utf-16-be"}, {"bom", true}}, "é€"},
        {"bom wins over charset",
         {{"json", {{"a", "é€"}}}, {"encoding", "utf-16-be"}, {"bom", true}, {"charset", "iso-8859-1"}},
         "é€"},
        {"utf-16le by charset", {{"json", {{"a", "é€"}}}, {"encoding", "utf-16-le"}, {"charset", "UTF-16LE"}}, "é€"},
        {"utf-16 means little-endian",
         {{"json", {{"a", "é€"}}}, {"encoding", "utf-16-le"}, {"charset", "utf-16"}},
         "é€"},
        {"utf-16be by quoted charset",
         {{"json", {{"a", "é€"}}},
          {"encoding", "utf-16-be"},
          {"contentType", "application/json; charset=\"utf-16be\""}},
         "é€"},
        {"latin-1", {{"json", {{"a", "é"}}}, {"encoding", "latin-1"}, {"charset", "ISO-8859-1"}}, "é"},
        // {"a":"<89>"}: per mille in windows-1252, a C1 control in ISO-8859-1
        {"windows-1252 is not latin-1", {{"base64", "eyJhIjoiiSJ9"}, {"charset", "windows-1252"}}, "‰"},
        {"cp1252", {{"json", {{"a", "€ “q”"}}}, {"encoding", "cp1252"}, {"charset", "cp1252"}}, "€ “q”"},
        {"iso-8859-2", {{"json", {{"a", "Łódź"}}}, {"encoding", "iso-8859-2"}, {"charset", "iso-8859-2"}}, "Łódź"},
        {"shift_jis", {{"json", {{"a", "日本語"}}}, {"encoding", "shift_jis"}, {"charset", "Shift_JIS"}}, "日本語"},
        {"koi8-r", {{"json", {{"a", "Привет"}}}, {"encoding", "koi8-r"}, {"charset", "\"koi8-r\""}}, "Привет"},
        {"us-ascii with a stray byte", {{"base64", "eyJhIjoiQf8ifQ=="}, {"charset", "us-ascii"}}, "A\uFFFD"},
        {"unknown charset is utf-8", {{"json", {{"a", "é€"}}}, {"charset", "x-klingon"}}, "é€"},
        {"converter options are not a charset",
         {{"json", {{"a", "é€"}}}, {"contentType", "application/json; charset=\"ibm-943,swaplfnl\""}},
         "é€"},
        {"non-ASCII header ignored",
         {{"json", {{"a", "é€"}}}, {"contentType", "application/json; charset=utf-16le; x=\xC3\xA9"}},
         "é€"},
        {"not a media type ignored", {{"json", {{"a", "é€"}}}, {"contentType", "charset=utf-16le"}}, "é€"},
        // {"a":"<FF>"}: a byte that is not UTF-8
        {"invalid utf-8 replaced", {{"base64", "eyJhIjoi/yJ9"}}, "\uFFFD"},
    };
    sign_in();
    for (const auto& c : cases) {
        Json script = c.script;
        script["call"] = "/ai/fuse";
        service().script(script);
        auto r = api_call("/ai/fuse", Json::object(), Auth::Bearer);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        // A missing member becomes "?", which no case expects, so it shows up as a plain mismatch.
        EXPECT_EQ(r->value("a", std::string("?")), c.a) << c.name;
    }
}

TEST(BodyText, BrokenUtf16BecomesReplacementCharacters) {
    struct Case {
        const char* name;
        // Built with an explicit length, because several inputs contain zero bytes at which a C
        // string would end.
        std::string bytes;
        BodyCharset charset;
        std::string text;
    };
    const Case cases[] = {
        {"pair", std::string("\x3D\xD8\x00\xDE", 4), {BodyCharset::Utf16Le}, "\U0001F600"},
        {"lone high", std::string("\x3D\xD8\x41\x00", 4), {BodyCharset::Utf16Le}, "\uFFFDA"},
        {"lone low", std::string("\xDE\x00", 2), {BodyCharset::Utf16Be}, "\uFFFD"},
        {"odd byte", std::string("\x41\x00\x42", 3), {BodyCharset::Utf16Le}, "A\uFFFD"},
        {"bom only", std::string("\xFE\xFF", 2), {BodyCharset::Utf8}, ""},
        {"latin-1 bytes", std::string("\xE9\xFF", 2), {BodyCharset::Converter, "iso-8859-1"}, "éÿ"},
        {"shift_jis cut in a character",
         std::string("\x93\xFA\x96", 3),
         {BodyCharset::Converter, "shift_jis"},
         "日\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_body(c.bytes, c.charset), c.text) << c.name;
}

TEST_F(ServiceCall, NothingIsSentSignedOutOrInTheDemo) {
    // Signed out: every authenticated call is refused before an address is even looked at.
    ::setenv("QUILLARY_API_BASE", "", 1);
    // The base is empty here, so a call that got as far as the address would answer "request
    // failed: " instead.
    auto r = api_call("/ai/fuse", Json::object(), Auth::Bearer);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not signed in.");
    ::setenv("QUILLARY_API_BASE", service().base().c_str(), 1);
    // Every command of the table that sends is refused the same way (feature_commands_test.cpp).
    for (const char* path : {"/auth/session", "/ai/fuse", "/governance/capture"}) {
        auto refused = api_call(path, Json::object(), Auth::Bearer);
        ASSERT_FALSE(refused.ok()) << path;
        EXPECT_EQ(refused.error(), "Not signed in.") << path;
    }
    // An account without a token is no sign-in either.
    sign_in("org-1", "");
    r = api_call("/ai/fuse", Json::object(), Auth::Bearer);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not signed in.");
    // Nothing was cleared since SetUp, so this covers all the refused calls above.
    EXPECT_EQ(service().requests().size(), 0u);

    // In the demo, with an account stored, the demo responder answers instead.
    store({{"demo", true},
           {"accounts", {{{"email", "a@x.com"}, {"token", "tok-a"}, {"org_id", "o"}, {"orgs", Json::array()}}}}});
    Json body = {{"id", "t1"}};
    auto demo = api_call("/templates/use", body, Auth::Bearer);
    // The responder is asked directly for the expected answer, so the test holds whatever the demo
    // says, success or error.
    auto expected = demo_respond("/templates/use", body);
    ASSERT_EQ(demo.ok(), expected.ok());
    if (demo.ok())
        EXPECT_EQ(*demo, *expected);
    else
        EXPECT_EQ(demo.error(), expected.error());
    EXPECT_EQ(service().requests().size(), 0u);

    // The sign-in calls still reach the service in the demo.
    ASSERT_TRUE(api_call("/auth/send-code", {{"email", "a@x.com"}}, Auth::Anonymous).ok());
    EXPECT_EQ(service().requests().size(), 1u);
}

TEST_F(ServiceCall, SendFailuresAreRequestFailed) {
    // Without an account the calls would stop at "Not signed in." and never try the base.
    sign_in();
    const std::string bases[] = {
        "",                                                          // empty base
        "http://127.0.0.1:" + std::to_string(test::refused_port()),  // nothing listens
        "not a url",
        "file:///etc",
        "127.0.0.1:1",  // no scheme: never guessed
    };
    for (const auto& base : bases) {
        ::setenv("QUILLARY_API_BASE", base.c_str(), 1);
        auto r = api_call("/ai/fuse", Json::object(), Auth::Bearer);
        ASSERT_FALSE(r.ok()) << base;
        EXPECT_TRUE(r.error().starts_with("request failed: ")) << base << ": " << r.error();
        // The prefix alone is not enough: a reason has to follow it.
        EXPECT_GT(r.error().size(), std::string("request failed: ").size()) << base;
    }
    // An unauthenticated call with an empty base fails the same way.
    ::setenv("QUILLARY_API_BASE", "", 1);
    auto r = api_call("/auth/send-code", {{"email", "a@x.com"}}, Auth::Anonymous);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("request failed: ")) << r.error();
}

TEST_F(ServiceCall, ABodyThatCannotBeReadIsTheClientsTextAlone) {
    sign_in();
    // The answer breaks off inside its body. By then a response has begun, so this is not a failed
    // request, and the incomplete text must not be reported as a parse failure either.
    service().script({{"call", "/ai/fuse"}, {"json", {{"a", 1}}}, {"cutShort", true}});
    auto r = api_call("/ai/fuse", Json::object(), Auth::Bearer);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().starts_with("request failed: ")) << r.error();
    EXPECT_FALSE(r.error().starts_with("parse failed: ")) << r.error();
    EXPECT_FALSE(r.error().empty());
}

TEST_F(ServiceCall, RedirectsAreFollowedUpToTen) {
    sign_in();
    // The address redirects to itself, and "times" 0 keeps the answer in force for every request.
    // Status 307 keeps the method, so each hop is again a call to the same scripted path.
    service().script(
        {{"call", "/ai/fuse"}, {"status", 307}, {"headers", {{"Location", "/api/v1/quillary/ai/fuse"}}}, {"times", 0}});
    auto r = api_call("/ai/fuse", Json::object(), Auth::Bearer);
    ASSERT_FALSE(r.ok());
    // The eleventh answer is one more redirect, and it ends the call as a failure instead of being
    // returned as a 307.
    EXPECT_TRUE(r.error().starts_with("request failed: ")) << r.error();
    EXPECT_EQ(service().requests().size(), 11u);  // the call and ten redirects
}

TEST_F(ServiceCall, TokensWithLineBreaksAreNeverSent) {
    // CR LF ends a header line in HTTP, so the rest of this token would become a header of its
    // own. The token is not empty, so the account counts as signed in and the refusal comes from
    // building the request.
    sign_in("org-1", "tok\r\nX-Injected: 1");
    auto r = api_call("/ai/fuse", Json::object(), Auth::Bearer);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("request failed: ")) << r.error();
    EXPECT_EQ(service().requests().size(), 0u);
}

// The same text api_call falls back to when a failed answer has no usable error member.
TEST(ServicePaths, StatusLines) { EXPECT_EQ(status_line_text(404), "404 Not Found"); }

}  // namespace
