/*
 * Pins down how notes are picked and joined into the context text for a query. query_words cuts
 * the query into search words, relevance_score rates a note against them, and build_notes_context
 * filters by space, orders the notes and packs them up to a size budget. The order is newest first
 * while the estimated total fits or the last argument is true, and by score otherwise.
 */
#include <gtest/gtest.h>

#include <deque>

#include "notebook/notes_context.h"

using namespace quillary;

namespace {

// The corpus reads texts it does not own; the tests' texts live as long as the program.
CorpusNote note(std::string title, std::string text, int64_t updated, std::optional<std::string> space = {}) {
    // A deque leaves its elements in place when it grows at the end, so texts handed to earlier
    // notes stay valid; a vector could move them.
    static std::deque<std::string> texts;
    return CorpusNote{std::move(title), texts.emplace_back(std::move(text)), std::move(space), updated};
}

}  // namespace

TEST(QueryWords, Table) {
    struct Case {
        const char* query;
        std::vector<std::string> want;
    };
    // Words are cut at punctuation, lowercased, and dropped when they are stop words or under
    // three bytes. In the first case "q3" and "s" are too short, and "what", "was" and "the" are
    // stop words. Repeats stay.
    std::vector<Case> cases = {
        {"What was the Q3-budget's total?", {"budget", "total"}},
        {"the and for was who did has are our you any all", {}},
        {"were what when does with that this from have your where about", {}},
        {"plan plan", {"plan", "plan"}},
        {"café au lait", {"café", "lait"}},
        {"don't re-plan", {"don", "plan"}},
        {"  ", {}},
        {"ÉTÉ Über", {"été", "über"}},
        {"é ab abc", {"abc"}},  // "é" is two bytes: too short
    };
    for (const auto& c : cases) EXPECT_EQ(query_words(c.query), c.want) << c.query;
}

TEST(RelevanceScore, Table) {
    EXPECT_EQ(relevance_score(note("Untitled", "x", 0), {"untitled"}), 5u);
    EXPECT_EQ(relevance_score(note("t", "planning", 0), {"plan"}), 1u);
    // Matches do not overlap: "aaaa" holds "aaa" once, and six letters hold it twice.
    EXPECT_EQ(relevance_score(note("t", "aaaa", 0), {"aaa"}), 1u);
    EXPECT_EQ(relevance_score(note("t", "aaaaaa", 0), {"aaa"}), 2u);
    // A title match gives 5 and each match in the text 1, so one "plan" makes 5 + 2 = 7, and the
    // repeated query word doubles it to 14.
    EXPECT_EQ(relevance_score(note("Plan", "plan PLAN", 0), {"plan", "plan"}), 14u);
    EXPECT_EQ(relevance_score(note("Plan", "plan", 0), {}), 0u);
}

TEST(NotesContext, EmptyAndSpaces) {
    auto empty = build_notes_context({}, "q", std::nullopt, false);
    EXPECT_EQ(empty.corpus, "");
    EXPECT_TRUE(empty.sources.empty());
    EXPECT_EQ(empty.considered, 0u);
    EXPECT_FALSE(empty.narrowed);

    std::vector<CorpusNote> notes = {note("A", "a", 1, "sp-1"), note("B", "b", 2), note("C", "c", 3, "sp-1")};
    auto in_space = build_notes_context(notes, "q", std::string("sp-1"), false);
    EXPECT_EQ(in_space.considered, 2u);
    EXPECT_EQ(in_space.sources, (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(in_space.corpus, "=== NOTE: C ===\nc\n\n=== NOTE: A ===\na\n\n");
    auto none = build_notes_context(notes, "q", std::string("sp-9"), false);
    EXPECT_EQ(none.considered, 0u);
    EXPECT_EQ(none.corpus, "");
}

TEST(NotesContext, BudgetEstimateBoundary) {
    // One note: estimate = title + text + 24. Two notes make the ranking observable.
    auto make = [](size_t estimate_total) {
        // note 1 (older, relevant), note 2 (newer, irrelevant); both estimates sum to the total.
        size_t first = estimate_total / 2;
        // The odd byte goes to the second note: 60001 splits into 30000 and 30001, so the total
        // crosses the limit by one.
        size_t second = estimate_total - first;
        return std::vector<CorpusNote>{note("r", std::string(first - 24 - 1, 'k') + "", 1),
                                       note("n", std::string(second - 24 - 1, 'z'), 2)};
    };
    auto at = build_notes_context(make(60000), "kkk", std::nullopt, false);
    EXPECT_EQ(at.sources, (std::vector<std::string>{"n", "r"}));  // newest first, not ranked
    EXPECT_FALSE(at.narrowed);

    auto over = build_notes_context(make(60001), "kkk", std::nullopt, false);
    ASSERT_FALSE(over.sources.empty());
    EXPECT_EQ(over.sources[0], "r");     // ranked: the relevant note first
    EXPECT_EQ(over.sources.size(), 2u);  // both still fit: 17 bytes of framing < 24 estimated
    EXPECT_FALSE(over.narrowed);

    auto everything = build_notes_context(make(60001), "kkk", std::nullopt, true);
    EXPECT_EQ(everything.sources, (std::vector<std::string>{"n", "r"}));
}

TEST(NotesContext, FirstPieceAlwaysIncludedAndNarrowed) {
    std::vector<CorpusNote> notes = {note("big", std::string(70000, 'x') + " budget", 1), note("small", "budget", 2)};
    auto ctx = build_notes_context(notes, "budget budget", std::nullopt, false);
    // "big" scores 1, "small" scores 1: equal, so the newer comes first and fits; then big
    // would exceed the budget and stays out.
    EXPECT_EQ(ctx.sources, (std::vector<std::string>{"small"}));
    EXPECT_TRUE(ctx.narrowed);

    std::vector<CorpusNote> one_big = {note("big", std::string(70000, 'x'), 5), note("s", "y", 1)};
    auto first = build_notes_context(one_big, "xxx", std::nullopt, false);
    EXPECT_EQ(first.sources, (std::vector<std::string>{"big"}));
    // The first note goes in whole even when it alone exceeds the budget; otherwise the context
    // would be empty.
    EXPECT_GT(first.corpus.size(), kCorpusBudget);
    EXPECT_TRUE(first.narrowed);

    auto newest = build_notes_context(one_big, "", std::nullopt, true);
    EXPECT_EQ(newest.sources, (std::vector<std::string>{"big"}));
    // "s" is left out here too, yet narrowed stays false: in these tests it is set only when the
    // notes were ranked and some were dropped.
    EXPECT_FALSE(newest.narrowed);
}

TEST(NotesContext, TiesKeepListingOrder) {
    std::vector<CorpusNote> notes = {note("one", std::string(40000, 'a'), 7), note("two", std::string(40000, 'a'), 7),
                                     note("three", "b", 7)};
    auto ranked = build_notes_context(notes, "zzz", std::nullopt, false);
    // Packing stops at the first note that does not fit: "two" would bring the text to about 80000
    // bytes, and the tiny "three" after it is not tried.
    EXPECT_EQ(ranked.sources, (std::vector<std::string>{"one"}));
    EXPECT_TRUE(ranked.narrowed);
    auto newest = build_notes_context(notes, "zzz", std::nullopt, true);
    EXPECT_EQ(newest.sources, (std::vector<std::string>{"one"}));
}
