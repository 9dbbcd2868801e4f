#include <gtest/gtest.h>

#include <random>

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
