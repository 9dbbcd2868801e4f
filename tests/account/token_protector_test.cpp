#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "account/account_store.h"
#include "notebook/notebook_fixture.h"
#include "platform/keyring.h"

namespace quillary::test {
namespace {

TEST(FakeTokenProtector, SealsRecognisablyAndOpensOnlyItsOwn) {
    auto p = make_fake_token_protector();
    auto sealed = p->seal("tok-123");
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(sealed->rfind("qs1:", 0), 0u);
    EXPECT_EQ(sealed->find("tok-123"), std::string::npos);
    EXPECT_NE(*p->seal("tok-123"), *sealed);  // a fresh nonce each time
    EXPECT_EQ(p->unseal(*sealed), std::optional<std::string>("tok-123"));
    EXPECT_EQ(p->unseal("tok-123"), std::nullopt);
    EXPECT_EQ(p->unseal("qs1:!!"), std::nullopt);
    std::string tampered = *sealed;
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(p->unseal(tampered), std::nullopt);
}

// Without a Secret Service (no session bus here), the key goes to a private file in the data
// folder and one line says so.
class KeyFileTest : public NotebookTest {
protected:
    void SetUp() override {
        NotebookTest::SetUp();
        set_token_protector_for_tests(nullptr);
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
            if (const char* v = std::getenv(name)) m_saved.emplace_back(name, v);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (auto& [k, v] : m_saved) ::setenv(k.c_str(), v.c_str(), 1);
        NotebookTest::TearDown();
    }
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_F(KeyFileTest, TokensSealedUnderAPrivateKeyFile) {
    testing::internal::CaptureStderr();
    save_auth(auth_state("a@b", {Account{"a@b", "the-token", "", {}}, Account{"c@d", "second", "", {}}}));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[auth] ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find("the-token"), std::string::npos);

    fs::path key = root() / "auth.key";
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = get(auth_path());
    EXPECT_EQ(text.find("the-token"), std::string::npos);
    EXPECT_EQ(load_auth().accounts[0].token, "the-token");

    // Another data folder with the same two files (a new protector reads the key afresh).
    TempDir other;
    put(fs::path(other.path()) / "lf-quillary" / "auth.json", text);
    put(fs::path(other.path()) / "lf-quillary" / "auth.key", get(key));
    ::setenv("APPDATA", other.path().c_str(), 1);
    EXPECT_EQ(load_auth().accounts[1].token, "second");

    // Without the key a sealed token cannot be opened: no token, so its account is signed out
    // (the sealed text is never taken for the token).
    fs::remove(fs::path(other.path()) / "lf-quillary" / "auth.key");
    TempDir third;
    put(fs::path(third.path()) / "lf-quillary" / "auth.json", text);
    ::setenv("APPDATA", third.path().c_str(), 1);
    EXPECT_EQ(load_auth().accounts[0].token, "");
    EXPECT_EQ(load_auth().accounts[1].token, "");
}

// A kill while the key file was being made leaves its temporary (holding a key) beside it. The
// next process to write or open the key file clears those whose writer has ended, in the form
// earlier versions named them too, and leaves a living writer's alone.
TEST_F(KeyFileTest, StaleKeyTemporariesAreCleared) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(::getppid());
    struct Case {
        std::string name;
        bool stale;
    } cases[] = {
        {"auth.key.new-" + dead, true},        {"auth.key.tmp-" + dead + "-0", true}, {"auth.key.new-" + alive, false},
        {"auth.key.new-" + dead + "x", false}, {"other.key.new-" + dead, false},
    };
    auto put_cases = [&](const fs::path& folder) {
        for (const Case& c : cases) put(folder / c.name, "k");
    };
    auto check_cases = [&](const fs::path& folder, const char* when) {
        for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.stale) << when << ": " << c.name;
    };

    // Writing: the first save makes the key file.
    testing::internal::CaptureStderr();
    put_cases(root());
    save_auth(auth_state("a@b", {Account{"a@b", "the-token", "", {}}}));
    testing::internal::GetCapturedStderr();
    check_cases(root(), "write");

    // Opening: another data folder whose key file exists is only read.
    TempDir other;
    fs::path other_root = fs::path(other.path()) / "lf-quillary";
    put(other_root / "auth.json", get(auth_path()));
    put(other_root / "auth.key", get(root() / "auth.key"));
    put_cases(other_root);
    ::setenv("APPDATA", other.path().c_str(), 1);
    EXPECT_EQ(load_auth().accounts[0].token, "the-token");
    check_cases(other_root, "open");
}

}  // namespace
}  // namespace quillary::test
