// The current notebook's folder is named from "auth.json" without opening any sealed token, and
// a change of the file (a sign-in, a switch, another process) is seen by the next command.

#include <atomic>

#include "account/account_store.h"
#include "account/folder_name.h"
#include "notebook/note_commands.h"
#include "notebook_fixture.h"

namespace quillary::test {
namespace {

// Seals as the fake protector does; every unseal is a test failure and opens nothing.
class NoUnsealProtector final : public TokenProtector {
public:
    // The counter belongs to the fixture and is held by reference, so a test can still read it
    // after the protector itself has been handed over.
    explicit NoUnsealProtector(std::atomic<int>& unseals) : m_inner(make_fake_token_protector()), m_unseals(unseals) {}
    Result<std::string> seal(std::string_view token) override { return m_inner->seal(token); }
    // Counting and failing are both non-fatal: the caller gets nullopt, as for a token that cannot
    // be opened, and the test runs on to its later checks.
    std::optional<std::string> unseal(std::string_view) override {
        ++m_unseals;
        ADD_FAILURE() << "a token was unsealed";
        return std::nullopt;
    }

private:
    std::unique_ptr<TokenProtector> m_inner;
    std::atomic<int>& m_unseals;
};

class FolderWithoutSecrets : public NotebookTest {
protected:
    // The base set-up goes first, so nothing it does can replace the protector installed here.
    void SetUp() override {
        NotebookTest::SetUp();
        set_token_protector_for_tests(std::make_unique<NoUnsealProtector>(m_unseals));
    }
    // Sealed tokens for both accounts, written as the store writes them.
    void store(const std::string& active, bool demo = false) {
        // Both accounts are stored whatever the active one is; calls differ only in the active
        // e-mail and the demo flag. A failed ASSERT here leaves this helper only, not the test
        // that called it.
        ASSERT_TRUE(
            try_save_auth(
                auth_state(active, {Account{"a@x.com", "tok-a", "o", {}}, Account{"b@x.com", "tok-b", "o", {}}}, demo))
                .ok());
    }
    std::atomic<int> m_unseals{0};
};

TEST_F(FolderWithoutSecrets, NoteCommandsNeverUnsealAToken) {
    store("b@x.com");
    std::string blocks = R"([{"type":"paragraph","content":[{"type":"text","text":"hi"}]}])";
    ASSERT_TRUE(save_note("n1", "One", blocks).ok());
    auto listed = list_notes();
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    auto loaded = load_note("n1");
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // Compared as parsed JSON, so spacing or key order in the returned text does not matter.
    EXPECT_EQ(Json::parse(loaded->get<std::string>()), Json::parse(blocks));
    // The active account is the second one stored, so a fall back to the first would put the note
    // in the wrong folder and fail here.
    EXPECT_TRUE(exists(accounts() / account_folder_for_email("b@x.com") / "notes" / "n1.json"));
    EXPECT_EQ(m_unseals.load(), 0);
}

TEST_F(FolderWithoutSecrets, TheNextCommandSeesEveryChangeOfTheStore) {
    const std::string a = account_folder_for_email("a@x.com");
    const std::string b = account_folder_for_email("b@x.com");
    const std::string sealed_a = *make_fake_token_protector()->seal("tok-a");
    // Steps run in order over one file, so each also checks that the folder name of the step
    // before is not kept.
    struct Step {
        const char* name;
        std::string file;  // "" removes auth.json
        std::string folder;
    };
    // Order matters: the second and third files differ in one letter of the active e-mail, so
    // their sizes are equal and size alone cannot reveal the switch.
    const Step steps[] = {
        {"no store", "", "local"},
        {"active account",
         R"({"active_email":"b@x.com","accounts":[{"email":"a@x.com","token":")" + sealed_a +
             R"("},{"email":"b@x.com","token":"x"}]})",
         b},
        {"switched by another process, same size",
         R"({"active_email":"a@x.com","accounts":[{"email":"a@x.com","token":")" + sealed_a +
             R"("},{"email":"b@x.com","token":"x"}]})",
         a},
        {"unknown active e-mail: the first account", R"({"active_email":"c@x.com","accounts":[{"email":"b@x.com"}]})",
         b},
        {"no active e-mail: the first account", R"({"accounts":[{"email":"a@x.com"},{"email":"b@x.com"}]})", a},
        {"demo", R"({"demo":true,"accounts":[{"email":"a@x.com","token":")" + sealed_a + R"("}]})", "demo"},
        {"older layout with a token", R"({"token":")" + sealed_a + R"(","email":"a@x.com"})", a},
        {"older layout without a token", R"({"email":"a@x.com"})", "local"},
        {"broken store", R"({"accounts":5})", "local"},
        {"not UTF-8", "{\"active_email\":\"\xff\"}", "local"},
        {"removed", "", "local"},
    };
    for (const auto& step : steps) {
        std::error_code ec;
        // The first step may find no file to remove; with the error code a failed removal does not
        // throw either.
        if (step.file.empty())
            fs::remove(auth_path(), ec);
        else
            put(auth_path(), step.file);
        EXPECT_EQ(account_folder_name(), step.folder) << step.name;
        // Asked again with the file unchanged, the answer must be the same as the first.
        EXPECT_EQ(account_folder_name(), step.folder) << step.name << " (kept)";
    }
    // A save by this process is seen at once, even within the file's time resolution.
    store("a@x.com");
    EXPECT_EQ(account_folder_name(), a);
    store("b@x.com");
    EXPECT_EQ(account_folder_name(), b);
    // Same active e-mail as the save before; only the demo flag changes, and it wins over the
    // account.
    store("b@x.com", true);
    EXPECT_EQ(account_folder_name(), "demo");
    // Still zero after the older layout too, where the mere presence of a token decides between
    // the account's folder and "local".
    EXPECT_EQ(m_unseals.load(), 0);
}

}  // namespace
}  // namespace quillary::test
