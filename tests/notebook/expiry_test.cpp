#include <future>
#include <thread>

#include "notebook/data_folder.h"
#include "notebook/expiry.h"
#include "notebook/note_commands.h"
#include "notebook_fixture.h"

namespace quillary::test {
namespace {

class ExpiryTest : public NotebookTest {
protected:
    void store(const std::string& id, int64_t expires) {
        NoteFile n;
        n.id = id;
        n.blocks = Json::array();
        n.expires = expires;
        ASSERT_TRUE(write_note(note_path(notes_dir(), id), n).ok());
    }
    bool in_notes(const std::string& id) { return exists(note_path(notes_dir(), id)); }
    bool in_trash(const std::string& id) { return exists(note_path(trash_dir(), id)); }
};

TEST_F(ExpiryTest, MovesOnlyNotesPastTheirExpiry) {
    struct Case {
        const char* id;
        int64_t expires;
        bool moves;
    } cases[] = {
        {"never", 0, false},
        {"negative", -1, false},
        {"due-now", 1700000000000, false},  // expires equal to now is not yet due
        {"one-ms-ago", 1700000000000 - 1, true},
        {"long-ago", 1, true},
        {"later", 1700000000000 + 1, false},
    };
    for (const Case& c : cases) store(c.id, c.expires);
    put(notes_dir() / "damaged.json", "{\"id\":\"damaged\",\"expires\":1,\"blocks\":");
    put(trash_dir() / "one-ms-ago.json", "older trash copy");

    EXPECT_TRUE(purge_expired_notes());
    for (const Case& c : cases) {
        EXPECT_EQ(in_trash(c.id), c.moves) << c.id;
        EXPECT_EQ(in_notes(c.id), !c.moves) << c.id;
    }
    EXPECT_TRUE(in_notes("damaged"));
    auto moved = read_note(note_path(trash_dir(), "one-ms-ago"));
    ASSERT_TRUE(moved.ok());  // same name, same content, the older copy replaced
    EXPECT_EQ(moved->expires, 1700000000000 - 1);
    EXPECT_FALSE(purge_expired_notes());
}

TEST_F(ExpiryTest, ClockBeforeTheEpochMovesNothing) {
    store("past", 1);
    m_now = 0;
    EXPECT_FALSE(purge_expired_notes());
    EXPECT_TRUE(in_notes("past"));
}

TEST_F(ExpiryTest, SavesAndRestoresPushTheExpiryOn) {
    auto id = create_temp_note()->get<std::string>();
    m_now += 1800000;
    EXPECT_EQ(list_notes()->size(), 1u);  // due exactly now: still listed
    ASSERT_TRUE(save_note(id, "t", "[]").ok());
    m_now += 1800001;
    EXPECT_TRUE(list_notes()->empty());  // the list purges first
    EXPECT_TRUE(in_trash(id));
    ASSERT_TRUE(restore_note(id).ok());
    m_now += 1800000;
    EXPECT_EQ(list_notes()->size(), 1u);
    m_now += 1;
    EXPECT_TRUE(list_notes()->empty());
}

TEST_F(ExpiryTest, OnePassEmitsOneEvent) {
    RecordingApp app;
    EXPECT_FALSE(expiry_sweep_pass(app));
    EXPECT_TRUE(app.events().empty());
    for (const char* id : {"a", "b", "c"}) store(id, 5);
    EXPECT_TRUE(expiry_sweep_pass(app));
    EXPECT_EQ(app.events(), std::vector<std::string>{"notes-expired"});
}

TEST_F(ExpiryTest, ADueNoteIsReadAgainBeforeItMoves) {
    // A walk without the lock found these due; by the move, one was saved and is due no more.
    struct Case {
        const char* id;
        int64_t expires_now;  // as the file holds it at the move; 0: the file has gone
        bool moves;
    } cases[] = {
        {"still-due", 5, true},
        {"saved-since", 1700000000000 + 60000, false},
        {"made-permanent", -1, false},
        {"deleted-since", 0, false},
    };
    fs::path trash;
    for (const Case& c : cases) {
        store(c.id, 5);
        if (c.expires_now != 0)
            store(c.id, c.expires_now);
        else
            ASSERT_TRUE(remove_file(note_path(notes_dir(), c.id)).ok());
        EXPECT_EQ(move_due_note_to_trash(note_path(notes_dir(), c.id), m_now, trash).ok(), c.moves) << c.id;
        EXPECT_EQ(in_trash(c.id), c.moves) << c.id;
        EXPECT_EQ(in_notes(c.id), !c.moves && c.expires_now != 0) << c.id;
    }
    // Found in a folder that is not the current account's (the account changed meanwhile).
    fs::path other = accounts() / "someone" / "notes" / "due.json";
    fs::create_directories(other.parent_path());
    NoteFile n;
    n.id = "due";
    n.blocks = Json::array();
    n.expires = 5;
    ASSERT_TRUE(write_note(other, n).ok());
    EXPECT_FALSE(move_due_note_to_trash(other, m_now, trash).ok());
    EXPECT_TRUE(exists(other));
}

TEST_F(ExpiryTest, ListingsAndSweepsDoNotWaitForTheNotebookLockWithNothingDue) {
    for (const char* id : {"a", "b", "c"}) store(id, 0);
    // A save holds the lock; a listing or a sweep that finds nothing due reads past it.
    NotebookLock held = lock_notebook();
    auto walks = std::async(std::launch::async, [] {
        bool listed = list_notes_answer().ok();
        bool moved = purge_expired_notes();
        return listed && !moved;
    });
    bool done = walks.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    held.unlock();
    EXPECT_TRUE(done) << "the walks waited for the lock";
    EXPECT_TRUE(walks.get());
}

TEST_F(ExpiryTest, SweepThreadRunsPassesOnItsPeriod) {
    static RecordingApp app;  // the detached thread outlives the test
    store("a", 5);
    start_expiry_sweep(app, std::chrono::milliseconds(20));
    for (int i = 0; i < 200 && app.events().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop_expiry_sweeps_for_tests();
    EXPECT_EQ(app.events(), std::vector<std::string>{"notes-expired"});
    EXPECT_TRUE(in_trash("a"));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the thread sees the stop
}

}  // namespace
}  // namespace quillary::test
