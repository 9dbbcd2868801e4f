// The notebook through quillary-host, as the page drives it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "core/fs.h"
#include "core/text.h"
#include "host_session.h"
#include "long_home.h"
#include "notebook/note_records.h"

namespace quillary::test {
namespace {

namespace fs = std::filesystem;

// HOME points the host at the test's own temporary folder, so a test starts with an empty
// notebook, and a second host given the same home finds what the first one stored.
std::map<std::string, std::string> home_env(const TempDir& home) {
    return {{"HOME", home.path()}, {"APPDATA", "\x01unset"}, {"DBUS_SESSION_BUS_ADDRESS", "\x01unset"}};
}

// A failed answer is recorded but does not end the test. An answer without a value gives null,
// which is also what a successful save is expected to return.
Json ok_value(const Json& answer) {
    EXPECT_TRUE(answer_ok(answer)) << answer.dump();
    return answer.value("value", Json());
}

// Gives JSON text rather than an array, because the blocks travel as a string: load_note must
// return the very string that save_note was sent.
std::string doc(const std::string& text) {
    return Json::array({{{"type", "paragraph"}, {"content", Json::array({{{"type", "text"}, {"text", text}}})}}})
        .dump();
}

// The steps share one host and build on each other, so moving one changes the counts expected
// further down.
TEST(NotebookHost, FreshHomeJourney) {
    TempDir home;
    HostSession host(home_env(home));
    EXPECT_EQ(ok_value(host.call("list_notes")), Json::array());
    fs::path account = fs::path(home.path()) / "lf-quillary" / "accounts" / "local";
    EXPECT_TRUE(fs::is_directory(account / "notes"));
    // Listing creates the "local" account's folders but must not create a sign-in file as a side
    // effect.
    EXPECT_FALSE(fs::exists(fs::path(home.path()) / "lf-quillary" / "auth.json"));

    ok_value(host.call("save_note", {{"id", "n-1"}, {"title", "Call notes"}, {"blocks", doc("hello")}}));
    EXPECT_EQ(ok_value(host.call("load_note", {{"id", "n-1"}})), Json(doc("hello")));
    // The spaces around the title are there to be trimmed: the list must show "Renamed", marked as
    // a custom title.
    ok_value(host.call("rename_note", {{"id", "n-1"}, {"title", " Renamed "}}));
    ok_value(host.call("save_note_entities", {{"id", "n-1"}, {"entities", {"Ann"}}}));
    Json temp = ok_value(host.call("create_temp_note"));
    ASSERT_TRUE(temp.is_string());
    Json list = ok_value(host.call("list_notes"));
    ASSERT_EQ(list.size(), 2u);
    // The order of the two notes is not assumed; n-1 is taken from whichever place it has.
    Json saved = list[0]["id"] == "n-1" ? list[0] : list[1];
    EXPECT_EQ(saved["title"], "Renamed");
    EXPECT_EQ(saved["custom_title"], true);
    EXPECT_EQ(saved["entities"], Json({"Ann"}));

    ok_value(host.call("delete_note", {{"id", "n-1"}}));
    EXPECT_TRUE(fs::exists(account / "trash" / "n-1.json"));
    EXPECT_EQ(ok_value(host.call("list_notes")).size(), 1u);
    ok_value(host.call("restore_note", {{"id", "n-1"}}));
    EXPECT_EQ(ok_value(host.call("list_notes")).size(), 2u);

    // A temporary note whose time has come goes to the trash with the next list.
    std::string tid = temp.get<std::string>();
    // The file is changed behind the running host's back, so the next list must notice the new
    // content on disk. Expiry 1 lies just after the epoch and is long past; 0 would not do, as it
    // means the note never expires.
    auto text = read_file(account / "notes" / (tid + ".json"));
    ASSERT_TRUE(text.ok());
    auto note = parse_note_file(*text);
    ASSERT_TRUE(note.ok()) << note.error();
    note->expires = 1;
    ASSERT_TRUE(write_file_atomic(account / "notes" / (tid + ".json"), note_json(*note)).ok());
    EXPECT_EQ(ok_value(host.call("list_notes")).size(), 1u);
    EXPECT_TRUE(fs::exists(account / "trash" / (tid + ".json")));

    // Joined to the notes folder, this id would name a file outside it, so it must be refused as
    // an id.
    Json refused = host.call("load_note", {{"id", "../auth"}});
    EXPECT_FALSE(answer_ok(refused));
    Json missing = host.call("save_note", {{"id", "x"}, {"title", "t"}});
    EXPECT_EQ(answer_error(missing),
              "invalid args `blocks` for command `save_note`: command save_note missing required key blocks");
    EXPECT_EQ(host.finish(), 0);
}

// As DuckDB tests durability: a host that is saving is killed at random moments, and after each
// restart every note file must still parse and the list must answer.
// A space answered as deleted must be gone at the next start too.
// The page learns once that a save found the stored note damaged and kept it aside.
TEST(NotebookHost, ASaveOverADamagedNoteTellsThePageOnce) {
    TempDir home;
    fs::path notes = fs::path(home.path()) / "lf-quillary" / "accounts" / "local" / "notes";
    // The folder is made by hand so that the damaged file is in place before the host starts.
    fs::create_directories(notes);
    { std::ofstream(notes / "n.json") << "{\"id\":\"n\",\"title\":"; }
    HostSession host(home_env(home));
    // The first save meets the damaged file and sets it aside; the second meets the good file
    // written by the first. Two saves must therefore give one event.
    for (const char* words : {"one", "two"})
        EXPECT_EQ(ok_value(host.call("save_note", {{"id", "n"}, {"title", "T"}, {"blocks", doc(words)}})), Json());
    EXPECT_EQ(ok_value(host.call("load_note", {{"id", "n"}})), Json(doc("two")));
    std::vector<Json> told;
    for (const Json& e : host.events())
        if (e["event"] == "note-kept-aside") told.push_back(e["payload"]);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["id"], "n");
    std::string kept = told[0]["keptAs"];
    // A search limited to position 0 is a prefix test; the rest of the name is left open and taken
    // from the event.
    EXPECT_EQ(kept.rfind("n.json.bad-", 0), 0u);
    // The copy must hold the damaged bytes unchanged, so whatever was readable in them is not
    // lost.
    EXPECT_EQ(*read_file(notes / kept), "{\"id\":\"n\",\"title\":");
    EXPECT_EQ(host.finish(), 0);
    EXPECT_NE(host.stderr_text().find("kept it as " + kept), std::string::npos) << host.stderr_text();
}

// Ids are made from the clock; a burst of them sent at once falls within a few milliseconds, and
// none may replace another's note or space.
TEST(NotebookHost, ABurstOfIdsGivesOneIdEach) {
    TempDir home;
    HostSession host(home_env(home));
    constexpr int kBurst = 30;
    for (const char* cmd : {"create_temp_note", "create_space"}) {
        SCOPED_TRACE(cmd);
        std::vector<int> sent;
        // All requests go out before any answer is awaited; waiting in between would spread them
        // over time and make equal clock readings less likely.
        for (int i = 0; i < kBurst; ++i)
            sent.push_back(host.send(cmd, std::string(cmd) == "create_space" ? Json{{"name", "S"}} : Json::object()));
        std::set<std::string> ids;
        for (int id : sent) {
            Json value = ok_value(host.wait_answer(id));
            // create_temp_note answers with the bare id, create_space with an object that holds
            // it.
            ids.insert(value.is_string() ? value.get<std::string>() : value.value("id", std::string()));
        }
        // The set drops duplicates, so two equal ids among the 30 leave at most 29.
        EXPECT_EQ(ids.size(), size_t{kBurst});
    }
    fs::path account = fs::path(home.path()) / "lf-quillary" / "accounts" / "local";
    size_t files = 0;
    // Files are counted as well as answers: a note written over another would leave fewer than 30,
    // whatever ids were returned.
    for (const auto& e : fs::directory_iterator(account / "notes")) files += e.path().extension() == ".json";
    EXPECT_EQ(files, size_t{kBurst});
    Json notes = ok_value(host.call("list_notes"));
    ASSERT_EQ(notes.size(), size_t{kBurst});
    for (const Json& n : notes) EXPECT_EQ(n["id"].get<std::string>().rfind("tmp-", 0), 0u);

    // Deleting one space of the burst deletes that one alone.
    Json spaces = ok_value(host.call("list_spaces"));
    ASSERT_EQ(spaces.size(), size_t{kBurst});
    // If another space shared this id, the delete could take both and leave fewer than 29.
    ok_value(host.call("delete_space", {{"id", spaces[3]["id"]}}));
    EXPECT_EQ(ok_value(host.call("list_spaces")).size(), size_t{kBurst - 1});
    EXPECT_EQ(host.finish(), 0);
}

TEST(NotebookHost, DeletingASpaceThatCannotBeStoredFails) {
    TempDir home, scratch;
    std::string id;
    {
        // This host ends before the home is altered, so the space is already stored on disk.
        HostSession host(home_env(home));
        id = ok_value(host.call("create_space", {{"name", "Work"}}))["id"];
        EXPECT_EQ(host.finish(), 0);
    }
    // Through this path the spaces can still be read, but storing them again must fail with the
    // system's text for ENAMETOOLONG.
    fs::path stuck = home_that_cannot_replace(home.path(), "lf-quillary/accounts/local/spaces.json", scratch.path());
    {
        HostSession host(
            {{"HOME", stuck.string()}, {"APPDATA", "\x01unset"}, {"DBUS_SESSION_BUS_ADDRESS", "\x01unset"}});
        EXPECT_EQ(ok_value(host.call("list_spaces")).size(), 1u) << "the spaces are readable";
        Json a = host.call("delete_space", {{"id", id}});
        EXPECT_FALSE(answer_ok(a));
        EXPECT_NE(answer_error(a).find(std::strerror(ENAMETOOLONG)), std::string::npos) << a;
        EXPECT_EQ(host.finish(), 0);
    }
    // A new host on the ordinary path has no memory of the failed delete, so the space it lists
    // comes from disk.
    HostSession host(home_env(home));
    Json spaces = ok_value(host.call("list_spaces"));
    ASSERT_EQ(spaces.size(), 1u);
    EXPECT_EQ(spaces[0]["id"], id);
    EXPECT_EQ(host.finish(), 0);
}

// Each round starts a host on whatever the last kill left behind, checks it, then sends a new
// burst of changes and kills that host too.
TEST(NotebookHost, SurvivesBeingKilledWhileSaving) {
    TempDir home;
    fs::path notes = fs::path(home.path()) / "lf-quillary" / "accounts" / "local" / "notes";
    fs::path trash = notes.parent_path() / "trash";
    // The fixed seed repeats the same commands and pauses on each run; where a kill lands still
    // depends on timing.
    std::mt19937 random(12345);
    auto check_files = [&](int round) {
        for (const fs::path& folder : {notes, trash}) {
            // The trash may not exist yet; with the error code a missing folder is simply an empty
            // walk.
            std::error_code ec;
            for (auto& e : fs::directory_iterator(folder, ec)) {
                std::string name = e.path().filename().string();
                // Only names ending in ".json" are judged, because a temporary file cut short by a
                // kill may well not parse.
                if (name.size() < 5 || name.substr(name.size() - 5) != ".json") continue;
                auto text = read_file(e.path());
                ASSERT_TRUE(text.ok()) << name;
                auto note = parse_note_file(*text);
                ASSERT_TRUE(note.ok()) << "round " << round << ", " << name << ": " << note.error();
            }
        }
    };
    int round_trips = 0;
    for (int round = 0; round < 200; ++round) {
        HostSession host(home_env(home));
        Json list = host.call("list_notes");
        ASSERT_TRUE(answer_ok(list)) << "round " << round << ": " << list.dump();
        ASSERT_TRUE(list["value"].is_array());
        // Checked after the listing has answered and before new commands are sent, so no write of
        // this round is under way.
        check_files(round);
        ++round_trips;
        for (int i = 0; i < 60; ++i) {
            // With just eight ids, saves, renames, deletes and restores keep hitting the same
            // notes.
            std::string id = "note-" + std::to_string(random() % 8);
            // Between 200 and 2199 copies of one letter, so successive saves of a note differ in
            // length.
            std::string words(200 + random() % 2000, 'a' + static_cast<char>(random() % 26));
            // Values 4 to 7 fall to the default, so about half the commands are saves. Commands on
            // absent notes may fail; their answers are not looked at.
            switch (random() % 8) {
            case 0:
                host.send("rename_note", {{"id", id}, {"title", "R" + std::to_string(i)}});
                break;
            case 1:
                host.send("delete_note", {{"id", id}});
                break;
            case 2:
                host.send("restore_note", {{"id", id}});
                break;
            case 3:
                host.send("save_note_entities", {{"id", id}, {"entities", {words.substr(0, 10)}}});
                break;
            default:
                host.send("save_note", {{"id", id}, {"title", "T"}, {"blocks", doc(words)}});
                break;
            }
        }
        // Waits from 0 to just under 15 ms without collecting answers, so the kill can come
        // before, during or after the queued writes.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
        host.kill_hard();
    }
    EXPECT_EQ(round_trips, 200);
    // Temporary files left by writes that a kill cut short show that kills landed mid-write;
    // the next listing clears them away.
    auto cut_short = [&] {
        // Counts what the last round's kill left in the notes folder, since every earlier round
        // was followed by a listing.
        int n = 0;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(notes, ec))
            n += e.path().filename().string().find(".tmp-") != std::string::npos;
        return n;
    };
    // Printed and not asserted, as a run may by chance leave no write half done.
    std::printf("writes cut short by a kill since the last listing: %d\n", cut_short());
    HostSession last(home_env(home));
    EXPECT_TRUE(answer_ok(last.call("list_notes")));
    // Rounds are numbered 0 to 199, so 200 marks this last check in a failure message.
    check_files(200);
    EXPECT_EQ(cut_short(), 0);
}

}  // namespace
}  // namespace quillary::test
