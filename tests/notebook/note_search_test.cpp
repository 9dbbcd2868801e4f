#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "notebook/note_search.h"

using namespace quillary;

namespace {

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::optional<std::string> snippet(std::string_view title, std::string_view text, std::string_view query) {
    return search_snippet(make_search_text(title, text), search_needle(query));
}

}  // namespace

TEST(SearchSnippet, Windows) {
    // Haystack = title + " — " + text. With title "T" the text starts at character 4.
    struct Case {
        const char* name;
        std::string title, text, query;
        std::optional<std::string> want;
    };
    std::string forty = repeat("a", 36);  // "T — " (4) + 36 = 40 characters before the match
    std::vector<Case> cases = {
        {"match at start, short note", "Plan", "budget review ", "PLAN", "Plan — budget review"},
        {"snippet keeps the note's capitals", "t", "The Budget Is Set ", "budget", "t — The Budget Is Set"},
        {"p = 40 has no leading ellipsis", "T", forty + "XY ", "xy", "T — " + forty + "XY"},
        {"p = 41 starts at the second character", "T", forty + "bXY ", "xy", "…— " + forty + "bXY"},
        {"no match", "T", "nothing here ", "absent", std::nullopt},
        {"empty title: trimmed extract begins with the dash", "", "hello world ", "hello", "— hello world"},
        {"query across the join", "Budget", "review ", "get — rev", "Budget — review"},
        {"first occurrence only, the title first", "plan", "plan plan ", "plan", "plan — plan plan"},
        {"non-ASCII counts one per character", "T", repeat("é", 36) + "xy ", "xy", "T — " + repeat("é", 36) + "xy"},
        {"characters of every width count one each", "T", repeat("€😀ab", 9) + "xy ", "xy",
         "T — " + repeat("€😀ab", 9) + "xy"},
        {"one character too many leaves the first out", "T", "c" + repeat("€😀ab", 9) + "xy ", "xy",
         "…— c" + repeat("€😀ab", 9) + "xy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snippet(c.title, c.text, c.query), c.want) << c.name;
    }
}

TEST(SearchSnippet, TrailingEllipsisAtTheEnd) {
    // T counts the blank that ends the plain text. A window whose reach is T - 1 stops before
    // that blank and still gets the trailing ellipsis; reach = T gets none.
    std::string title = "T";
    // haystack: "T — " + "xy" + tail + " "  ; reach = p + 2 + 60 with p = 4.
    std::string tail59 = repeat("b", 59);
    std::string tail60 = repeat("b", 60);
    auto s1 = snippet(title, "xy" + tail59 + " ", "xy");  // T = 4 + 2 + 59 + 1 = 66 = reach
    EXPECT_EQ(*s1, "T — xy" + tail59);
    auto s2 = snippet(title, "xy" + tail60 + " ", "xy");  // T = 67, reach = 66 = T - 1
    EXPECT_EQ(*s2, "T — xy" + tail60 + "…");
}

TEST(SearchSnippet, LeadingAndTrailingTogether) {
    std::string text = repeat("a", 100) + " needle " + repeat("b", 100) + " ";
    auto s = snippet("T", text, "needle");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->rfind("…", 0), 0u);
    EXPECT_EQ(s->substr(s->size() - 3), "…");
    EXPECT_NE(s->find("needle"), std::string::npos);
}

TEST(SearchSnippet, CaseMappingsThatChangeLength) {
    // U+0130 lowers to two characters, so positions in the lowered text run ahead of the text
    // as built; the window must stay inside the haystack and never fail.
    std::string dotted = repeat("İ", 80);
    auto s = snippet("T", dotted + "zz ", "zz");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->empty());
    auto only = snippet(repeat("İ", 200), "", "i̇");
    ASSERT_TRUE(only);
    // Final sigma: a capital sigma at a word's end lowers to ς, so "ς" finds it.
    EXPECT_TRUE(snippet("ΟΔΟΣ", "", "οδος"));
    EXPECT_TRUE(snippet("Straße", "", "STRASSE") == std::nullopt);  // full lower-casing, not case folding
}

TEST(SearchNeedle, TrimsAndLowers) {
    EXPECT_EQ(search_needle("  Plan\t"), "plan");
    EXPECT_EQ(search_needle(" \u3000 "), "");
    EXPECT_EQ(search_needle("ÉTÉ"), "été");
}

// The substring finder answers what std::string_view::find does: on texts of two letters, where
// near-matches abound, for needles of every short length at every place, across the sixteen-byte
// steps and at the very end, and on a few chosen cases.
TEST(SearchSnippet, FindFirstAgreesWithFind) {
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string hay(random() % 70, 'a');
        for (char& c : hay) c = random() % 4 ? 'a' : 'b';
        std::string needle(1 + random() % 6, 'a');
        for (char& c : needle) c = random() % 3 ? 'a' : 'b';
        if (random() % 4 == 0 && !hay.empty()) {
            size_t at = random() % hay.size();
            needle = hay.substr(at, 1 + random() % 6);
        }
        ASSERT_EQ(find_first(hay, needle), std::string_view(hay).find(needle)) << hay << " / " << needle;
    }
    struct Case {
        std::string hay, needle;
    } cases[] = {
        {"", ""},
        {"abc", ""},
        {"", "a"},
        {"ab", "abc"},
        {std::string(40, 'x') + "é", "é"},
        {std::string(31, 'x') + "budget", "budget"},
        {std::string(32, 'x') + "bxxxxt budget", "budget"},
        {"quillwort" + std::string(40, 'q'), "quillwort"},
        {std::string(100, 'q') + "quillwor", "quillwort"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_first(c.hay, c.needle), std::string_view(c.hay).find(c.needle)) << c.hay << " / " << c.needle;
}

// A file is passed over unparsed only where its text cannot hold the needle: every case where
// the text as searched differs from the bytes (escapes, the two characters whose lower case is
// ASCII, a needle that could reach across two strings) keeps the file.
TEST(NoteFileMayHold, RulesOutOnlyWhatCannotMatch) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string needle;
        bool may_hold;
    };
    const Case cases[] = {
        {"the needle in another case", R"({"text":"A BuDgEt talk"})", "budget", true},
        {"absent", R"({"text":"a plan"})", "budget", false},
        {"only in a key", R"({"budget":1})", "budget", true},
        {"split by an escape", R"({"text":"bud\nget"})", "budget", false},
        {"spelled by \\u", R"({"text":"\u0062udget"})", "budget", true},
        {"a slash spelled \\/", R"({"text":"a\/b"})", "a/b", true},
        {"\\/ with a needle without a slash", R"({"text":"a\/b"})", "ab", false},
        {"the Kelvin sign",
         "{\"text\":\"\xE2\x84\xAA"
         "elvin\"}",
         "kelvin", true},
        {"a dotted capital I ending the needle", "{\"text\":\"ma\xC4\xB0\"}", "mai", true},
        {"a dotted capital I inside it", "{\"text\":\"\xC4\xB0zmir\"}", "izmir", false},
        {"the Kelvin sign, the needle without a k",
         "{\"text\":\"\xE2\x84\xAA"
         "elvin\"}",
         "elvin", true},
        {"the Kelvin sign, the needle without a k elsewhere", "{\"text\":\"\xE2\x84\xAA\"}", "elvin", false},
        {"a needle with a blank", R"({"a":"bud","b":"get"})", "bud get", true},
        {"a needle with a quote", R"({"text":"x"})", "a\"b", true},
        {"a needle outside ASCII", R"({"text":"x"})", "café", true},
        {"digits and signs as they are", R"({"text":"Q3-2024"})", "q3-2024", true},
        {"only letters are folded", "{\"text\":\"q\x13\"}", "q3", false},
        {"no letter folding of signs", R"({"text":"a@b"})", "a`b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(note_file_may_hold(c.bytes, c.needle), c.may_hold) << c.name;

    // Every place in a long text, across the sixteen-byte steps.
    std::string filler(64, 'x');
    for (size_t at = 0; at + 6 <= filler.size(); ++at) {
        std::string bytes = filler;
        bytes.replace(at, 6, "BuDgEt");
        EXPECT_TRUE(note_file_may_hold(bytes, "budget")) << at;
        bytes[at + 5] = 'x';
        EXPECT_FALSE(note_file_may_hold(bytes, "budget")) << at;
    }
}

// What that rests on: no character outside ASCII lowers to text that holds an ASCII character,
// but for the two the files are checked for, and those as it expects.
TEST(NoteFileMayHold, OnlyTwoCharactersLowerToAscii) {
    std::vector<uint32_t> found;
    for (uint32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string utf8;
        if (cp < 0x800) {
            utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        } else if (cp < 0x10000) {
            utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
            utf8 = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        }
        for (char c : search_needle(utf8))
            if (static_cast<unsigned char>(c) < 0x80) {
                found.push_back(cp);
                break;
            }
    }
    EXPECT_EQ(found, (std::vector<uint32_t>{0x130, 0x212A}));
    EXPECT_EQ(search_needle("\xC4\xB0"), "i\xCC\x87");
    EXPECT_EQ(search_needle("\xE2\x84\xAA"), "k");
}

// Searches at once: the newest runs, an older one waits for it at its next note, and the oldest
// goes on only once every newer one has ended.
TEST(SearchTurn, TheNewestRunsAndTheOlderOnesWaitForIt) {
    auto oldest = std::make_unique<SearchTurn>();
    oldest->wait_for_newer();  // alone, it runs
    auto middle = std::make_unique<SearchTurn>();
    auto newest = std::make_unique<SearchTurn>();
    newest->wait_for_newer();  // the newest never waits
    std::atomic<bool> past{false};
    std::thread waiting([&] {
        oldest->wait_for_newer();
        past = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(past);
    newest.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(past) << "the middle one still runs";
    middle->wait_for_newer();  // now the newest, it runs
    middle.reset();
    waiting.join();
    EXPECT_TRUE(past);
}
