/*
 * Checks how the account store's text is parsed, loaded, saved and emptied, and the record helpers
 * beside it. Some tests work on text and values alone; the others put an auth.json into a data
 * folder and go through load_auth, save_auth and forget_account. parse_auth_state answers what the
 * text says, while load_auth goes further: it makes an account of the older single-account fields,
 * fills in a missing active e-mail and opens sealed tokens. Tests of what was really written
 * therefore look at the file's text or parse it directly.
 */
#include <sys/stat.h>

#include "account/account_store.h"
#include "account/folder_name.h"
#include "notebook/notebook_fixture.h"

namespace quillary::test {
namespace {

// The text must be one whole JSON object or array with nothing but white space after it, and one
// known field of a wrong kind refuses all of it. Records may also be arrays of their values in
// order: an account is [email, token, org_id, orgs], so four entries pass and a fifth fails. A
// repeated key is refused only when it is a known one.
TEST(ParseAuthState, StrictAboutTextAndKinds) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"{}", true},
        {"[]", true},
        {"{}\r\n\t \n", true},
        {"", false},
        {"  \n", false},
        {"\xEF\xBB\xBF{}", false},  // byte-order mark
        {"{} x", false},
        {"{}{}", false},
        {"{\"demo\":null}", false},
        {"{\"demo\":\"true\"}", false},
        {"{\"demo\":1}", false},
        {"{\"api_base\":null}", false},
        {"{\"accounts\":null}", false},
        {"{\"accounts\":[]}", true},
        {"{\"demo\":true,}", false},  // trailing comma
        {"{\"demo\":true,\"demo\":true}", false},
        {"{\"accounts\":[{\"token\":\"a\",\"token\":\"b\"}]}", false},
        {"{\"other\":1,\"other\":2}", true},  // unknown keys are skipped, twice too
        {"{\"other\":{\"a\":[null,1.5,{\"b\":true}]}}", true},
        {"{\"other\":[1,}", false},
        {"{\"accounts\":[[\"a@b\",\"t\",\"o\",[]]]}", true},
        {"{\"accounts\":[[\"a@b\",\"t\",\"o\",[],5]]}", false},
        {"{\"accounts\":[{\"orgs\":[[\"i\",\"n\",\"s\",\"r\"]]}]}", true},
        {"{\"accounts\":[{\"orgs\":[{\"id\":5}]}]}", false},
        {"5", false},
        {"\"x\"", false},
        {"null", false},
        {"{\"email\":\"a\" /* c */}", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_auth_state(c.text).ok(), c.ok) << c.text;
}

// The outer array gives api_base, active_email, accounts, demo, token, org_id and email by
// position. Entries missing from the end of an inner array stay empty: the first account has no
// orgs, and the organisation has only its id and name.
TEST(ParseAuthState, ReadsEveryLayout) {
    auto s = parse_auth_state(
        "[\"https://"
        "x\",\"b@c\",[[\"a@b\",\"t1\",\"o1\"],{\"Email\":\"skip\",\"token\":\"t2\",\"orgs\":[[\"i\",\"n\"]]}],"
        "true,\"old\",\"oo\",\"oe\"]");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->api_base, "https://x");
    EXPECT_EQ(s->active_email, "b@c");
    ASSERT_EQ(s->accounts.size(), 2u);
    EXPECT_EQ(s->accounts[0], (Account{"a@b", "t1", "o1", {}}));
    EXPECT_EQ(s->accounts[1], (Account{"", "t2", "", {Org{"i", "n", "", ""}}}));  // Email is another key
    EXPECT_TRUE(s->demo);
    EXPECT_EQ(s->token, "old");
    EXPECT_EQ(s->org_id, "oo");
    EXPECT_EQ(s->email, "oe");
}

// An unknown value nested 5000 deep must not make the parse fail. The demo key behind it shows
// that reading goes on at the right place after the last closing bracket.
TEST(ParseAuthState, SkipsDeeplyNestedUnknownValues) {
    std::string deep = "{\"x\":" + std::string(5000, '[') + std::string(5000, ']') + ",\"demo\":true}";
    auto s = parse_auth_state(deep);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_TRUE(s->demo);
}

using AccountStoreTest = NotebookTest;

// load_auth answers a plain state and no error, so a missing file and a refused one look alike.
// With demo set to null the whole text is refused, and the well-formed account beside it is not
// read either.
TEST_F(AccountStoreTest, MissingOrBrokenStoreIsEmpty) {
    EXPECT_EQ(load_auth(), AuthState{});
    put(auth_path(), "{\"demo\":null,\"accounts\":[{\"email\":\"a\",\"token\":\"t\"}]}");
    EXPECT_EQ(load_auth(), AuthState{});
    put(auth_path(), "{\"demo\":true}");
    AuthState demo;
    demo.demo = true;
    EXPECT_EQ(load_auth(), demo);
}

// The top-level token, email and org_id become the one account and the active e-mail, and are
// emptied in the loaded state.
TEST_F(AccountStoreTest, OlderSingleAccountLayoutBecomesAnAccount) {
    put(auth_path(), "{\"token\":\"tok\",\"email\":\"old@x\",\"org_id\":\"o\"}");
    AuthState s = load_auth();
    ASSERT_EQ(s.accounts.size(), 1u);
    EXPECT_EQ(s.accounts[0], (Account{"old@x", "tok", "o", {}}));
    EXPECT_EQ(s.active_email, "old@x");
    EXPECT_TRUE(s.token.empty() && s.email.empty() && s.org_id.empty());
    save_auth(s);
    // The file is parsed directly, so the check sees the stored fields and not what load_auth
    // makes of them.
    auto stored = parse_auth_state(get(auth_path()));
    ASSERT_TRUE(stored.ok());
    EXPECT_TRUE(stored->token.empty() && stored->email.empty() && stored->org_id.empty());

    put(auth_path(), "{\"email\":\"old@x\"}");  // an e-mail without a token gives no account
    EXPECT_TRUE(load_auth().accounts.empty());
    // With an account already listed, the older fields add no second one.
    put(auth_path(), "{\"accounts\":[{\"email\":\"a\",\"token\":\"1\"}],\"token\":\"tok\",\"email\":\"old@x\"}");
    EXPECT_EQ(load_auth().accounts.size(), 1u);
}

// load_auth fills in the first account's e-mail when none is stored. An unknown "zz" is kept as it
// is, and active_account falls back to the first account; with no accounts it answers null.
TEST_F(AccountStoreTest, ActiveAccount) {
    put(auth_path(), "{\"accounts\":[{\"email\":\"a\"},{\"email\":\"b\"}]}");
    AuthState s = load_auth();
    EXPECT_EQ(s.active_email, "a");
    put(auth_path(), "{\"active_email\":\"zz\",\"accounts\":[{\"email\":\"a\"},{\"email\":\"b\"}]}");
    s = load_auth();
    EXPECT_EQ(s.active_email, "zz");
    EXPECT_EQ(active_account(s)->email, "a");
    s.active_email = "b";
    EXPECT_EQ(active_account(s)->email, "b");
    EXPECT_EQ(active_account(AuthState{}), nullptr);
}

// The text is checked on both sides of the sealed token: from the start of the file up to "qs1:",
// and from the orgs on. This fixes the key order, the lack of white space, the escaped quotes and
// the empty older fields without expecting a particular sealed text.
TEST_F(AccountStoreTest, SavesCompactPrivateAndSealed) {
    AuthState s = auth_state("a@b", {Account{"a@b", "secret-token", "o", {Org{"o", "Org \"1\"", "org-1", "admin"}}}});
    save_auth(s);
    std::string text = get(auth_path());
    EXPECT_EQ(text.find("secret-token"), std::string::npos);
    EXPECT_NE(text.find("\"token\":\"qs1:"), std::string::npos);
    EXPECT_EQ(
        text.rfind("{\"api_base\":\"\",\"active_email\":\"a@b\",\"accounts\":[{\"email\":\"a@b\",\"token\":\"qs1:", 0),
        0u);
    EXPECT_NE(text.find("\"orgs\":[{\"id\":\"o\",\"name\":\"Org \\\"1\\\"\",\"slug\":\"org-1\",\"role\":\"admin\"}]}],"
                        "\"demo\":false,\"token\":\"\",\"org_id\":\"\",\"email\":\"\"}"),
              std::string::npos)
        << text;
    struct stat st {};
    ASSERT_EQ(::stat(auth_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(load_auth(), s);
}

// The "qs1:" prefix decides how a stored token is read: without it the text is the token itself,
// with it the text has to be opened.
TEST_F(AccountStoreTest, ClearTokensStillReadAndAreSealedOnTheNextSave) {
    put(auth_path(),
        "{\"accounts\":[{\"email\":\"a\",\"token\":\"plain\"},{\"email\":\"b\",\"token\":\"qs1:bm90LXNlYWxlZA==\"}]}");
    AuthState s = load_auth();
    EXPECT_EQ(s.accounts[0].token, "plain");
    // Sealed but not openable (its key is gone): no token, so that account is signed out.
    EXPECT_EQ(s.accounts[1].token, "");
    // Saving seals the clear token and stores the unopenable one as an empty string, so its old
    // sealed text is lost from the file.
    save_auth(s);
    std::string text = get(auth_path());
    EXPECT_EQ(text.find("plain"), std::string::npos);
    EXPECT_EQ(text.find("bm90LXNlYWxlZA"), std::string::npos) << "the sealed text is not sealed again";
    EXPECT_NE(text.find("{\"email\":\"b\",\"token\":\"\""), std::string::npos) << text;
    EXPECT_EQ(load_auth().accounts[0].token, "plain");
    EXPECT_EQ(load_auth().accounts[1].token, "");
}

// An unreadable store is kept as auth.json.bad-<m_now> before it is replaced. The clock moves to
// 1235 after the first copy, so a copy made by a later step has a name of its own and cannot be
// mistaken for the first.
TEST_F(AccountStoreTest, BrokenStoreIsKeptAsideBeforeItIsReplaced) {
    put(auth_path(), "{\"accounts\":[{\"email\":\"a\",\"token\":\"t\"}],}");
    m_now = 1234;
    save_auth(demo_store());
    EXPECT_EQ(get(root() / "auth.json.bad-1234"), "{\"accounts\":[{\"email\":\"a\",\"token\":\"t\"}],}");
    EXPECT_TRUE(load_auth().demo);
    m_now = 1235;
    save_auth(AuthState{});  // a readable store is simply replaced
    EXPECT_FALSE(exists(root() / "auth.json.bad-1235"));

    put(auth_path(), "");  // empty: nothing to keep
    save_auth(AuthState{});
    EXPECT_FALSE(exists(root() / "auth.json.bad-1235"));

    put(auth_path(), "garbage");  // deleting counts as replacing
    ASSERT_TRUE(forget_account("x").ok());
    // The unreadable text yields no account, so nothing is left to store: auth.json goes and only
    // the copy kept aside remains.
    EXPECT_EQ(get(root() / "auth.json.bad-1235"), "garbage");
    EXPECT_FALSE(exists(auth_path()));
}

// The store is one copy of "auth.json" kept by the file's identity: reading it again, for the
// account or for the notebook's folder, parses nothing until the file changes, and both readers
// decide the active account alike.
TEST_F(AccountStoreTest, OneCopyOfTheFileServesEveryReaderUntilItChanges) {
    save_auth(auth_state("zz", {Account{"a@x", "1", "", {}}, Account{"b@x", "2", "", {}}}));
    EXPECT_EQ(load_auth().accounts.size(), 2u);
    // The load above has already parsed the saved file, so the three rounds of both readers must
    // leave this count unchanged.
    size_t before = auth_parses_for_tests();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(active_account(load_auth())->email, "a@x");  // no account is "zz": the first one
        EXPECT_EQ(account_folder_name(), account_folder_for_email("a@x"));
    }
    EXPECT_EQ(auth_parses_for_tests(), before);

    // Another process switching the account is seen at once.
    put(auth_path(), "{\"active_email\":\"b@x\",\"accounts\":[{\"email\":\"a@x\"},{\"email\":\"b@x\"}]}");
    // Here the folder name is asked for before load_auth, so the single new parse has to serve
    // both readers in this order too.
    EXPECT_EQ(account_folder_name(), account_folder_for_email("b@x"));
    EXPECT_EQ(active_account(load_auth())->email, "b@x");
    EXPECT_EQ(auth_parses_for_tests(), before + 1);
    put(auth_path(), "{\"token\":\"t\",\"email\":\"old@x\"}");  // the older layout, alike for both
    EXPECT_EQ(account_folder_name(), account_folder_for_email("old@x"));
    EXPECT_EQ(active_account(load_auth())->email, "old@x");
}

// Removing the active account "b" makes "a", the first one left, active and keeps api_base. The
// file stays as long as an account remains.
TEST_F(AccountStoreTest, ForgetAccount) {
    auto three = auth_state("b", {Account{"a", "1", "", {}}, Account{"b", "2", "", {}}, Account{"c", "3", "", {}}},
                            false, "https://x");
    save_auth(three);
    ASSERT_TRUE(forget_account("B").ok());  // case matters: nothing removed
    EXPECT_EQ(load_auth(), three);
    ASSERT_TRUE(forget_account("b").ok());
    AuthState s = load_auth();
    EXPECT_EQ(s.active_email, "a");
    ASSERT_EQ(s.accounts.size(), 2u);
    EXPECT_EQ(s.api_base, "https://x");
    ASSERT_TRUE(forget_account("a").ok());
    ASSERT_TRUE(forget_account("c").ok());
    EXPECT_FALSE(exists(auth_path()));  // the last one takes the file, api_base and all

    // A demo store is deleted too, even when the e-mail given is "nobody".
    save_auth(demo_store());
    ASSERT_TRUE(forget_account("nobody").ok());
    EXPECT_FALSE(exists(auth_path()));
}

// A store of several accounts as this program writes it.
std::string fixture_store() {
    return read_file(fs::path(QUILLARY_SOURCE_DIR) / "tests/account/fixtures/auth.json").value();
}

TEST_F(AccountStoreTest, StoreOfSeveralAccountsReadsAndWritesBackByteForByte) {
    const std::string fixture = fixture_store();
    auto parsed = parse_auth_state(fixture);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    ASSERT_EQ(parsed->accounts.size(), 3u);
    EXPECT_EQ(parsed->accounts[0].orgs.size(), 2u);
    EXPECT_EQ(parsed->accounts[0].orgs[0].name, "Acme \"One\"");
    EXPECT_EQ(auth_state_json(*parsed), fixture);

    // Through the store as the program reads it (tokens as stored).
    put(auth_path(), fixture);
    // load_auth would open sealed tokens and so not answer their stored text.
    EXPECT_EQ(auth_state_json(load_auth_sealed()), fixture);
}

// Keys the store does not know are skipped when it is read, at every level, and so are gone from
// the file once it is saved again.
TEST_F(AccountStoreTest, KeysItDoesNotKnowAreNotKept) {
    const std::string with_unknown =
        R"({"later":{"x":[1,2]},"api_base":"https://api.example.test","active_email":"a@x",)"
        R"("accounts":[{"email":"a@x","nickname":"A","token":"","org_id":"o",)"
        R"("orgs":[{"id":"o","name":"O","slug":"s","role":"r","colour":"red"}]}],"demo":true,"flags":[]})";
    // The older token, org_id and email are absent from the input but appear here as empty
    // strings, because known keys are written even when empty.
    const std::string known =
        R"({"api_base":"https://api.example.test","active_email":"a@x",)"
        R"("accounts":[{"email":"a@x","token":"","org_id":"o",)"
        R"("orgs":[{"id":"o","name":"O","slug":"s","role":"r"}]}],"demo":true,"token":"","org_id":"","email":""})";
    auto parsed = parse_auth_state(with_unknown);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(auth_state_json(*parsed), known);

    put(auth_path(), with_unknown);
    // The account's token is empty and is stored as an empty string, not sealed, so the whole file
    // can be compared exactly.
    save_auth(load_auth());
    EXPECT_EQ(get(auth_path()), known);
}

// parse_orgs is lenient where parse_auth_state is strict: a number as id gives an empty id, and an
// entry that is no object gives an empty organisation, so four entries in are four out. An object
// instead of an array, or a null pointer, gives an empty list.
TEST(AccountRecords, ParseOrgs) {
    Json answer = Json::parse(R"([{"id":5,"name":"Acme","extra":1},"str",null,{"id":"i","slug":"s","role":"r"}])");
    auto orgs = parse_orgs(&answer);
    ASSERT_EQ(orgs.size(), 4u);
    EXPECT_EQ(orgs[0], (Org{"", "Acme", "", ""}));
    EXPECT_EQ(orgs[1], Org{});
    EXPECT_EQ(orgs[2], Org{});
    EXPECT_EQ(orgs[3], (Org{"i", "", "s", "r"}));
    Json object = Json::object({{"id", "x"}});
    EXPECT_TRUE(parse_orgs(&object).empty());
    EXPECT_TRUE(parse_orgs(nullptr).empty());
    EXPECT_EQ(org_to_value(Org{"i", "", "s", "r"}), Json::parse(R"({"id":"i","name":"","slug":"s","role":"r"})"));
}

// The list leaves the token out, writes org_id as "orgId" and marks an account active when its
// e-mail equals the given one, so both entries "a" are active.
TEST(AccountRecords, AccountsJson) {
    std::vector<Account> accounts = {Account{"a", "t", "", {}}, Account{"b", "", "gone", {Org{"o", "O", "", ""}}},
                                     Account{"a", "t2", "x", {}}};
    Json list = accounts_json(accounts, "a");
    EXPECT_EQ(list, Json::parse(R"([{"email":"a","orgId":"","active":true,"orgs":[]},
        {"email":"b","orgId":"gone","active":false,"orgs":[{"id":"o","name":"O","slug":"","role":""}]},
        {"email":"a","orgId":"x","active":true,"orgs":[]}])"));
    EXPECT_EQ(accounts_json({}, "a"), Json::array());
    // Matching is exact: " a" with its space removes nothing, while "a" removes both accounts with
    // that e-mail.
    remove_matching(accounts, " a");
    EXPECT_EQ(accounts.size(), 3u);
    remove_matching(accounts, "a");
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].email, "b");

    // In a JSON list only objects whose "id" is the given string go. Two of the six entries match
    // "p1"; the number 1, the bare string and the object without an id stay.
    Json crm = Json::parse(R"([{"id":"p1"},{"id":1},"p1",{"name":"x"},{"id":"p1","n":2},{"id":"p2"}])");
    remove_matching(crm, "p1");
    EXPECT_EQ(crm, Json::parse(R"([{"id":1},"p1",{"name":"x"},{"id":"p2"}])"));
}

}  // namespace
}  // namespace quillary::test
