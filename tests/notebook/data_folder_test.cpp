#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "account/account_store.h"
#include "notebook/data_folder.h"
#include "notebook/note_commands.h"
#include "notebook/space_commands.h"
#include "notebook_fixture.h"

namespace quillary::test {
namespace {

class DataRootTest : public ::testing::Test {
protected:
    void TearDown() override {
        restore("APPDATA", m_appdata);
        restore("HOME", m_home);
    }
    static std::optional<std::string> saved(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& v) {
        if (v)
            ::setenv(name, v->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> m_appdata = saved("APPDATA");
    std::optional<std::string> m_home = saved("HOME");
    TempDir m_a, m_h;
};

TEST_F(DataRootTest, FollowsAppdataThenHomeThenWorkingFolder) {
    struct Case {
        const char* appdata;  // nullptr: unset
        const char* home;
        std::string expected;
    } cases[] = {
        {m_a.path().c_str(), m_h.path().c_str(), m_a.path() + "/lf-quillary"},
        {nullptr, m_h.path().c_str(), m_h.path() + "/lf-quillary"},
        {nullptr, nullptr, "./lf-quillary"},
        {"", m_h.path().c_str(), "lf-quillary"},                        // set but empty still counts as set
        {"\xff\xfe", m_h.path().c_str(), m_h.path() + "/lf-quillary"},  // not Unicode: skipped
    };
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    fs::current_path(m_a.path(), ec);  // the working-folder cases create their folder here
    for (const Case& c : cases) {
        restore("APPDATA", c.appdata ? std::optional<std::string>(c.appdata) : std::nullopt);
        restore("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
        fs::path root = data_root();
        EXPECT_EQ(root.string(), c.expected);
        EXPECT_TRUE(fs::is_directory(root)) << c.expected;
    }
    fs::current_path(cwd, ec);
}

using AccountFolderTest = NotebookTest;

TEST_F(AccountFolderTest, ChosenFromTheAccountStore) {
    auto account = [](const char* email) { return Account{email, "t", "", {}}; };
    struct Case {
        AuthState state;
        std::string folder;
    } cases[] = {
        {AuthState{}, "local"},
        {auth_state("", {account("abc")}, true), "demo"},
        {demo_store(), "demo"},
        {auth_state("x@y", {account("abc"), account("x@y")}), account_folder_for_email("x@y")},
        {auth_state("nobody", {account("abc"), account("x@y")}), "abc-895a251d"},
        {auth_state("", {account("")}), "local"},
        {auth_state("ABC", {account("abc"), account("ABC")}), "abc-895a251d"},
    };
    for (const Case& c : cases) {
        save_auth(c.state);
        EXPECT_EQ(account_folder_name(), c.folder);
        EXPECT_EQ(account_dir(), accounts() / c.folder);
        EXPECT_TRUE(fs::is_directory(accounts() / c.folder));
    }
    EXPECT_EQ(demo_dir(), accounts() / "demo");
}

TEST_F(AccountFolderTest, FoldersFollowEachChangeOfTheStore) {
    EXPECT_EQ(notes_dir(), accounts() / "local" / "notes");
    save_auth(auth_state("abc", {Account{"abc", "t", "", {}}}));
    EXPECT_EQ(notes_dir(), accounts() / "abc-895a251d" / "notes");
    EXPECT_EQ(trash_dir(), accounts() / "abc-895a251d" / "trash");
    EXPECT_EQ(threads_dir(), accounts() / "abc-895a251d" / "threads");
    ASSERT_TRUE(forget_account("abc").ok());
    EXPECT_EQ(notes_dir(), accounts() / "local" / "notes");
}

// The older layout kept everything directly under the data root.
TEST_F(AccountFolderTest, RootDataMovesOnceIntoTheCurrentFolder) {
    struct Case {
        const char* name;
        bool demo;
        bool notes_in_dest;  // the destination already has a "notes" folder
        const char* dest;
    } cases[] = {
        {"signed out", false, false, "local"},
        {"clash", false, true, "local"},
        {"demo", true, false, "local"},  // never into the demo folder, which the demo mode discards
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        ::setenv("APPDATA", tmp.path().c_str(), 1);
        reset_root_migration_for_tests();
        fs::path r = fs::path(tmp.path()) / "lf-quillary";
        put(r / "notes" / "a.json", "A");
        put(r / "trash" / "b.json", "B");
        put(r / "spaces.json", "[]");
        if (c.notes_in_dest) put(r / "accounts" / c.dest / "notes" / "keep.json", "K");
        if (c.demo) save_auth(demo_store());

        account_dir();
        fs::path dest = r / "accounts" / c.dest;
        EXPECT_EQ(get(dest / "trash" / "b.json"), "B");
        EXPECT_EQ(get(dest / "spaces.json"), "[]");
        EXPECT_FALSE(exists(r / "trash"));
        if (c.notes_in_dest) {
            EXPECT_EQ(get(r / "notes" / "a.json"), "A");  // folders are never merged
            EXPECT_FALSE(exists(dest / "notes" / "a.json"));
        } else {
            EXPECT_EQ(get(dest / "notes" / "a.json"), "A");
            EXPECT_FALSE(exists(r / "notes"));
        }
        EXPECT_FALSE(exists(r / "accounts" / "demo" / "notes" / "a.json"));

        // Once per process: what appears under the root later stays there.
        put(r / "threads" / "t.json", "T");
        account_dir();
        EXPECT_TRUE(exists(r / "threads" / "t.json"));
    }
}

// Call notes, contacts and tokens are the user's alone: whatever the umask lets through, the data
// folder and every folder in it are 0700 and every file 0600; a root an older version left open
// is closed.
TEST_F(AccountFolderTest, DataIsPrivateToTheUser) {
    mode_t old_umask = ::umask(022);
    fs::create_directories(root());
    fs::permissions(root(), fs::perms(0755));
    ASSERT_TRUE(save_note("n", "t", "[]").ok());
    ASSERT_TRUE(rename_note("n", "Mine").ok());
    ASSERT_TRUE(save_thread("n", Json::array()).ok());
    ASSERT_TRUE(create_space("S").ok());
    ASSERT_TRUE(delete_note("n").ok());
    save_auth(auth_state("abc", {Account{"abc", "t", "", {}}}));
    ASSERT_TRUE(save_note("m", "t", "[]").ok());  // a new account folder
    ::umask(old_umask);

    auto mode_of = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode_of(root()), 0700u);
    int files = 0;
    for (auto& e : fs::recursive_directory_iterator(root())) {
        SCOPED_TRACE(e.path().string());
        if (e.is_directory()) {
            EXPECT_EQ(mode_of(e.path()), 0700u);
        } else {
            EXPECT_EQ(mode_of(e.path()), 0600u);
            ++files;
        }
    }
    EXPECT_EQ(files, 5);  // the two notes (one in the trash), the thread, spaces.json, auth.json
}

TEST_F(AccountFolderTest, NoRootDataCreatesNoDestinationByItself) {
    migrate_root_data();
    EXPECT_FALSE(exists(accounts()));
}

TEST_F(AccountFolderTest, ImportMovesLocalDataWithoutOverwriting) {
    fs::path local = accounts() / "local";
    fs::path mine = accounts() / "abc-895a251d";
    put(local / "notes" / "only-local.json", "L1");
    put(local / "notes" / "both.json", "L2");
    put(local / "trash" / "t.json", "T");
    put(local / "threads" / "n.json", "H");
    put(local / "spaces.json", "[local]");
    put(mine / "notes" / "both.json", "M2");
    put(mine / "spaces.json", "[mine]");

    import_local_data();  // signed out: the source is the destination
    EXPECT_TRUE(exists(local / "notes" / "only-local.json"));

    save_auth(demo_store());
    import_local_data();  // demo mode: nothing moves
    EXPECT_TRUE(exists(local / "notes" / "only-local.json"));

    save_auth(auth_state("abc", {Account{"abc", "t", "", {}}}));
    import_local_data();
    EXPECT_EQ(get(mine / "notes" / "only-local.json"), "L1");
    EXPECT_EQ(get(mine / "notes" / "both.json"), "M2");
    EXPECT_EQ(get(local / "notes" / "both.json"), "L2");  // the clash stays behind
    EXPECT_EQ(get(mine / "trash" / "t.json"), "T");
    EXPECT_EQ(get(mine / "threads" / "n.json"), "H");
    EXPECT_EQ(get(mine / "spaces.json"), "[mine]");  // the lists are never merged
    EXPECT_EQ(get(local / "spaces.json"), "[local]");
    EXPECT_FALSE(exists(local / "notes" / "only-local.json"));
}

// A recording made signed out moves with the rest of the local data at the sign-in, under the
// same rules, except a spool that a process is still recording into: it belongs to that process
// (which holds the flock on its owner lock) and moves once the recording has let it go.
TEST_F(AccountFolderTest, RecordingsMoveAtSignInUnlessStillRecording) {
    fs::path local = accounts() / "local" / "recordings";
    fs::path mine = accounts() / "abc-895a251d" / "recordings";
    put(local / "old" / "system.pcm", "A");  // from before spools had a lock
    put(local / "stopped" / "lock", "");     // its recording has ended
    put(local / "live" / "lock", "");        // still recording
    put(local / "live" / "mic.pcm", "B");
    put(local / "clash" / "system.pcm", "C");
    put(mine / "clash" / "system.pcm", "D");
    int held = ::open((local / "live" / "lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    save_auth(auth_state("abc", {Account{"abc", "t", "", {}}}));
    import_local_data();
    EXPECT_EQ(get(mine / "old" / "system.pcm"), "A");
    EXPECT_TRUE(exists(mine / "stopped" / "lock"));
    EXPECT_FALSE(exists(local / "stopped"));
    EXPECT_EQ(get(local / "live" / "mic.pcm"), "B");  // left to the process recording it
    EXPECT_FALSE(exists(mine / "live"));
    EXPECT_EQ(get(local / "clash" / "system.pcm"), "C");  // never merged, never replaced
    EXPECT_EQ(get(mine / "clash" / "system.pcm"), "D");

    // Once the recording has ended, the next look at the recordings moves it over.
    import_local_recordings();
    EXPECT_TRUE(exists(local / "live"));
    ::close(held);
    import_local_recordings();
    EXPECT_EQ(get(mine / "live" / "mic.pcm"), "B");
    EXPECT_FALSE(exists(local / "live"));

    // Signed out or in the demo mode, nothing moves.
    put(local / "later" / "system.pcm", "E");
    save_auth(demo_store());
    import_local_recordings();
    EXPECT_TRUE(exists(local / "later"));
    ASSERT_TRUE(forget_account("abc").ok());
    import_local_recordings();
    EXPECT_TRUE(exists(local / "later"));
}

}  // namespace
}  // namespace quillary::test
