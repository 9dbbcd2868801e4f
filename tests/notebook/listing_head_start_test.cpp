// The listing made as the window's program starts answers the first listing only when a listing
// then would answer the same; everything else lists afresh.

#include <chrono>
#include <functional>
#include <thread>

#include "notebook/listing_head_start.h"
#include "notebook/note_commands.h"
#include "notebook/space_commands.h"
#include "notebook_fixture.h"

namespace quillary::test {
namespace {

class HeadStartTest : public NotebookTest {
protected:
    void SetUp() override {
        NotebookTest::SetUp();
        reset_listing_head_start_for_tests();
    }
    void TearDown() override {
        reset_listing_head_start_for_tests();
        NotebookTest::TearDown();
    }
    void store(const std::string& id, int64_t updated, int64_t expires = 0) {
        NoteFile n;
        n.id = id;
        n.title = "Note " + id;
        n.created = n.updated = updated;
        n.blocks = Json::parse(R"([{"type":"paragraph","content":"text of )" + id + R"("}])");
        n.expires = expires;
        ASSERT_TRUE(write_note(note_path(notes_dir(), id), n).ok());
    }
    static std::string text_of(const Json& list) {
        return is_prewritten_json(list) ? prewritten_text(list) : list.dump();
    }
};

TEST_F(HeadStartTest, AnswersTheFirstListingOnlyWhileNothingChanged) {
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        bool given;
    } cases[] = {
        {"nothing", [] {}, true},
        {"a note read", [] { ASSERT_TRUE(load_note("a").ok()); }, true},
        {"a save", [] { ASSERT_TRUE(save_note("a", "A", R"([{"type":"paragraph"}])").ok()); }, false},
        {"a save of the same text",
         [] { ASSERT_TRUE(save_note("a", "Note a", R"([{"type":"paragraph","content":"text of a"}])").ok()); }, false},
        {"a rename", [] { ASSERT_TRUE(rename_note("b", "Bee").ok()); }, false},
        {"a delete", [] { ASSERT_TRUE(delete_note("b").ok()); }, false},
        {"a restore",
         [] {
             put(trash_dir() / "old.json", R"({"id":"old","title":"Old","created":1,"updated":1,"blocks":[]})");
             ASSERT_TRUE(restore_note("old").ok());
         },
         false},
        {"a temporary note", [] { ASSERT_TRUE(create_temp_note().ok()); }, false},
        {"a note put in a space",
         [] {
             auto space = create_space("Work");
             ASSERT_TRUE(space.ok());
             ASSERT_TRUE(set_note_space("a", (*space)["id"].get<std::string>()).ok());
         },
         false},
        {"another account",
         [] {
             save_auth(auth_state("abc", {Account{"abc", "t", "", {}}}));
         },
         false},
        {"the demo", [] { save_auth(demo_store()); }, false},
        // A write under way, before the folder's time has moved (it moves in coarse steps).
        {"a write begun", [] { note_notebook_written(); }, false},
        {"a listed temporary note come due", [this] { m_now += 2000; }, false},
        {"a listed temporary note not yet due", [this] { m_now += 500; }, true},
        {"a file added by another program",
         [] {
             // Past the resolution of the folder's time, which is all that tells of it.
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             put(notes_dir() / "outside.json",
                 R"({"id":"outside","title":"Outside","created":9,"updated":9,"blocks":[]})");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flush_kept_summaries();
        reset_listing_head_start_for_tests();
        fs::remove_all(root());
        m_now = 1700000000000;
        reset_root_migration_for_tests();
        clear_note_cache();
        store("a", 10);
        store("b", 20);
        store("tmp", 30, m_now + 1000);
        put(notes_dir() / "damaged.json", "{\"id\":\"damaged\",\"blocks\":");
        start_listing_head_start();
        // The head start is made before the change, as at a launch.
        wait_for_listing_head_start_for_tests();
        c.meanwhile();
        auto given = take_listing_head_start();
        EXPECT_EQ(given.has_value(), c.given);
        if (given) {
            size_t unreadable = 0;
            auto fresh = list_notes_now(&unreadable);
            ASSERT_TRUE(fresh.ok());
            EXPECT_EQ(text_of(given->list), text_of(*fresh));
            EXPECT_EQ(given->unreadable, 1u);
            EXPECT_EQ(unreadable, 1u);
        }
        // Given up either way: the next listing is its own.
        EXPECT_FALSE(take_listing_head_start());
    }
}

TEST_F(HeadStartTest, TheFirstListingAnswersItAndTheNextOnesListAfresh) {
    store("a", 10);
    put(notes_dir() / "damaged.json", "{\"id\":\"damaged\",\"blocks\":");
    auto expected = list_notes_now();
    ASSERT_TRUE(expected.ok());
    clear_note_cache();
    start_listing_head_start();
    size_t unreadable = 0;
    auto first = list_notes_answer(&unreadable);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(text_of(*first), text_of(*expected));
    EXPECT_EQ(unreadable, 1u);  // told to the page as by any listing
    // A second start in the same process makes none.
    start_listing_head_start();
    ASSERT_TRUE(rename_note("a", "Renamed").ok());
    auto second = list_notes_answer(&unreadable);
    ASSERT_TRUE(second.ok());
    EXPECT_NE(text_of(*second).find("Renamed"), std::string::npos);
}

}  // namespace
}  // namespace quillary::test
