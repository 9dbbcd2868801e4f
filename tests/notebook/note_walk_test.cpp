// The listing's ways of reading a note file agree with reading it whole, the walk on every core
// answers what one pass does, damaged notes are counted and reported once, and the searches
// work from a snapshot without waiting for the notebook lock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "core/json.h"
#include "core/text.h"
#include "notebook/note_commands.h"
#include "notebook/note_records.h"
#include "notebook/note_store.h"
#include "notebook/note_walk.h"
#include "notebook/notes_context.h"
#include "notebook/space_commands.h"
#include "notebook_fixture.h"

namespace quillary::test {
namespace {

std::string deep(int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "[";
    for (int i = 0; i < levels; ++i) s += "]";
    return s;
}

// Note files read whole, as a summary, and as a summary with the plain text: the same failure
// text at the same place, or the same summary and text.
TEST(NoteFileSkipping, SummaryAndTextReadAsTheWholeFile) {
    const std::string texts[] = {
        "{\"id\":\"a\",\"blocks\":[]}",
        "{\"blocks\":null,\"id\":\"a\",\"title\":\"T\",\"space\":\"sp-1\",\"entities\":[\"x\"],\"expires\":5}",
        "[\"a\",\"t\",1,2,[{\"text\":\"positional\"}]]",
        // children before content, an object's own text first, other keys never
        "{\"id\":\"a\",\"blocks\":[{\"type\":\"p\",\"content\":[{\"text\":\"Hello\",\"type\":\"text\"}],"
        "\"children\":[{\"content\":[{\"type\":\"text\",\"text\":\"World\"}]}]}]}",
        // keys out of order, a key given twice (the last counts), "text" that is not a string
        "{\"id\":\"a\",\"blocks\":{\"z\":{\"text\":\"z1\"},\"b\":{\"text\":\"b1\"},\"z\":{\"text\":\"z2\"},"
        "\"text\":\"own\",\"text\":\"own2\",\"m\":{\"text\":{\"text\":\"inner\"}}}}",
        "{\"id\":\"a\",\"blocks\":{\"text\":\"first\",\"text\":{\"text\":\"then an object\"}}}",
        "{\"id\":\"a\",\"blocks\":[{\"text\":\"caf\\u00e9 \\ud83d\\ude00 tab\\t\"}, 1.5e3, -0, true, null]}",
        "{\"id\":\"a\",\"blocks\":\"top-level string\"}",
        "{\"id\":\"a\",\"blocks\":" + deep(126) + "}",
        // failures inside the skipped tree
        "{\"id\":\"a\",\"blocks\":" + deep(127) + "}",
        "{\"id\":\"a\",\"blocks\":[[[{\"k\":" + deep(124) + "}]]]}",
        "{\"id\":\"a\",\"blocks\":[1,]}",
        "{\"id\":\"a\",\"blocks\":{\"k\":1,}}",
        "{\"id\":\"a\",\"blocks\":[1 2]}",
        "{\"id\":\"a\",\"blocks\":{\"k\" 1}}",
        "{\"id\":\"a\",\"blocks\":{1:2}}",
        "{\"id\":\"a\",\"blocks\":[\"\\uDC00\"]}",
        "{\"id\":\"a\",\"blocks\":[\"\\x\"]}",
        "{\"id\":\"a\",\"blocks\":[\"a\x01\"]}",
        "{\"id\":\"a\",\"blocks\":[1e999]}",
        "{\"id\":\"a\",\"blocks\":[01]}",
        "{\"id\":\"a\",\"blocks\":[tru]}",
        "{\"id\":\"a\",\"blocks\":[[[",
        "{\"id\":\"a\",\"blocks\":{\"text\":\"x\"",
        "{\"id\":\"a\",\"blocks\":[],\"blocks\":[]}",
        "{\"id\":\"a\"}",
        "[\"a\",\"t\",1,2]",
        "{\"id\":\"a\",\"blocks\":[]} x",
    };
    for (const std::string& text : texts) {
        auto whole = parse_note_file(text);
        auto summary = parse_note_summary(text);
        std::string plain;
        auto with_text = parse_note_summary(text, &plain);
        ASSERT_EQ(whole.ok(), summary.ok()) << text;
        ASSERT_EQ(whole.ok(), with_text.ok()) << text;
        if (!whole.ok()) {
            EXPECT_EQ(summary.error(), whole.error()) << text;
            EXPECT_EQ(with_text.error(), whole.error()) << text;
            continue;
        }
        EXPECT_EQ(*summary, note_summary(*whole)) << text;
        EXPECT_EQ(*with_text, note_summary(*whole)) << text;
        EXPECT_EQ(plain, note_text(whole->blocks)) << text;
    }
}

// The lowered text and its edits give back the text as written, whole or as a prefix.
TEST(CaseEdits, GiveBackTheTextAsWritten) {
    const std::string texts[] = {
        "",
        "plain",
        "Hello World",
        "ABC def GHI",
        "İstanbul ΣΟΦΙΑ σας",
        "KELVIN \xe2\x84\xaa sign",
        "Straße ǅ ǈ",
        "mixed Über-ÄRGER and NASA",
        "\xe2\x80\x9cQuoted\xe2\x80\x9d \xe2\x80\x94 Dash",
    };
    for (const std::string& text : texts) {
        CaseEdits edits;
        std::string lowered = to_lower_full(text, edits);
        EXPECT_EQ(lowered, to_lower_full(text)) << text;
        EXPECT_EQ(restore_case(lowered, edits), text) << text;
        size_t n = count_code_points(text);
        for (size_t k = 0; k <= n; ++k)
            EXPECT_EQ(restore_case(lowered, edits, k), slice_code_points(text, 0, k)) << text;
    }
}

class NoteWalk : public NotebookTest {
protected:
    void TearDown() override {
        set_single_pass_walks_for_tests(false);
        set_kept_text_budget(size_t{192} << 20);
        NotebookTest::TearDown();
    }
    void put_note(const std::string& name, const std::string& bytes) { put(notes_dir() / name, bytes); }

    struct Answers {
        Json list;
        size_t unreadable = 0;
        std::vector<Json> searches;
        std::string corpus;
        std::vector<std::string> sources;
        bool narrowed = false;
        std::string everything;  // the corpus of every note, newest first
        bool operator==(const Answers&) const = default;
    };
    enum class Cache { Cleared, Kept };
    Answers answers(bool single, Cache cache = Cache::Cleared) {
        set_single_pass_walks_for_tests(single);
        if (cache == Cache::Cleared) clear_note_cache();
        Answers a;
        auto list = list_notes(&a.unreadable);
        EXPECT_TRUE(list.ok());
        a.list = list.ok() ? *list : Json();
        for (const char* q : {"budget", "ZEBRA", "zebra", "İ", "é", "nothing-at-all"}) {
            auto hits = search_notes(q);
            a.searches.push_back(hits.ok() ? *hits : Json(hits.error()));
        }
        auto ctx = notes_context("budget for the zebra", std::nullopt, false);
        a.corpus = ctx.corpus;
        a.sources = ctx.sources;
        a.narrowed = ctx.narrowed;
        a.everything = notes_context("", std::nullopt, true).corpus;
        return a;
    }
};

// A notebook of many notes (some damaged, some with capitals and other scripts, one nested
// deep) answers the same whether its files are read on every core or in one pass.
TEST_F(NoteWalk, EveryCoreAnswersWhatOnePassDoes) {
    std::mt19937 random(5);
    const char* words[] = {"budget", "Zebra", "İzmir", "café", "ΣΟΦΙΑ", "plan", "Review", "ZEBRA", "note"};
    for (int i = 0; i < 700; ++i) {
        Json content = Json::array();
        for (int k = 0; k < 8; ++k) {
            std::string run;
            for (int w = 0; w < 12; ++w) run += std::string(words[random() % 9]) + " ";
            content.push_back({{"type", "text"}, {"text", run}, {"styles", Json::object()}});
        }
        Json blocks = Json::array({{{"type", "paragraph"}, {"content", content}, {"children", Json::array()}}});
        NoteFile n;
        n.id = "n" + std::to_string(i);
        n.title = i % 7 == 0 ? "" : "Note " + std::to_string(i);
        n.updated = 1000 + static_cast<int64_t>(random() % 50);  // ties keep the listing order
        n.blocks = blocks;
        n.space = i % 5 == 0 ? std::optional<std::string>("sp-1") : std::nullopt;
        ASSERT_TRUE(write_note(note_path(notes_dir(), n.id), n).ok());
    }
    put_note("bad-utf8.json", "{\"id\":\"x\",\"blocks\":[\"\xff\"]}");
    put_note("bad-json.json", "{\"id\":\"y\",\"blocks\":[1,]}");
    put_note("too-deep.json", "{\"id\":\"z\",\"blocks\":" + deep(127) + "}");
    put_note("deep-ok.json", "{\"id\":\"w\",\"title\":\"Deep\",\"blocks\":[" + deep(125) + ",{\"text\":\"budget\"}]}");

    Answers single = answers(true);
    Answers parallel = answers(false);
    EXPECT_EQ(single.unreadable, 3u);
    EXPECT_EQ(single.list.size(), 701u);
    EXPECT_FALSE(single.corpus.empty());
    EXPECT_TRUE(single == parallel);
    // And a second, warm, round answers the same again.
    Answers warm;
    auto list = list_notes(&warm.unreadable);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(*list, parallel.list);
    EXPECT_EQ(warm.unreadable, 3u);
}

// Whatever another program does to the notes folder between two walks, the warm walk answers
// what a walk that reads every file afresh does.
TEST_F(NoteWalk, WarmWalksSeeEveryChangeMadeBehindTheirBack) {
    auto note = [](const std::string& id, const std::string& words) {
        return "{\"id\":\"" + id + "\",\"title\":\"" + id + "\",\"blocks\":[{\"content\":[{\"text\":\"" + words +
               "\"}]}]}";
    };
    for (int i = 0; i < 300; ++i) put_note("n" + std::to_string(i) + ".json", note("n" + std::to_string(i), "budget"));
    fs::path dir = notes_dir();
    struct Change {
        const char* what;
        std::function<void()> make;
    } changes[] = {
        {"nothing", [] {}},
        {"a note rewritten", [&] { put_note("n1.json", note("n1", "Zebra crossing")); }},
        {"a note rewritten in place, same size",
         [&] {
             std::string text = note("n2", "zebra!");  // as long as "budget"
             std::FILE* f = std::fopen((dir / "n2.json").c_str(), "r+b");
             ASSERT_TRUE(f);
             ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
             std::fclose(f);
         }},
        {"a note added", [&] { put_note("added.json", note("added", "zebra budget")); }},
        {"a note removed", [&] { fs::remove(dir / "n3.json"); }},
        {"a note renamed", [&] { fs::rename(dir / "n4.json", dir / "n4-renamed.json"); }},
        {"a note damaged", [&] { put_note("n5.json", "{\"id\":\"n5\",\"blocks\":[1,]}"); }},
        {"a pipe named like a note", [&] { ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0); }},
        {"a folder named like a note", [&] { fs::create_directory(dir / "folder.json"); }},
        {"many notes removed",
         [&] {
             for (int i = 100; i < 200; ++i) fs::remove(dir / ("n" + std::to_string(i) + ".json"));
         }},
    };
    (void)answers(false);
    ::testing::internal::CaptureStderr();
    for (const Change& change : changes) {
        change.make();
        Answers warm = answers(false, Cache::Kept);
        Answers fresh = answers(true);
        EXPECT_TRUE(warm == fresh) << change.what;
        EXPECT_TRUE(answers(false, Cache::Kept) == fresh) << change.what << ", once more";
    }
    (void)::testing::internal::GetCapturedStderr();
}

// The first search after a start, made from the files and parsing only those that may hold the
// needle, answers what a search of the kept texts does, whatever the notes hold.
TEST_F(NoteWalk, TheFirstSearchFromTheFilesAnswersWhatTheKeptTextsDo) {
    const std::string texts[] = {
        "A budget review",
        "BUDGET in capitals",
        "\\u0042udget spelled with an escape",
        "a\\/b and a slash",
        "\xE2\x84\xAA"
        "elvin sign, \xC4\xB0zmir",
        "quotes \\\"budget\\\" inside",
        "bud\\nget split by a line break",
        "caf\xC3\xA9 and \xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91",
        "nothing to find",
        "ma\xC4\xB0 ends in a dotted capital I",
    };
    int n = 0;
    for (const std::string& text : texts) {
        std::string id = "n" + std::to_string(n++);
        put_note(id + ".json", "{\"id\":\"" + id + "\",\"title\":\"Title " + id +
                                   "\",\"updated\":" + std::to_string(n) + ",\"blocks\":[{\"content\":[{\"text\":\"" +
                                   text + "\"},{\"text\":\"plan\"}]}]}");
    }
    put_note("keyed.json", "{\"id\":\"keyed\",\"blocks\":[{\"budget\":1}]}");
    put_note("titled.json", "{\"id\":\"titled\",\"title\":\"The Budget\",\"blocks\":[]}");
    put_note("bad.json", "{\"id\":\"bad\",\"blocks\":[\"budget\",]}");
    ::testing::internal::CaptureStderr();
    for (const char* q : {"budget", "Budget", "kelvin", "izmir", "a/b", "ab", "budget plan", "get plan", "title n3",
                          "\"budget\"", "café", "σοφια", "n1", "zzz", "plan", "mai", "elvin"}) {
        clear_note_cache();
        auto from_files = search_notes(q);
        auto from_kept = search_notes(q);
        ASSERT_TRUE(from_files.ok() && from_kept.ok()) << q;
        EXPECT_EQ(*from_files, *from_kept) << q;
    }
    (void)::testing::internal::GetCapturedStderr();
    clear_note_cache();
    auto hits = search_notes("budget");
    ASSERT_TRUE(hits.ok());
    EXPECT_EQ(hits->size(), 5u) << hits->dump();
}

// With the kept texts held to a budget, the notes past it are searched and asked about from
// their files, and every answer is what keeping them all gives, through changes made behind the
// cache's back too.
TEST_F(NoteWalk, TextsPastTheBudgetAnswerWhatKeptOnesDo) {
    const char* words[] = {"budget", "Zebra", "İzmir", "café", "ΣΟΦΙΑ", "plan", "\\u0042udget", "KELVIN"};
    std::mt19937 random(9);
    for (int i = 0; i < 240; ++i) {
        std::string run;
        // Long enough that the corpus is ranked.
        for (int w = 0; w < 40; ++w) run += std::string(words[random() % 8]) + " ";
        std::string id = "n" + std::to_string(i);
        put_note(id + ".json", "{\"id\":\"" + id + "\",\"title\":\"Note " + id +
                                   "\",\"updated\":" + std::to_string(1000 + i % 40) +
                                   ",\"blocks\":[{\"content\":[{\"text\":\"" + run + "\"}]}]}");
    }
    put_note("bad.json", "{\"id\":\"bad\",\"blocks\":[\"budget\",]}");
    ::testing::internal::CaptureStderr();
    set_kept_text_budget(static_cast<size_t>(-1));
    Answers all = answers(false);
    EXPECT_TRUE(all.narrowed);
    const size_t everything = kept_text_bytes();
    ASSERT_GT(everything, 0u);
    for (size_t budget : {size_t{0}, everything / 3}) {
        SCOPED_TRACE(budget);
        set_kept_text_budget(budget);
        EXPECT_TRUE(answers(false) == all);
        EXPECT_LE(kept_text_bytes(), budget);
        if (budget > 0) {
            EXPECT_GT(kept_text_bytes(), 0u);
        }
        EXPECT_TRUE(answers(false, Cache::Kept) == all) << "warm";
    }
    // A note past the budget rewritten, one removed: the warm answers follow the files.
    set_kept_text_budget(0);
    (void)answers(false);
    put_note("n7.json", "{\"id\":\"n7\",\"title\":\"Seven\",\"blocks\":[{\"text\":\"zebra budget\"}]}");
    fs::remove(notes_dir() / "n8.json");
    Answers warm = answers(false, Cache::Kept);
    set_kept_text_budget(static_cast<size_t>(-1));
    EXPECT_TRUE(warm == answers(false));
    (void)::testing::internal::GetCapturedStderr();
}

// A damaged note is logged once per version of its file and counted at every listing; the
// page hears the count while there are some, and once more when none are left.
TEST_F(NoteWalk, DamagedNotesAreReportedOncePerVersion) {
    RecordingApp app;
    put_note("good.json", "{\"id\":\"good\",\"blocks\":[]}");
    put_note("bad.json", "{\"id\":\"bad\",\"blocks\":[1,]}");
    size_t unreadable = 0;

    ::testing::internal::CaptureStderr();
    auto first = list_notes(&unreadable);
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->size(), 1u);
    EXPECT_EQ(unreadable, 1u);
    EXPECT_NE(log.find("bad.json"), std::string::npos) << log;
    EXPECT_NE(log.find("trailing comma at line 1 column 25"), std::string::npos) << log;
    tell_unreadable_notes(app, unreadable);

    ::testing::internal::CaptureStderr();
    clear_note_cache();  // even read afresh, the same version is not logged again
    ASSERT_TRUE(list_notes(&unreadable).ok());
    (void)search_notes("x");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(unreadable, 1u);
    tell_unreadable_notes(app, unreadable);

    put_note("bad.json", "{\"id\":\"bad\",\"blocks\":[2,]}");  // a new version is logged again
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(list_notes(&unreadable).ok());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("bad.json"), std::string::npos);

    put_note("bad.json", "{\"id\":\"bad\",\"blocks\":[]}");
    auto mended = list_notes(&unreadable);
    ASSERT_TRUE(mended.ok());
    EXPECT_EQ(mended->size(), 2u);
    EXPECT_EQ(unreadable, 0u);
    tell_unreadable_notes(app, unreadable);
    tell_unreadable_notes(app, unreadable);
    EXPECT_EQ(app.events(), (std::vector<std::string>{"notes-unreadable", "notes-unreadable", "notes-unreadable"}));
}

// A hit written where it is found is the text its value written in the record's order is.
TEST(SearchHitText, IsTheRecordOfItsValue) {
    const SearchHit hits[] = {
        {"n1", "Budget", "Budget — plan"},
        {"n2", "", " — budget only in the text…"},
        {"", "", ""},
        {"q\"uote", "back\\slash \"title\"", "…tab\there, new\nline, \x01\x1f control…"},
        {"ü", "Zürich İzmir ΣΟΦΙΑ 😀", "…caf\xc3\xa9 \xe2\x80\xa8 line separator </script>…"},
    };
    for (const SearchHit& hit : hits) {
        std::string written;
        append_search_hit(written, hit);
        EXPECT_EQ(written, write_record(search_hit_value(hit), kSearchHitSpec)) << hit.id;
    }
}

// The answer's text, made on the searching threads, is the hits' values written in the record's
// order, from the files and from the snapshot alike.
TEST_F(NoteWalk, AnswerTextIsTheHitValuesInRecordOrder) {
    put_note("a.json", "{\"id\":\"a\",\"title\":\"\",\"blocks\":[{\"text\":\"budget without a title\"}]}");
    put_note("b.json", "{\"id\":\"b\\\"q\",\"title\":\"Quote \\\" and \\\\ back\",\"blocks\":"
                       "[{\"text\":\"tab\\t new\\nline \\u0001 BUDGET\"}]}");
    put_note("c.json", "{\"id\":\"c\",\"title\":\"Zürich İzmir\",\"blocks\":[{\"text\":\"caf\\u00e9 \\u2028 "
                       "Budgét budget 😀\"}]}");
    put_note("d.json", "{\"id\":\"d\",\"title\":\"Other\",\"blocks\":[{\"text\":\"nothing here\"}]}");
    for (const char* q : {"budget", "İzmir", "café", "\"", "nothing-at-all", "  "}) {
        clear_note_cache();
        for (const char* from : {"files", "snapshot"}) {
            auto answer = search_notes_answer(q);
            ASSERT_TRUE(answer.ok() && is_prewritten_json(*answer)) << q << " " << from;
            Json values = Json::array();
            const std::string needle = search_needle(q);
            visit_notes_for_search([&](const NoteSummary& summary, const SearchText& text) {
                if (auto snippet = search_snippet(text, needle))
                    values.push_back(search_hit_value(SearchHit{summary.id, summary.title, *snippet}));
            });
            EXPECT_EQ(prewritten_text(*answer), write_json(in_record_order(values, kSearchHitSpec)))
                << q << " " << from;
        }
    }
}

// Made ahead of the searches, the snapshot answers the first search without a file being read
// again, and a change made behind the app's back afterwards is still seen.
TEST_F(NoteWalk, SnapshotMadeAheadAnswersTheFirstSearch) {
    for (int i = 0; i < 40; ++i)
        put_note("n" + std::to_string(i) + ".json", "{\"id\":\"n" + std::to_string(i) +
                                                        "\",\"title\":\"Note\",\"blocks\":[{\"text\":\"budget " +
                                                        std::to_string(i) + "\"}]}");
    clear_note_cache();
    warm_search_snapshot();
    size_t before = note_files_read_for_tests();
    auto hits = search_notes("budget");
    ASSERT_TRUE(hits.ok());
    EXPECT_EQ(hits->size(), 40u);
    EXPECT_EQ(note_files_read_for_tests(), before);

    // A second one ahead does nothing while the snapshot is there.
    warm_search_snapshot();
    EXPECT_EQ(note_files_read_for_tests(), before);

    put_note("n3.json", "{\"id\":\"n3\",\"title\":\"Changed\",\"blocks\":[{\"text\":\"a longer text now\"}]}");
    put_note("new.json", "{\"id\":\"new\",\"title\":\"New\",\"blocks\":[{\"text\":\"budget too\"}]}");
    std::filesystem::remove(notes_dir() / "n7.json");
    hits = search_notes("budget");
    ASSERT_TRUE(hits.ok());
    std::set<std::string> ids;
    for (const Json& hit : *hits) ids.insert(hit["id"].get<std::string>());
    EXPECT_EQ(ids.size(), 39u);
    EXPECT_TRUE(ids.count("new") && !ids.count("n3") && !ids.count("n7"));
    EXPECT_EQ(note_files_read_for_tests() - before, 2u);
}

// However a search falls with the snapshot being made ahead (before it, during it, after it), a
// change made meanwhile is in its answer and in the next one's.
TEST_F(NoteWalk, AChangeMadeWhileTheSnapshotIsMadeAheadIsSeen) {
    auto note = [](int i, const std::string& text) {
        return "{\"id\":\"n" + std::to_string(i) + "\",\"title\":\"Note\",\"blocks\":[{\"text\":\"" + text + "\"}]}";
    };
    for (int i = 0; i < 300; ++i) put_note("n" + std::to_string(i) + ".json", note(i, "budget plan"));
    for (int round = 0; round < 6; ++round) {
        clear_note_cache();
        const std::string word = "zebra" + std::string(static_cast<size_t>(round + 1), 'z');
        std::thread ahead(warm_search_snapshot);
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
        put_note("n7.json", note(7, "budget " + word));
        for (int search = 0; search < 2; ++search) {
            auto hits = search_notes(word);
            ASSERT_TRUE(hits.ok());
            ASSERT_EQ(hits->size(), 1u) << "round " << round << ", search " << search;
            EXPECT_EQ((*hits)[0]["id"], "n7");
            if (search == 0) ahead.join();
        }
        auto all = search_notes("budget");
        ASSERT_TRUE(all.ok());
        EXPECT_EQ(all->size(), 300u);
    }
}

// While another thread holds the notebook lock (a long save, the local-data move), a search and
// the corpus still answer: they read a snapshot and never take that lock.
TEST_F(NoteWalk, SearchesDoNotWaitForTheNotebookLock) {
    ASSERT_TRUE(
        save_note("a", "A", "[{\"type\":\"p\",\"content\":[{\"type\":\"text\",\"text\":\"budget talk\"}]}]").ok());
    (void)notes_dir();
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        auto lock = lock_notebook();
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    auto search = std::async(std::launch::async, [] { return search_notes("budget"); });
    auto corpus = std::async(std::launch::async, [] { return notes_context("budget", std::nullopt, false); });
    bool search_done = search.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    bool corpus_done = corpus.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    holder.join();
    ASSERT_TRUE(search_done);
    ASSERT_TRUE(corpus_done);
    auto hits = search.get();
    ASSERT_TRUE(hits.ok());
    EXPECT_EQ(hits->size(), 1u);
    EXPECT_EQ(corpus.get().sources, std::vector<std::string>{"A"});
}

// Questions asked at once read every note file once between them and answer what one question
// asked alone does; while no note changes they share one snapshot, and a save makes a new one.
TEST_F(NoteWalk, QuestionsAtOnceShareOneReading) {
    std::mt19937 random(11);
    const char* words[] = {"budget", "zebra", "plan", "Review", "café", "timeline"};
    for (int i = 0; i < 200; ++i) {
        std::string text;
        for (int w = 0; w < 400; ++w) text += std::string(words[random() % 6]) + " ";
        put_note("n" + std::to_string(i) + ".json", "{\"id\":\"n" + std::to_string(i) + "\",\"title\":\"Note " +
                                                        std::to_string(i) + "\",\"updated\":" + std::to_string(i) +
                                                        ",\"blocks\":[{\"text\":\"" + text + "\"}]}");
    }
    (void)notes_dir();
    size_t before = note_files_read_for_tests();
    std::vector<std::future<NotesContext>> asks;
    for (int i = 0; i < 16; ++i)
        asks.push_back(
            std::async(std::launch::async, [] { return notes_context("zebra budget", std::nullopt, false); }));
    std::vector<NotesContext> answers;
    for (auto& ask : asks) answers.push_back(ask.get());
    EXPECT_EQ(note_files_read_for_tests() - before, 200u);

    clear_note_cache();
    NotesContext alone = notes_context("zebra budget", std::nullopt, false);
    EXPECT_TRUE(alone.narrowed);
    for (const NotesContext& answer : answers) {
        EXPECT_EQ(answer.corpus, alone.corpus);
        EXPECT_EQ(answer.sources, alone.sources);
        EXPECT_EQ(answer.considered, alone.considered);
        EXPECT_EQ(answer.narrowed, alone.narrowed);
    }

    auto first = search_snapshot();
    EXPECT_EQ(search_snapshot(), first);
    ASSERT_TRUE(
        save_note("n5", "Note 5", "[{\"type\":\"p\",\"content\":[{\"type\":\"text\",\"text\":\"zebra\"}]}]").ok());
    auto after_save = search_snapshot();
    EXPECT_NE(after_save, first);
    EXPECT_EQ(after_save->notes.size(), 200u);
    EXPECT_EQ(notes_context("zebra budget", std::nullopt, false).considered, 200u);
}

}  // namespace
}  // namespace quillary::test
