// Spaces, threads and search through the headless host, on a fresh data folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_session.h"

using namespace quillary;
using test::HostSession;
using test::TempDir;

namespace {

namespace fs = std::filesystem;

// Runs a host on its own home folder and reads the files it leaves there, so a test can check both
// the answers and the disk.
struct Notebook {
    // Declared before host: its path goes into the host's environment, and members are destroyed
    // in reverse order, so the host goes first.
    TempDir home;
    HostSession host{{{"HOME", home.path()}, {"APPDATA", "\x01unset"}}};

    fs::path notes() const { return fs::path(home.path()) / "lf-quillary/accounts/local/notes"; }
    fs::path account() const { return fs::path(home.path()) / "lf-quillary/accounts/local"; }

    // A failed command is recorded but does not stop the test; the caller then gets whatever value
    // the answer holds, or null.
    Json ok(const std::string& cmd, const Json& args = Json::object()) {
        auto a = host.call(cmd, args);
        EXPECT_TRUE(test::answer_ok(a)) << cmd << ": " << a.dump();
        return a.value("value", Json());
    }
    std::string error(const std::string& cmd, const Json& args) {
        auto a = host.call(cmd, args);
        EXPECT_FALSE(test::answer_ok(a)) << cmd;
        return test::answer_error(a);
    }
    void save(const std::string& id, const std::string& title, const std::string& text) {
        Json blocks =
            Json::array({{{"type", "paragraph"}, {"content", Json::array({{{"type", "text"}, {"text", text}}})}}});
        // The command takes the blocks as a string of JSON, hence the dump, not as a nested array.
        ok("save_note", {{"id", id}, {"title", title}, {"blocks", blocks.dump()}});
    }
    // Reads the stored file past the host; a missing or broken one makes the parse throw, which
    // fails the test.
    Json read_note(const std::string& id) {
        std::ifstream in(notes() / (id + ".json"));
        return Json::parse(in);
    }
};

}  // namespace

TEST(Spaces, CreateListDeleteClearsMembership) {
    Notebook nb;
    EXPECT_EQ(nb.ok("list_spaces"), Json::array());
    // The name ends in an ideographic space (U+3000), so trimming has to know more than ASCII
    // blanks.
    Json space = nb.ok("create_space", {{"name", "  Clients \u3000"}});
    EXPECT_EQ(space["name"], "Clients");
    EXPECT_EQ(space["id"].get<std::string>().rfind("sp-", 0), 0u);
    EXPECT_EQ(nb.ok("list_spaces"), Json::array({space}));
    // A name of blanks is accepted and stored empty, so the list now holds two spaces; after the
    // deletion below one is left.
    EXPECT_EQ(nb.ok("create_space", {{"name", "   "}})["name"], "");

    nb.save("a", "A", "alpha");
    nb.save("b", "B", "beta");
    std::string id = space["id"];
    nb.ok("set_note_space", {{"id", "a"}, {"space", id}});
    // The space id is not checked against the list: an unknown one is stored as given.
    nb.ok("set_note_space", {{"id", "b"}, {"space", "sp-nowhere"}});
    EXPECT_EQ(nb.read_note("a")["space"], id);
    int64_t updated = nb.read_note("a")["updated"];

    nb.ok("delete_space", {{"id", id}});
    EXPECT_TRUE(nb.read_note("a")["space"].is_null());
    // Losing a deleted space is not an edit, so the note keeps its time.
    EXPECT_EQ(nb.read_note("a")["updated"], updated);
    EXPECT_EQ(nb.read_note("b")["space"], "sp-nowhere");
    EXPECT_EQ(nb.ok("list_spaces").size(), 1u);

    // Without the key, or with null, the note leaves its space.
    nb.ok("set_note_space", {{"id", "b"}});
    EXPECT_TRUE(nb.read_note("b")["space"].is_null());
    EXPECT_FALSE(nb.error("set_note_space", {{"id", "missing"}, {"space", nullptr}}).empty());
    EXPECT_FALSE(fs::exists(nb.notes() / "missing.json"));
    EXPECT_FALSE(nb.error("set_note_space", {{"id", "../x"}, {"space", nullptr}}).empty());
}

TEST(Spaces, DamagedListReadsEmptyAndIsReplaced) {
    Notebook nb;
    nb.ok("list_spaces");
    fs::create_directories(nb.account());
    // One entry that is not an object spoils the whole list, the sound "sp-1" included. The
    // temporary stream closes at the end of the statement, so the bytes are in the file before the
    // next command reads it.
    std::ofstream(nb.account() / "spaces.json") << R"([{"id":"sp-1","name":"ok"}, 5])";
    EXPECT_EQ(nb.ok("list_spaces"), Json::array());
    nb.ok("create_space", {{"name", "new"}});
    EXPECT_EQ(nb.ok("list_spaces").size(), 1u);
}

TEST(Threads, SaveLoadAndDamage) {
    Notebook nb;
    EXPECT_EQ(nb.ok("load_thread", {{"noteId", "n1"}}), Json::array());
    Json messages = Json::array({{{"role", "user"}, {"content", "hi"}}});
    nb.ok("save_thread", {{"noteId", "__scratch__"}, {"messages", messages}});
    EXPECT_EQ(nb.ok("load_thread", {{"noteId", "__scratch__"}}), messages);
    // These pairs form a JSON object: the messages need not be an array to be stored and read
    // back.
    nb.ok("save_thread", {{"noteId", "n1"}, {"messages", {{"b", 1}, {"a", 2}}}});
    EXPECT_EQ(nb.ok("load_thread", {{"noteId", "n1"}}), Json({{"a", 2}, {"b", 1}}));
    std::ofstream(nb.account() / "threads/n1.json") << "{broken";
    EXPECT_EQ(nb.ok("load_thread", {{"noteId", "n1"}}), Json::array());
    // Note ids become file names, so ids such as ".." and "a:b" are refused.
    EXPECT_FALSE(nb.error("load_thread", {{"noteId", ".."}}).empty());
    EXPECT_FALSE(nb.error("save_thread", {{"noteId", "a:b"}, {"messages", 1}}).empty());
    EXPECT_NE(nb.error("save_thread", {{"noteId", "n2"}}).find("missing required key messages"), std::string::npos);
}

// A damaged thread still opens as an empty conversation, and the next save keeps the old file
// aside instead of replacing it.
TEST(Threads, DamagedFileIsKeptAsideBeforeASave) {
    // Text that does not parse, a whole value with more after it, and a byte that is not valid
    // UTF-8 in front of a sound array.
    const char* damaged[] = {"{broken", "[] x", "\xff[]"};
    for (const char* bytes : damaged) {
        SCOPED_TRACE(bytes);
        // A new notebook each round, so that copies kept in earlier rounds are not counted.
        Notebook nb;
        fs::path threads = nb.account() / "threads";
        fs::create_directories(threads);
        std::ofstream(threads / "n1.json") << bytes;
        EXPECT_EQ(nb.ok("load_thread", {{"noteId", "n1"}}), Json::array());
        Json messages = Json::array({{{"role", "user"}, {"content", "new"}}});
        nb.ok("save_thread", {{"noteId", "n1"}, {"messages", messages}});
        EXPECT_EQ(nb.ok("load_thread", {{"noteId", "n1"}}), messages);
        std::vector<std::string> kept;
        for (auto& e : fs::directory_iterator(threads)) {
            std::string name = e.path().filename().string();
            if (name.rfind("n1.json.bad-", 0) != 0) continue;
            std::ifstream in(e.path());
            std::stringstream content;
            content << in.rdbuf();
            kept.push_back(content.str());
        }
        EXPECT_EQ(kept, std::vector<std::string>{bytes});

        // A sound thread is replaced without a copy.
        nb.ok("save_thread", {{"noteId", "n1"}, {"messages", Json::array()}});
        // The two entries are n1.json and the copy from the first save; a third would be another
        // copy or a leftover temporary.
        EXPECT_EQ(std::distance(fs::directory_iterator(threads), fs::directory_iterator()), 2);
    }
}

// The process id of a process that has ended.
pid_t ended_process() {
    // _exit skips the exit handlers and stdio buffers the child inherited from the test program.
    // The wait then reaps the child; unreaped, it would remain a zombie and its id would still
    // look alive.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Writes cut short by a kill leave "<name>.tmp-<pid>-<n>" files; the first write into each folder
// clears away those whose process has ended, in every folder, not only the notes folder.
TEST(WriteTemporaries, LeftByAKillAreClearedWhereverWeWrite) {
    Notebook nb;
    // Once this is answered the host has started, so the files made below are left for the later
    // writes to clear, not for the start.
    nb.ok("list_notes");
    fs::path root = nb.account().parent_path().parent_path();
    std::string dead = std::to_string(ended_process());
    std::string alive = std::to_string(::getpid());  // this test program, a writer still at work
    struct Case {
        fs::path folder;
        const char* target;
    } cases[] = {
        {nb.account() / "threads", "n1.json"},
        {nb.account(), "spaces.json"},
        {root, "auth.json"},
    };
    fs::create_directories(nb.account() / "threads");
    for (const Case& c : cases) {
        std::ofstream(c.folder / (std::string(c.target) + ".tmp-" + dead + "-0")) << "cut short";
        std::ofstream(c.folder / (std::string(c.target) + ".tmp-" + dead + "-17")) << "cut short";
        std::ofstream(c.folder / (std::string(c.target) + ".tmp-" + alive + "-0")) << "in progress";
    }
    // Each command writes into one of the three folders: threads, the account folder and the root,
    // in the order of cases.
    nb.ok("save_thread", {{"noteId", "n1"}, {"messages", Json::array()}});
    nb.ok("create_space", {{"name", "S"}});
    nb.ok("enter_demo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        std::vector<std::string> left;
        for (auto& e : fs::directory_iterator(c.folder))
            if (e.path().filename().string().find(".tmp-") != std::string::npos)
                left.push_back(e.path().filename().string());
        // Only the live writer's file remains. The commands' own temporaries would be listed here
        // too if they stayed behind.
        EXPECT_EQ(left, std::vector<std::string>{std::string(c.target) + ".tmp-" + alive + "-0"});
    }
}

// The same temporaries are cleared when the program starts to use the folders, not only at the
// next write there, which may never come.
TEST(WriteTemporaries, LeftByAKillAreClearedAtStart) {
    TempDir home;
    fs::path root = fs::path(home.path()) / "lf-quillary";
    fs::path account = root / "accounts" / "local";
    fs::create_directories(account / "threads");
    std::string dead = std::to_string(ended_process());
    std::string alive = std::to_string(::getpid());
    const std::pair<fs::path, const char*> cases[] = {
        {account / "threads", "n1.json"}, {account, "spaces.json"}, {root, "auth.json"}, {root, "settings.json"}};
    for (const auto& [folder, target] : cases) {
        std::ofstream(folder / (std::string(target) + ".tmp-" + dead + "-3")) << "cut short";
        std::ofstream(folder / (std::string(target) + ".tmp-" + alive + "-0")) << "in progress";
    }
    // Started only now, with the leftovers in place; Notebook would not do here, as its host
    // starts with it.
    HostSession host{{{"HOME", home.path()}, {"APPDATA", "\x01unset"}}};
    // A command that only reads: the clearing must not wait for a write.
    EXPECT_TRUE(test::answer_ok(host.call("list_spaces")));
    for (const auto& [folder, target] : cases) {
        SCOPED_TRACE(folder.string());
        EXPECT_FALSE(fs::exists(folder / (std::string(target) + ".tmp-" + dead + "-3")));
        EXPECT_TRUE(fs::exists(folder / (std::string(target) + ".tmp-" + alive + "-0")));
    }
    EXPECT_EQ(host.finish(), 0);
}

TEST(Search, HitsAndOrderAndSkippedFiles) {
    Notebook nb;
    nb.save("one", "Budget plan", "Quarterly numbers for the board ");
    nb.save("two", "Other", "nothing to see");
    // A blank query finds nothing rather than every note.
    EXPECT_EQ(nb.ok("search_notes", {{"query", "   "}}), Json::array());
    Json hits = nb.ok("search_notes", {{"query", " BUDGET "}});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["id"], "one");
    EXPECT_EQ(hits[0]["title"], "Budget plan");
    // The snippet joins title and text with a dash and drops the blank that ends the saved text.
    EXPECT_EQ(hits[0]["snippet"], "Budget plan — Quarterly numbers for the board");
    // The whole hit is compared, so an extra field would fail here.
    EXPECT_EQ(hits[0].dump(),
              R"({"id":"one","snippet":"Budget plan — Quarterly numbers for the board","title":"Budget plan"})");

    // The stored id is reported, not the file name; other extensions and junk are skipped.
    Json stored = nb.read_note("two");
    stored["id"] = "renamed";
    std::ofstream(nb.notes() / "copy.json") << stored.dump();
    std::ofstream(nb.notes() / "x.JSON") << stored.dump();
    std::ofstream(nb.notes() / "empty.json") << "";
    std::ofstream(nb.notes() / "trail.json") << stored.dump() << " 1";
    hits = nb.ok("search_notes", {{"query", "nothing"}});
    std::set<std::string> ids;
    for (auto& h : hits) ids.insert(h["id"]);
    EXPECT_EQ(ids, (std::set<std::string>{"two", "renamed"}));

    // An edit is seen by the next search.
    nb.save("two", "Other", "now a budget too");
    // "one" matches by its title and "two" by its new text; copy.json still holds the old text and
    // does not count.
    EXPECT_EQ(nb.ok("search_notes", {{"query", "budget"}}).size(), 2u);
    // A number is refused, not turned into text, and the message names both the argument and the
    // command.
    EXPECT_NE(nb.error("search_notes", {{"query", 5}}).find("invalid args `query` for command `search_notes`"),
              std::string::npos);
}
