// The note list's summaries kept on disk: a start that finds them only looks at each file, a
// start that finds them missing, stale or damaged answers exactly what a start without them
// does, and a file changed behind their back is seen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "core/clock.h"
#include "host_session.h"
#include "notebook/note_commands.h"
#include "notebook/note_records.h"
#include "notebook/note_store.h"
#include "notebook/summary_file.h"
#include "notebook_fixture.h"

namespace quillary::test {
namespace {

constexpr int64_t kHourAgoMs = 3600 * 1000;

std::string note(const std::string& id, const std::string& title, const std::string& words,
                 const std::string& extra = "") {
    return "{\"id\":\"" + id + "\",\"title\":\"" + title + "\"" + extra +
           ",\"updated\":5,\"blocks\":[{\"content\":[{\"text\":\"" + words + "\"}]}]}";
}

class SummaryFile : public NotebookTest {
protected:
    // A notebook of notes of every kind of summary, and one damaged note, written an hour ago.
    void make_notebook() {
        put_note("plain.json", note("plain", "Plain", "budget"));
        put_note("spaced.json", note("spaced", "Café \\\"quoted\\\" \\u0001", "x",
                                     ",\"space\":\"sp-1\",\"entities\":[\"Ann\",\"Ünal\"],\"custom_title\":true"));
        put_note("temp.json", note("temp", "", "", ",\"expires\":99999999999999,\"created\":-3"));
        put_note("other-id.json", note("stored-id", "Other", "text"));
        for (int i = 0; i < 40; ++i)
            put_note("n" + std::to_string(i) + ".json", note("n" + std::to_string(i), "N", "w"));
        put_note("bad.json", "{\"id\":\"bad\",\"blocks\":[1,]}");
        age_files();
    }
    void put_note(const std::string& name, const std::string& bytes) { put(notes_dir() / name, bytes); }
    void age_files() {
        for (const auto& e : fs::directory_iterator(notes_dir()))
            ASSERT_TRUE(set_file_time(e.path(), real_now_ms() - kHourAgoMs).ok());
    }
    static int64_t real_now_ms() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    fs::path kept_file() { return *summary_file_path(notes_dir()); }

    struct Listing {
        std::string text;
        size_t unreadable = 0;
        size_t files_read = 0;
        bool operator==(const Listing& o) const { return text == o.text && unreadable == o.unreadable; }
    };
    // The first listing of a fresh process, as far as this process can make one: nothing in
    // memory, whatever is on disk.
    Listing first_listing() {
        clear_note_cache();
        Listing out;
        size_t before = note_files_read_for_tests();
        auto list = list_notes_answer(&out.unreadable);
        EXPECT_TRUE(list.ok());
        out.text = list.ok() ? prewritten_text(*list) : list.error();
        out.files_read = note_files_read_for_tests() - before;
        return out;
    }
    // The same with no summaries kept.
    Listing listing_without_kept() {
        fs::remove(kept_file());
        return first_listing();
    }
    Listing listing_and_keep() {
        Listing out = first_listing();
        flush_kept_summaries();
        return out;
    }
};

// The list the command answers is the list of summaries written in their record's order, as the
// command table writes a list of values.
TEST_F(SummaryFile, TheAnswerIsTheListWrittenInRecordOrder) {
    make_notebook();
    auto values = list_notes();
    auto text = list_notes_answer();
    ASSERT_TRUE(values.ok());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(prewritten_text(*text), prewritten_text(in_record_order(*values, kNoteSummarySpec)));
    EXPECT_EQ(values->size(), 44u);
}

// With the summaries kept, a fresh listing reads only the damaged note, and answers what one
// without them does, whatever state they are in.
TEST_F(SummaryFile, MissingStaleOrDamagedSummariesAnswerAsNone) {
    make_notebook();
    ::testing::internal::CaptureStderr();
    Listing reference = listing_without_kept();
    flush_kept_summaries();
    ASSERT_TRUE(fs::exists(kept_file()));
    EXPECT_EQ(reference.files_read, 45u);
    EXPECT_EQ(reference.unreadable, 1u);

    Listing kept = first_listing();
    EXPECT_EQ(kept, reference);
    EXPECT_EQ(kept.files_read, 1u) << "only the damaged note is read again";

    std::string good = get(kept_file());
    auto flip = [](std::string s, size_t at) {
        s[at] = static_cast<char>(s[at] ^ 0x20);
        return s;
    };
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"missing", [&] { fs::remove(kept_file()); }},
        {"empty", [&] { put(kept_file(), ""); }},
        {"cut short", [&] { put(kept_file(), good.substr(0, good.size() / 2)); }},
        {"one byte more", [&] { put(kept_file(), good + "x"); }},
        {"a byte of a title changed", [&] { put(kept_file(), flip(good, good.find("Plain"))); }},
        {"a byte of the header changed", [&] { put(kept_file(), flip(good, 3)); }},
        {"not a file",
         [&] {
             fs::remove(kept_file());
             fs::create_directory(kept_file());
         }},
        {"of another notes folder",
         [&] {
             // The same notes in a folder made anew (the demo's, say): the summaries name the
             // old folder.
             fs::path moved = notes_dir().parent_path() / "moved";
             fs::rename(notes_dir(), moved);
             fs::create_directory(notes_dir());
             for (const auto& e : fs::directory_iterator(moved))
                 fs::rename(e.path(), notes_dir() / e.path().filename());
             fs::remove(moved);
             put(kept_file(), good);
         }},
    };
    for (const Case& c : cases) {
        put(kept_file(), good);
        c.make();
        Listing listing = first_listing();
        EXPECT_EQ(listing, reference) << c.what;
        EXPECT_EQ(listing.files_read, 45u) << c.what;
        flush_kept_summaries();
        std::error_code ec;
        fs::remove_all(kept_file(), ec);
        listing_and_keep();
        good = get(kept_file());
    }
    (void)::testing::internal::GetCapturedStderr();
}

// Whatever another program does to the notes while no process runs, the next start sees it.
TEST_F(SummaryFile, FilesChangedBehindItsBackAreSeen) {
    make_notebook();
    ::testing::internal::CaptureStderr();
    fs::path dir = notes_dir();
    struct Change {
        const char* what;
        std::function<void()> make;
    } changes[] = {
        {"nothing", [] {}},
        {"a note rewritten", [&] { put_note("plain.json", note("plain", "Plain", "zebra")); }},
        {"a note rewritten in place, same size",
         [&] {
             std::string text = note("n1", "M", "w");
             std::FILE* f = std::fopen((dir / "n1.json").c_str(), "r+b");
             ASSERT_TRUE(f);
             ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
             std::fclose(f);
         }},
        {"a note added", [&] { put_note("added.json", note("added", "Added", "w")); }},
        {"a note removed", [&] { fs::remove(dir / "n2.json"); }},
        {"a note renamed", [&] { fs::rename(dir / "n3.json", dir / "n3-renamed.json"); }},
        {"a note damaged", [&] { put_note("n4.json", "{\"id\":\"n4\",\"blocks\":[2,]}"); }},
        {"a damaged note mended", [&] { put_note("bad.json", note("bad", "Mended", "w")); }},
        {"a note given the time it had",
         [&] {
             std::string text = note("n5", "Changed", "w");
             put_note("n5.json", text);
             ASSERT_TRUE(set_file_time(dir / "n5.json", real_now_ms() - kHourAgoMs).ok());
         }},
        {"a note moved to the trash", [&] { fs::rename(dir / "n6.json", trash_dir() / "n6.json"); }},
    };
    for (const Change& change : changes) {
        listing_and_keep();
        change.make();
        Listing kept = first_listing();
        Listing fresh = listing_without_kept();
        EXPECT_EQ(kept, fresh) << change.what;
    }
    (void)::testing::internal::GetCapturedStderr();
}

// When the summaries hold every note file as it is, the first listing is made from them alone
// (no note is read) and fills the cache for the next; anything else they do not cover, or any
// damage to them, makes it the listing a start without them makes.
TEST_F(SummaryFile, WhenTheyCoverEveryNoteNoNoteIsRead) {
    make_notebook();
    fs::remove(notes_dir() / "bad.json");
    Listing reference = listing_without_kept();
    flush_kept_summaries();
    EXPECT_EQ(reference.files_read, 44u);

    Listing kept = first_listing();
    EXPECT_EQ(kept, reference);
    EXPECT_EQ(kept.files_read, 0u);
    size_t before = note_files_read_for_tests();
    auto again = list_notes_answer();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(prewritten_text(*again), reference.text);
    EXPECT_EQ(note_files_read_for_tests() - before, 0u) << "the cache was filled from the summaries";

    // Cleared meanwhile, the cache is not filled behind the clear's back.
    first_listing();
    EXPECT_EQ(listing_without_kept().files_read, 44u);

    fs::path dir = notes_dir();
    auto flip_in_kept = [&](const std::string& what) {
        std::string bytes = get(kept_file());
        size_t at = bytes.find(what);
        ASSERT_NE(at, std::string::npos);
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        put(kept_file(), bytes);
    };
    struct Change {
        const char* what;
        std::function<void()> make;
    } changes[] = {
        {"a note rewritten", [&] { put_note("plain.json", note("plain", "Plain", "zebra")); }},
        {"a note added", [&] { put_note("added.json", note("added", "Added", "w")); }},
        {"a note removed", [&] { fs::remove(dir / "n2.json"); }},
        {"a byte of a kept list text changed", [&] { flip_in_kept("Plain"); }},  // in its list text first
        {"a byte of a kept file name changed", [&] { flip_in_kept("n7.json"); }},
        {"a note due to expire", [&] { set_clock_for_tests([] { return int64_t{99999999999999} + 1; }); }},
        {"a note now damaged", [&] { put_note("n4.json", "{\"id\":\"n4\",\"blocks\":[2,]}"); }},
        {"a note replaced by another of its size and time",
         [&] {
             // Only the inode tells it from the note it replaced.
             put(dir / "n8.tmp", note("n8", "P", "w"));
             ASSERT_EQ(fs::file_size(dir / "n8.tmp"), fs::file_size(dir / "n8.json"));
             struct stat st {};
             ASSERT_EQ(::stat((dir / "n8.json").c_str(), &st), 0);
             const int64_t ms = st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000;
             ASSERT_TRUE(set_file_time(dir / "n8.tmp", ms).ok());
             fs::rename(dir / "n8.tmp", dir / "n8.json");
         }},
        {"a note renamed", [&] { fs::rename(dir / "n3.json", dir / "n3-renamed.json"); }},
    };
    ::testing::internal::CaptureStderr();
    for (const Change& change : changes) {
        age_files();  // so that every note is kept
        listing_and_keep();
        change.make();
        Listing listed = first_listing();
        Listing fresh = listing_without_kept();
        EXPECT_EQ(listed, fresh) << change.what;
        set_clock_for_tests(nullptr);
    }
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(trash_dir() / "temp.json")) << "the note due was moved to the trash";
}

// A folder of many notes is listed in many reads and looked at on every core: a kept listing of
// it answers as a start without summaries does, a note gone from the middle (every later file now
// at another place in the listing) still leaves the rest covered, and a file changed anywhere
// is seen. A write's temporary that a killed process left is removed on the way.
TEST_F(SummaryFile, ManyNotesAreLookedAtAsTheFolderIsListed) {
    constexpr int kNotes = 3000;
    fs::path dir = notes_dir();
    // Names as long as the program's own (about a thousand to a read), written without the
    // store's flushing, which would take seconds here.
    auto name = [](int i) { return "many-notes-of-a-large-notebook-" + std::to_string(i) + ".json"; };
    for (int i = 0; i < kNotes; ++i) {
        std::string text = note("many-" + std::to_string(i), "M", "w");
        std::FILE* f = std::fopen((dir / name(i)).c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
        std::fclose(f);
    }
    age_files();
    Listing reference = listing_without_kept();
    flush_kept_summaries();
    ASSERT_EQ(reference.files_read, size_t{kNotes});

    Listing kept = first_listing();
    EXPECT_EQ(kept, reference);
    EXPECT_EQ(kept.files_read, 0u);

    fs::remove(dir / name(1500));
    kept = first_listing();
    EXPECT_EQ(kept.files_read, 0u) << "the other notes are still covered";
    EXPECT_EQ(kept, listing_without_kept());
    flush_kept_summaries();

    const fs::path cut_short = dir / (name(2999) + ".tmp-999999999-1");
    put(cut_short, "cut short");
    put(dir / name(2998), note("many-2998", "Changed", "w"));
    kept = first_listing();
    EXPECT_EQ(kept.files_read, 1u);
    EXPECT_EQ(kept, listing_without_kept());
    EXPECT_FALSE(fs::exists(cut_short));
}

// A note changed moments before it was read may change again without its time moving, so it is
// not kept for the next start: that start reads it again.
TEST_F(SummaryFile, NotesChangedJustBeforeTheyWereReadAreReadAgain) {
    make_notebook();
    put_note("recent.json", note("recent", "Recent", "w"));
    ::testing::internal::CaptureStderr();
    listing_and_keep();
    Listing next = first_listing();
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(next.files_read, 2u) << "the recent note and the damaged one";
}

// The summaries are kept out of every notebook folder: no listing, move or clean-up meets them.
TEST_F(SummaryFile, KeptOutsideTheAccountFolders) {
    make_notebook();
    ::testing::internal::CaptureStderr();
    listing_and_keep();
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(kept_file(), root() / "cache" / "local.notes");
    EXPECT_TRUE(fs::is_regular_file(kept_file()));
    for (const auto& e : fs::recursive_directory_iterator(accounts()))
        EXPECT_EQ(e.path().lexically_relative(accounts()).string().find("cache"), std::string::npos) << e.path();
    EXPECT_FALSE(summary_file_path(fs::path(m_tmp.path()) / "elsewhere" / "notes"));
}

// Every cut and every changed byte of a summary file is refused as a whole.
TEST(SummaryFileFormat, AnyDamageIsRefused) {
    NoteSummary summary;
    summary.id = "id-1";
    summary.title = "Titlé";
    summary.created = 1;
    summary.updated = 2;
    summary.space = "sp-1";
    summary.entities = {"Ann", "Bo"};
    summary.custom_title = true;
    summary.expires = 3;
    auto listed = listed_summary(summary);
    KeptEntries entries = {{"id-1.json", CachedFile{FileIdentity{1, 2, 3, 4}, true, listed, nullptr, nullptr}},
                           {"x.json", CachedFile{FileIdentity{5, 6, 7, 8}, true, listed, nullptr, nullptr}}};
    const FileIdentity folder{9, 10, 0, 0};
    std::string bytes = encode_summaries(folder, entries);
    auto back = decode_summaries(bytes, folder);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].first, "id-1.json");
    EXPECT_EQ((*back)[1].second.identity, (FileIdentity{5, 6, 7, 8}));
    EXPECT_EQ((*back)[0].second.note->summary, listed->summary);
    EXPECT_EQ((*back)[0].second.note->record, listed->record);
    EXPECT_FALSE(decode_summaries(bytes, FileIdentity{9, 11, 0, 0}));
    for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_FALSE(decode_summaries(bytes.substr(0, cut), folder)) << cut;
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
        EXPECT_FALSE(decode_summaries(damaged, folder)) << at;
    }
}

// Many entries of every shape (with and without a space, a custom title, entities) come back in
// order, each as it was written, however the reading is spread over the cores.
TEST(SummaryFileFormat, ManyEntriesOfEveryShapeComeBackInOrder) {
    KeptEntries entries;
    for (int i = 0; i < 3000; ++i) {
        NoteSummary s;
        s.id = "n" + std::to_string(i);
        s.title = std::string(static_cast<size_t>(i % 7), 'x') + "é";
        s.created = i;
        s.updated = 2 * i;
        s.expires = i % 5 == 0 ? i : 0;
        if (i % 3 == 0) s.space = "sp-" + std::to_string(i % 11);
        s.custom_title = i % 2 == 0;
        for (int e = 0; e < i % 4; ++e) s.entities.push_back("e" + std::to_string(e));
        auto id = FileIdentity{1, static_cast<uint64_t>(i), i, static_cast<int64_t>(i) * 7};
        entries.emplace_back(s.id + ".json", CachedFile{id, true, listed_summary(s), nullptr, nullptr});
    }
    const FileIdentity folder{9, 10, 0, 0};
    auto back = decode_summaries(encode_summaries(folder, entries), folder);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ((*back)[i].first, entries[i].first) << i;
        EXPECT_EQ((*back)[i].second.identity, entries[i].second.identity) << i;
        EXPECT_EQ((*back)[i].second.note->summary, entries[i].second.note->summary) << i;
        EXPECT_EQ((*back)[i].second.note->record, entries[i].second.note->record) << i;
    }
}

// Through quillary-host: the second start answers as the first, and still tells of the damaged
// note, on the standard error stream and to the page.
TEST(SummaryFileHost, ASecondStartAnswersAsTheFirst) {
    TempDir home;
    fs::path notes = fs::path(home.path()) / "lf-quillary" / "accounts" / "local" / "notes";
    fs::create_directories(notes);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(write_file_atomic(notes / ("n" + std::to_string(i) + ".json"),
                                      note("n" + std::to_string(i), "Note " + std::to_string(i), "w"))
                        .ok());
    ASSERT_TRUE(write_file_atomic(notes / "bad.json", "{\"id\":\"bad\",\"blocks\":[1,]}").ok());
    for (const auto& e : fs::directory_iterator(notes)) ASSERT_TRUE(set_file_time(e.path(), 1600000000000).ok());
    std::map<std::string, std::string> env = {{"HOME", home.path()}, {"APPDATA", "\x01unset"}};
    struct Start {
        Json list;
        std::optional<Json> event;
        std::string log;
    };
    auto start = [&] {
        HostSession host(env);
        Start out;
        out.list = host.call("list_notes");
        out.event = host.wait_event("notes-unreadable", std::chrono::seconds(5));
        EXPECT_EQ(host.finish(), 0);
        out.log = host.stderr_text();
        return out;
    };
    Start first = start();
    ASSERT_TRUE(fs::exists(fs::path(home.path()) / "lf-quillary" / "cache" / "local.notes"));
    Start second = start();
    EXPECT_TRUE(answer_ok(first.list));
    EXPECT_EQ(first.list, second.list);
    EXPECT_EQ(first.list["value"].size(), 20u);
    ASSERT_TRUE(first.event && second.event);
    EXPECT_EQ(*first.event, *second.event);
    EXPECT_NE(second.log.find("bad.json could not be read"), std::string::npos) << second.log;
}

}  // namespace
}  // namespace quillary::test
