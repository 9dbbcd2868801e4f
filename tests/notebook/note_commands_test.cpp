/*
 * Runs the note commands against files on disk and checks both what they answer and what they
 * leave behind. A test usually seeds a note with store or put, calls a command, then reads the
 * file back through stored, so a wrong file shows even when the answer looks right. Time comes
 * from m_now, which tests move forward by hand, so expected times are exact numbers. The notes and
 * trash folders are the shared state: steps within a test build on what earlier ones left there,
 * and their order matters.
 */
#include <dirent.h>

#include <functional>
#include <set>

#include "account/account_store.h"
#include "core/ids.h"
#include "notebook/expiry.h"
#include "notebook/note_commands.h"
#include "notebook/space_commands.h"
#include "notebook_fixture.h"

namespace quillary::test {
namespace {

// One day in milliseconds, 24 * 60 * 60 * 1000, the unit of m_now and of the file times set below.
constexpr int64_t kDay = 86400000;

// Drops the JSON answer and keeps success or the failure, so commands can share the one function
// type in the table of EveryCommandKeepsTheFieldsItDoesNotName.
Status done(Result<Json> r) {
    if (!r.ok()) return std::move(r).failure();
    return {};
}

class NoteCommandsTest : public NotebookTest {
protected:
    // Asked anew on each call, because the folder changes when a test points APPDATA elsewhere or
    // signs in to the demo.
    fs::path notes() { return notes_dir(); }
    fs::path trash() { return trash_dir(); }
    // Reads the file directly instead of through load_note, which answers blocks alone. A failed
    // read is recorded and yields a default note, so the checks after it still run. An empty
    // folder means the notes folder.
    NoteFile stored(const std::string& id, const fs::path& folder = {}) {
        auto r = read_note(note_path(folder.empty() ? notes() : folder, id));
        EXPECT_TRUE(r.ok()) << id << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? *r : NoteFile{};
    }
    void store(const NoteFile& n) { ASSERT_TRUE(write_note(note_path(notes(), n.id), n).ok()); }
    // Title equals id and both times are equal, so a test can recognise a note by any of them. An
    // expires of 0 marks a note that does not expire.
    static NoteFile note(const std::string& id, int64_t updated, int64_t expires = 0) {
        NoteFile n;
        n.id = id;
        n.title = id;
        n.created = updated;
        n.updated = updated;
        n.blocks = Json::array();
        n.expires = expires;
        return n;
    }
    // Keeps the order in which list_notes answers, which the ordering tests compare.
    std::vector<std::string> listed_ids() {
        auto r = list_notes();
        EXPECT_TRUE(r.ok());
        std::vector<std::string> ids;
        for (const Json& s : *r) ids.push_back(s["id"].get<std::string>());
        return ids;
    }
    // The text is pasted into the JSON as it is, so it must hold nothing that needs escaping. The
    // colour changes the blocks without changing the note's plain text.
    static std::string paragraph(const std::string& text, const std::string& colour = "default") {
        return R"([{"type":"paragraph","props":{"textColor":")" + colour + R"("},"content":[{"type":"text","text":")" +
               text + R"("}]}])";
    }
};

// A first save creates the note with both times set to now. Later saves must merge into the stored
// record.
TEST_F(NoteCommandsTest, SaveCreatesThenMerges) {
    ASSERT_TRUE(save_note("n1", "First", paragraph("hello")).ok());
    NoteFile n = stored("n1");
    EXPECT_EQ(n.title, "First");
    EXPECT_EQ(n.created, m_now);
    EXPECT_EQ(n.updated, m_now);
    EXPECT_FALSE(n.custom_title);
    EXPECT_FALSE(n.space);
    EXPECT_TRUE(n.entities.empty());
    EXPECT_EQ(n.expires, 0);

    // The space and entities are written straight to the file, since save_note takes neither. The
    // loop below then proves that saving carries them over.
    n.space = "sp-1";
    n.entities = {"Ann"};
    store(n);
    // The steps run in order, each on the note the one before left. With the clock at T for the
    // first save, updated stays T after the colour step at T+1000, moves to T+2000 and T+3000, and
    // is still T+3000 after the last step at T+4000.
    struct Step {
        const char* what;
        std::string title, blocks;
        bool moves_updated;
    } steps[] = {
        {"only the colour changed", "First", paragraph("hello", "red"), false},
        {"one character of text", "First", paragraph("hellO"), true},
        {"the title", "Second", paragraph("hellO"), true},
        {"nothing", "Second", paragraph("hellO"), false},
    };
    for (const Step& s : steps) {
        // Read from the file rather than remembered, as the value to keep is that of the last step
        // that moved it.
        int64_t before = stored("n1").updated;
        m_now += 1000;
        ASSERT_TRUE(save_note("n1", s.title, s.blocks).ok()) << s.what;
        NoteFile after = stored("n1");
        EXPECT_EQ(after.updated, s.moves_updated ? m_now : before) << s.what;
        EXPECT_EQ(after.title, s.title);
        // The clock's value when the note was first saved, spelled out because m_now has moved on
        // since.
        EXPECT_EQ(after.created, 1700000000000);
        EXPECT_EQ(after.space, std::optional<std::string>("sp-1"));
        EXPECT_EQ(after.entities, std::vector<std::string>{"Ann"});
        // The blocks are stored even when updated stays put, so a change of colour alone is not
        // lost.
        EXPECT_EQ(after.blocks, Json::parse(s.blocks));
    }
}

// Saving ignores the title it is given when the stored note has a custom one, so "Other" neither
// replaces "Mine" nor counts as a change.
TEST_F(NoteCommandsTest, SaveKeepsCustomTitleRenewsExpiryAndRepairsTimes) {
    NoteFile n = note("c", 5);
    n.title = "Mine";
    n.custom_title = true;
    // Long past by m_now, yet saving renews it instead of treating the note as gone.
    n.expires = 10;
    store(n);
    ASSERT_TRUE(save_note("c", "Other", "[]").ok());
    NoteFile after = stored("c");
    EXPECT_EQ(after.title, "Mine");
    EXPECT_TRUE(after.custom_title);
    EXPECT_EQ(after.updated, 5);  // same stored title and text
    // A positive expiry starts again from the save: 1800000 ms is 30 minutes.
    EXPECT_EQ(after.expires, m_now + 1800000);

    // Title and text match what is stored, so updated would normally stay. Times of 0 are filled
    // with now all the same, and the negative expiry becomes 0 instead of being renewed.
    NoteFile odd = note("z", 0, -7);
    odd.created = 0;
    store(odd);
    ASSERT_TRUE(save_note("z", "z", "[]").ok());
    after = stored("z");
    EXPECT_EQ(after.created, m_now);
    EXPECT_EQ(after.updated, m_now);
    EXPECT_EQ(after.expires, 0);
}

TEST_F(NoteCommandsTest, SaveRefusesBadBlocksAndDamagedNotes) {
    // A lone brace is unfinished JSON. The blocks are refused before anything is written, so no
    // file appears for the new id.
    auto r = save_note("n", "t", "{");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("bad blocks json: ", 0), 0u);
    EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
    EXPECT_FALSE(exists(note_path(notes(), "n")));

    // A note that cannot be read for want of access is not replaced.
    fs::create_directories(note_path(notes(), "folder"));
    // A folder at the note's path fails the read for a reason other than damaged content, so it is
    // not set aside as a damaged note would be.
    EXPECT_FALSE(save_note("folder", "t", "[]").ok());
    EXPECT_TRUE(fs::is_directory(note_path(notes(), "folder")));
}

// A damaged note would fail every autosave, and replacing it would lose what it held: it is kept
// aside as "<id>.json.bad-<ms>" and the edit is stored as a new note.
TEST_F(NoteCommandsTest, SaveOverADamagedNoteKeepsItAsideAndStoresTheEdit) {
    // Three kinds of damage: JSON cut short, a byte that UTF-8 does not allow, and sound JSON
    // without the required blocks field.
    struct Case {
        const char* id;
        std::string bytes;
    } cases[] = {
        {"cut", "{\"id\":\"cut\","},
        {"not-utf8", "{\"id\":\"not-utf8\",\"blocks\":\"\xff\"}"},
        {"no-blocks", "{\"id\":\"no-blocks\",\"title\":\"Kept\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        put(note_path(notes(), c.id), c.bytes);
        std::string kept;
        // The last argument receives the name of the copy set aside, so the caller can tell that
        // the stored note was damaged.
        ASSERT_TRUE(save_note(c.id, "Edited", paragraph("new words"), &kept).ok());
        std::string name = std::string(c.id) + ".json.bad-" + std::to_string(m_now);
        EXPECT_EQ(kept, name);
        EXPECT_EQ(get(notes() / name), c.bytes);
        NoteFile n = stored(c.id);
        EXPECT_EQ(n.title, "Edited");
        EXPECT_EQ(n.blocks, Json::parse(paragraph("new words")));
        // Nothing is merged from the damaged file, not even the readable title "Kept", so the note
        // counts as created now.
        EXPECT_EQ(n.created, m_now);
        // The next save finds a sound note: nothing more is kept aside.
        kept.clear();
        ASSERT_TRUE(save_note(c.id, "Edited", paragraph("more words"), &kept).ok());
        EXPECT_EQ(kept, "");
    }
    // A second damaged copy in the same millisecond does not replace the first one kept.
    put(note_path(notes(), "cut"), "[");
    std::string kept;
    ASSERT_TRUE(save_note("cut", "t", "[]", &kept).ok());
    // The clock has not moved since the loop, so the plain name is taken and a counter is added to
    // it.
    EXPECT_EQ(kept, "cut.json.bad-" + std::to_string(m_now) + "-1");
    EXPECT_EQ(get(notes() / ("cut.json.bad-" + std::to_string(m_now))), "{\"id\":\"cut\",");
    // The folder now holds three notes and four copies set aside. The copies' names do not end in
    // .json, which keeps them out of the list.
    EXPECT_EQ(listed_ids().size(), 3u);  // what was kept aside is no note
}

// What save_note accepts, load_note and list_notes read back: the note file holds the blocks one
// level inside its record, so the deepest document it can keep nests 126 levels.
TEST_F(NoteCommandsTest, SaveAcceptsOnlyBlocksThatReadBack) {
    // nested(2, '[', ']') gives "[[]]". Objects need a key at each level, so their case is built
    // by hand below.
    auto nested = [](int levels, char open, char close) {
        return std::string(static_cast<size_t>(levels), open) + std::string(static_cast<size_t>(levels), close);
    };
    // Both sides of the limit: 126 levels plus the record's own make 127, which reads back, while
    // 127 plus one make 128, which does not.
    struct Case {
        const char* name;
        std::string blocks;
        bool accepted;
    } cases[] = {
        {"arrays 126 deep", nested(126, '[', ']'), true},
        {"arrays 127 deep", nested(127, '[', ']'), false},
        {"objects 127 deep",
         [] {
             std::string s;
             for (int i = 0; i < 127; ++i) s += "{\"a\":";
             return s + "1" + std::string(127, '}');
         }(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts a known shallow note back before each case, so a refused save can be shown to have
        // left it alone.
        ASSERT_TRUE(save_note("n", "kept", "[]").ok());
        auto saved = save_note("n", "t", c.blocks);
        if (!c.accepted) {
            ASSERT_FALSE(saved.ok());
            EXPECT_EQ(saved.error().rfind("bad blocks json: recursion limit exceeded at line 1 column ", 0), 0u)
                << saved.error();
            EXPECT_EQ(stored("n").title, "kept");  // the stored note is untouched
            // load_note answers the blocks as text inside a JSON string, so the expected value is
            // the string "[]" and not an empty array.
            EXPECT_EQ(*load_note("n"), Json("[]"));
            continue;
        }
        ASSERT_TRUE(saved.ok()) << saved.error();
        auto loaded = load_note("n");
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_EQ(*loaded, Json(c.blocks));
        EXPECT_EQ(listed_ids(), std::vector<std::string>{"n"});
        // Saving again first has to read the deep note back from disk to merge with it.
        EXPECT_TRUE(save_note("n", "again", c.blocks).ok());  // and it can be saved again
    }
}

// Blocks come back re-written with their keys sorted, which is why b before a returns as a before
// b. A missing note is no failure and answers an empty string, while a damaged one fails.
TEST_F(NoteCommandsTest, LoadAnswersBlocksEmptyOrTheFault) {
    ASSERT_TRUE(save_note("n", "t", R"([{"b":1,"a":2}])").ok());
    EXPECT_EQ(*load_note("n"), Json(R"([{"a":2,"b":1}])"));
    EXPECT_EQ(*load_note("none"), Json(""));
    put(note_path(notes(), "broken"), "{\"id\":");
    EXPECT_FALSE(load_note("broken").ok());
    fs::create_directories(note_path(notes(), "folder"));
    auto r = load_note("folder");
    ASSERT_FALSE(r.ok());  // not missing: the system's own text
    // Error 21 is EISDIR: something stands at the path but cannot be read as a file, which must
    // not pass for a missing note.
    EXPECT_NE(r.error().find("(os error 21)"), std::string::npos) << r.error();
    ASSERT_TRUE(delete_note("n").ok());
    EXPECT_EQ(*load_note("n"), Json(""));  // only the notes folder is read
}

// The list runs from the newest updated to the oldest. The entries that must not count carry the
// time 99 where they hold a note, so any that slipped in would head the list.
TEST_F(NoteCommandsTest, ListOrderAndWhatCountsAsANote) {
    store(note("old", 10));
    store(note("zero", 0));
    store(note("new", 30));
    store(note("tie-a", 20));
    store(note("tie-b", 20));
    // None of these counts: an extension in capitals, no extension, an empty file, a name with
    // nothing before .json, broken JSON, and a folder named like a note.
    put(notes() / "UPPER.JSON", note_json(note("upper", 99)));
    put(notes() / "noext", note_json(note("noext", 99)));
    put(notes() / "empty.json", "");
    put(notes() / ".json", note_json(note("dot", 99)));
    put(notes() / "bad.json", "{");
    fs::create_directories(notes() / "dir.json");

    // Equal times keep the order of the folder listing.
    std::vector<std::string> tie_order;
    // The order of a folder listing belongs to the file system, so it is read here with the same
    // system calls instead of being assumed. It decides which of the two notes with time 20 comes
    // first.
    DIR* d = ::opendir(notes().c_str());
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "tie-a.json" || name == "tie-b.json") tie_order.push_back(name.substr(0, 5));
    }
    ::closedir(d);
    std::vector<std::string> expected = {"new", tie_order[0], tie_order[1], "old", "zero"};
    EXPECT_EQ(listed_ids(), expected);

    auto first = (*list_notes())[0];
    // A summary holds the fields of a note except its blocks. Whole objects are compared, so an
    // extra key would fail too.
    EXPECT_EQ(first, Json::parse(R"({"id":"new","title":"new","created":30,"updated":30,"space":null,
                                     "entities":[],"custom_title":false,"expires":0})"));
}

// The file name only selects the file; the id shown is the one in the record.
TEST_F(NoteCommandsTest, ListReportsTheIdInsideTheFile) {
    NoteFile n = note("inside", 1);
    put(notes() / "outside.json", note_json(n));
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"inside"});
}

TEST_F(NoteCommandsTest, ListAnswersWhatAFreshReadAnswers) {
    // Times run from 1 to 20, with no ties, so the order is fixed whatever the folder listing
    // says.
    for (int i = 0; i < 20; ++i) store(note("n" + std::to_string(i), i + 1));
    // The first listing fills the cache, so the changes below have something outdated to be served
    // from.
    Json warm = *list_notes();
    ASSERT_EQ(warm.size(), 20u);
    // Changes from outside the store: an edit in place of the same size (same inode, a new
    // time), a replacement, a removal, and changes through the commands.
    NoteFile changed = note("n3", 3);
    // "n9" is as long as "n3", and the time 3 takes the place of 4, one digit each, so the file
    // keeps its size.
    changed.title = "n9";
    {
        // Mode r+ writes over the bytes without truncating or replacing the file, which keeps the
        // inode. That works only because the new text is exactly as long as the old.
        std::FILE* f = std::fopen((notes() / "n3.json").c_str(), "r+");
        ASSERT_NE(f, nullptr);
        std::string text = note_json(changed);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // With size and inode unchanged, the file's time has to give the edit away.
    ASSERT_TRUE(set_file_time(notes() / "n3.json", m_now - 1).ok());
    put(notes() / "n2.json", note_json(note("n2", 200)));
    fs::remove(notes() / "n4.json");
    ASSERT_TRUE(save_note_entities("n5", {"E"}).ok());
    ASSERT_TRUE(rename_note("n6", "Renamed").ok());
    Json cached = *list_notes();
    // Dropping the cache makes the next listing read the files again, and that gives the answer
    // the cached one must equal.
    clear_note_cache();
    Json fresh = *list_notes();
    EXPECT_EQ(cached, fresh);
    // Twenty notes less n4. The replaced n2 now has the time 200, above the highest of the others,
    // 20, so it leads.
    EXPECT_EQ(cached.size(), 19u);
    EXPECT_EQ(cached[0]["id"], "n2");
    bool saw_n9 = false;
    for (const Json& n : cached) saw_n9 = saw_n9 || n["title"] == "n9";
    EXPECT_TRUE(saw_n9);
}

TEST_F(NoteCommandsTest, LegacyNotebookIsImportedOnceIntoAnEmptyFolder) {
    // As a note's blocks it would make the file 128 levels deep, which no reader takes back.
    const std::string too_deep = std::string(127, '[') + std::string(127, ']');
    // legacy is a bare pointer, so too_deep must outlive this table. other_file puts a stray file
    // in the notes folder first, and demo signs in to the demo account.
    struct Case {
        const char* name;
        const char* legacy;
        bool other_file;
        bool demo;
        bool imported;
    } cases[] = {
        {"empty folder", "[{\"type\":\"paragraph\"}]", false, false, true},
        {"folder not empty", "[]", true, false, false},
        {"not JSON", "{", false, false, false},
        {"trailing text", "[] x", false, false, false},
        {"too deep to store", too_deep.c_str(), false, false, false},
        {"demo mode", "[1]", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own root and a reset migration, as the import runs at the first
        // listing and an earlier case would otherwise have used it up.
        TempDir tmp;
        ::setenv("APPDATA", tmp.path().c_str(), 1);
        reset_root_migration_for_tests();
        fs::path r = fs::path(tmp.path()) / "lf-quillary";
        // An older backup is in place to show that the new one replaces it.
        put(r / "notebook.json.bak", "older backup");
        put(r / "notebook.json", c.legacy);
        if (c.demo) save_auth(demo_store());
        if (c.other_file) put(notes() / "readme.txt", "x");
        // Spelled out instead of taken from notes(), which in the demo case points at the demo's
        // folder while the import still goes to the signed-out one.
        fs::path target = r / "accounts" / "local" / "notes";

        auto listed = *list_notes();
        EXPECT_FALSE(exists(r / "notebook.json"));
        // The old file is renamed whether or not it was imported, so its content survives and it
        // is not tried again.
        EXPECT_EQ(get(r / "notebook.json.bak"), c.legacy);
        std::vector<std::string> names;
        if (fs::is_directory(target))
            for (auto& e : fs::directory_iterator(target)) names.push_back(e.path().filename().string());
        if (!c.imported) {
            EXPECT_TRUE(listed.empty());
            // Either the stray readme.txt alone, or nothing.
            EXPECT_EQ(names.size(), c.other_file ? 1u : 0u);
            continue;
        }
        ASSERT_EQ(names.size(), 1u);
        // Five characters are the length of ".json", which leaves the id.
        NoteFile n = stored(names[0].substr(0, names[0].size() - 5), target);
        EXPECT_EQ(n.id, "legacy-" + std::to_string(m_now));
        EXPECT_EQ(n.title, "My notebook");
        EXPECT_EQ(n.created, m_now);
        EXPECT_EQ(n.updated, m_now);
        EXPECT_EQ(n.blocks, Json::parse(c.legacy));
        EXPECT_FALSE(n.custom_title);
        EXPECT_EQ(n.expires, 0);
        EXPECT_EQ(listed.size(), c.demo ? 0u : 1u);  // in the demo the list shows the demo folder
        EXPECT_FALSE(exists(r / "accounts" / "demo" / "notes" / names[0]));
    }
}

// The older layout, the older notebook and the demo flag together at the first listing: the
// import must not make the signed-out notes folder before the older notes have moved into it.
TEST_F(NoteCommandsTest, OlderLayoutMovesBeforeTheLegacyImportInTheDemo) {
    fs::path r = root();
    NoteFile older = note("older", 5);
    put(r / "notes" / "older.json", note_json(older));
    put(r / "notebook.json", "[1]");
    save_auth(demo_store());

    // One listing runs both steps. The older note moves to accounts/local first, so the import
    // finds that folder filled and only sets the notebook aside.
    EXPECT_TRUE(list_notes().ok());
    fs::path local = accounts() / "local";
    EXPECT_FALSE(exists(r / "notes"));
    EXPECT_EQ(stored("older", local / "notes").title, "older");
    EXPECT_EQ(get(r / "notebook.json.bak"), "[1]");  // set aside; the folder was not empty
    EXPECT_FALSE(exists(accounts() / "demo" / "notes" / "older.json"));

    save_auth(auth_state("", {}));  // the demo left: the signed-out list shows the older note
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"older"});
}

// Renaming leaves updated and even a past expiry as they were, since neither the text nor the
// note's use has changed.
TEST_F(NoteCommandsTest, RenameTrimsOrClearsTheCustomTitle) {
    store(note("n", 7, 99));
    ASSERT_TRUE(rename_note("n", "  Two words \t").ok());
    NoteFile n = stored("n");
    EXPECT_EQ(n.title, "Two words");
    EXPECT_TRUE(n.custom_title);
    EXPECT_EQ(n.updated, 7);
    EXPECT_EQ(n.expires, 99);
    // U+3000, the ideographic space, is trimmed like a blank, so this title is empty. That clears
    // the custom flag but keeps the last title, leaving the next save free to set one.
    ASSERT_TRUE(rename_note("n", " \u3000 ").ok());
    n = stored("n");
    EXPECT_EQ(n.title, "Two words");
    EXPECT_FALSE(n.custom_title);
    auto missing = rename_note("none", "x");
    ASSERT_FALSE(missing.ok());
    // Error 2 is ENOENT. Unlike save_note, renaming does not create a missing note.
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
}

TEST_F(NoteCommandsTest, DeleteMovesToTrashAndSweepsOldTrash) {
    store(note("n", 1));
    // Last written 31 days ago: the deletion itself starts the 30 days, so it survives.
    ASSERT_TRUE(set_file_time(note_path(notes(), "n"), m_now - 31 * kDay).ok());
    // Files around the 30 day limit: 31 days old goes, 29 stays, a time in the future stays, and a
    // time of 0 counts as very old and goes.
    put(trash() / "old.json", "x");
    ASSERT_TRUE(set_file_time(trash() / "old.json", m_now - 31 * kDay).ok());
    put(trash() / "recent.json", "x");
    ASSERT_TRUE(set_file_time(trash() / "recent.json", m_now - 29 * kDay).ok());
    put(trash() / "future.json", "x");
    ASSERT_TRUE(set_file_time(trash() / "future.json", m_now + 400 * kDay).ok());
    put(trash() / "ancient.json", "x");
    ASSERT_TRUE(set_file_time(trash() / "ancient.json", 0).ok());

    ASSERT_TRUE(delete_note("n").ok());
    EXPECT_FALSE(exists(note_path(notes(), "n")));
    EXPECT_TRUE(exists(trash() / "n.json"));
    EXPECT_FALSE(exists(trash() / "old.json"));
    EXPECT_FALSE(exists(trash() / "ancient.json"));
    EXPECT_TRUE(exists(trash() / "recent.json"));
    EXPECT_TRUE(exists(trash() / "future.json"));

    ASSERT_TRUE(restore_note("n").ok());
    // The file's time changed on the way through the trash, but the record inside did not.
    EXPECT_EQ(stored("n").updated, 1);

    put(trash() / "later.json", "x");
    ASSERT_TRUE(set_file_time(trash() / "later.json", m_now - 31 * kDay).ok());
    EXPECT_TRUE(delete_note("none").ok());  // nothing to move, the sweep still runs
    EXPECT_FALSE(exists(trash() / "later.json"));
}

// Deletions of a missing id serve here just to run the sweep. After 29 days the trashed note is
// still there; two more make 31, past the limit, and it can no longer be restored.
TEST_F(NoteCommandsTest, TrashedNoteAgesFromItsDeletion) {
    store(note("n", 1));
    ASSERT_TRUE(delete_note("n").ok());
    m_now += 29 * kDay;
    ASSERT_TRUE(delete_note("other").ok());
    EXPECT_TRUE(exists(trash() / "n.json"));
    m_now += 2 * kDay;
    ASSERT_TRUE(delete_note("other").ok());
    EXPECT_FALSE(exists(trash() / "n.json"));
    EXPECT_FALSE(restore_note("n").ok());
}

TEST_F(NoteCommandsTest, RestoreReplacesAndRenewsTemporaryNotes) {
    store(note("t", 5, 10));
    store(note("p", 6));
    ASSERT_TRUE(delete_note("t").ok());
    ASSERT_TRUE(delete_note("p").ok());
    ASSERT_TRUE(save_note("t", "new one", "[1]").ok());  // a new note under the trashed id
    // Moves the clock so that an expiry counted from the restore differs from one counted from the
    // deletion or the save.
    m_now += 5000;
    ASSERT_TRUE(restore_note("t").ok());
    NoteFile t = stored("t");
    // The trashed note wins over the new one saved under its id: title and time are those from
    // before the deletion.
    EXPECT_EQ(t.title, "t");
    EXPECT_EQ(t.updated, 5);
    EXPECT_EQ(t.expires, m_now + 1800000);
    ASSERT_TRUE(restore_note("p").ok());
    // A note without an expiry comes back exactly as it was, with none added.
    EXPECT_EQ(note_json(stored("p")), note_json(note("p", 6)));
    // The first restore moved the file out of the trash, so there is nothing left for a second.
    auto again = restore_note("p");
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().find("(os error 2)"), std::string::npos);
}

TEST_F(NoteCommandsTest, TempNotesAndEntities) {
    auto id = create_temp_note();
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(*id, Json("tmp-" + std::to_string(m_now)));
    NoteFile t = stored(id->get<std::string>());
    EXPECT_EQ(t.title, "Temp note");
    EXPECT_EQ(t.blocks, Json::array());
    EXPECT_EQ(t.expires, m_now + 1800000);
    ASSERT_TRUE(save_note(id->get<std::string>(), "edited", "[]").ok());
    // The same millisecond passes over the ids that a note, a trashed note or a thread has.
    std::string next = "tmp-" + std::to_string(m_now + 1);
    // The clock stands still, so the first id is taken and the number goes up by one.
    EXPECT_EQ(*create_temp_note(), Json(next));
    EXPECT_EQ(stored(id->get<std::string>()).title, "edited");
    put(note_path(trash(), "tmp-" + std::to_string(m_now + 2)), "{}");
    put(note_path(threads_dir(), "tmp-" + std::to_string(m_now + 3)), "[]");
    // The trash holds +2 and the threads folder +3, so the next free id is +4. Reusing either
    // would tie the new note to an old one's file or thread.
    EXPECT_EQ(*create_temp_note(), Json("tmp-" + std::to_string(m_now + 4)));
    // The number in the id may run ahead of the clock, but created is the real time.
    EXPECT_EQ(stored(next).created, m_now);

    // The list is stored as given: duplicates and empty strings are neither merged nor dropped.
    ASSERT_TRUE(save_note_entities(id->get<std::string>(), {"Ann", "Ann", ""}).ok());
    t = stored(id->get<std::string>());
    EXPECT_EQ(t.entities, (std::vector<std::string>{"Ann", "Ann", ""}));
    EXPECT_EQ(t.expires, m_now + 1800000);
    EXPECT_FALSE(save_note_entities("none", {}).ok());
}

// Every note command changes only the fields it names; every other field, whatever it holds,
// survives it. The note is made from the note's field list, so a field added to the list is
// covered here without a change to this test.
TEST_F(NoteCommandsTest, EveryCommandKeepsTheFieldsItDoesNotName) {
    // Fills each field with a value unlike its default, so a command that drops one and lets the
    // default return is caught.
    auto unusual_note = [&](const std::string& id) {
        Json r = Json::object();
        for (const FieldSpec& f : kNoteFileSpec.fields) {
            std::string name(f.name);
            switch (f.kind) {
            case FieldKind::Text:
                r[name] = "kept " + name;
                break;
            case FieldKind::OptText:
                // The same id that the delete_space case removes, so that command has a note to
                // change.
                r[name] = "sp-kept";
                break;
            case FieldKind::Int64:
                r[name] = m_now + 3600000;  // also an expiry that is not due
                break;
            case FieldKind::Bool:
                // For custom_title this means save_note must keep the stored title, which is why
                // its case does not name title.
                r[name] = true;
                break;
            case FieldKind::TextList:
                r[name] = Json::array({"kept", "twice", "twice"});
                break;
            case FieldKind::Any:
                r[name] = Json::parse(paragraph("kept words", "blue"));
                break;
            default:
                // A new kind of field fails here loudly instead of going unchecked.
                ADD_FAILURE() << "a note field of a kind this test does not fill: " << name;
            }
        }
        // The loop gave id a made-up text; it has to match the file name again.
        r["id"] = id;
        put(note_path(notes(), id), write_record(r, kNoteFileSpec));
        return r;
    };
    // named lists the fields a command may change. They are left unchecked, not required to
    // change. The commands that merely read name none, so the file must come out with every field
    // as it was.
    struct Case {
        const char* command;
        std::function<Status(const std::string& id)> run;
        std::set<std::string> named;
    } cases[] = {
        {"save_note",
         [](const std::string& id) { return done(save_note(id, "Other", paragraph("new words"))); },
         {"blocks", "updated", "expires"}},
        {"rename_note",
         [](const std::string& id) { return done(rename_note(id, " New name ")); },
         {"title", "custom_title"}},
        {"save_note_entities",
         [](const std::string& id) { return done(save_note_entities(id, {"Bo"})); },
         {"entities"}},
        {"set_note_space",
         [](const std::string& id) { return done(set_note_space(id, std::string("sp-new"))); },
         {"space"}},
        {"delete_space", [](const std::string&) { return done(delete_space("sp-kept")); }, {"space"}},
        {"delete_note and restore_note",
         [](const std::string& id) -> Status {
             // Leaves with the failure if the deletion fails, so a restore cannot hide it.
             TRY_STATUS(done(delete_note(id)));
             return done(restore_note(id));
         },
         {"expires"}},
        {"list_notes", [](const std::string&) { return done(list_notes()); }, {}},
        {"load_note", [](const std::string& id) { return done(load_note(id)); }, {}},
        {"search_notes", [](const std::string&) { return done(search_notes("kept")); }, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string id = "every-" + std::to_string(n++);
        Json before = unusual_note(id);
        m_now += 1000;
        ASSERT_TRUE(c.run(id).ok());
        // Parsed as plain JSON and not through read_note, which would fill a missing key with its
        // default and hide the loss.
        Json after = Json::parse(get(note_path(notes(), id)));
        for (const FieldSpec& f : kNoteFileSpec.fields) {
            std::string name(f.name);
            ASSERT_TRUE(after.contains(name)) << name;
            if (c.named.count(name) == 0) {
                EXPECT_EQ(after[name], before[name]) << name;
            }
        }
    }
}

TEST_F(NoteCommandsTest, IdsThatAreNotPlainFileNamesAreRefused) {
    // A sound note outside the notes folder, compared at the end to show that no refused command
    // altered it.
    fs::path outside = root() / "outside.json";
    put(outside, note_json(note("outside", 1)));
    // Empty, the two dot names, both kinds of slash, a colon, a line break, and paths that climb
    // out of the folder.
    for (const char* id : {"", "..", ".", "a/b", "a\\b", "a:b", "a\nb", "../outside", "../../lf-quillary/outside"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(load_note(id).ok());
        EXPECT_FALSE(save_note(id, "t", "[]").ok());
        EXPECT_FALSE(rename_note(id, "t").ok());
        EXPECT_FALSE(delete_note(id).ok());
        EXPECT_FALSE(restore_note(id).ok());
        EXPECT_FALSE(save_note_entities(id, {}).ok());
        // The refusal carries the text of check_file_id itself, so the id is judged before the
        // blocks or the file are.
        EXPECT_EQ(save_note(id, "t", "[]").error(), check_file_id(id).error());
    }
    EXPECT_EQ(get(outside), note_json(note("outside", 1)));
    EXPECT_TRUE(fs::is_empty(notes()));
}

}  // namespace
}  // namespace quillary::test
