// A notebook large enough that search works on several threads: the answer is the one a single
// pass over the notes in listing order gives.
#include <gtest/gtest.h>

#include "notebook/note_commands.h"
#include "notebook/note_search.h"
#include "notebook/note_store.h"
#include "notebook/space_commands.h"
#include "notebook_fixture.h"

namespace quillary::test {
namespace {

class ManyNotesSearch : public NotebookTest {};

TEST_F(ManyNotesSearch, HitsComeInListingOrder) {
    for (int i = 0; i < 600; ++i) {
        std::string text =
            i % 3 == 0 ? "the budget for week " + std::to_string(i) : "nothing here " + std::to_string(i);
        Json blocks =
            Json::array({{{"type", "paragraph"}, {"content", Json::array({{{"type", "text"}, {"text", text}}})}}});
        ASSERT_TRUE(save_note("n" + std::to_string(i), "Note " + std::to_string(i), blocks.dump()).ok());
    }
    std::vector<Json> expected;
    visit_notes_for_search([&](const NoteSummary& summary, const SearchText& text) {
        if (auto snippet = search_snippet(text, "budget"))
            expected.push_back({{"id", summary.id}, {"snippet", *snippet}, {"title", summary.title}});
    });
    ASSERT_EQ(expected.size(), 200u);
    auto hits = search_notes(" Budget ");
    ASSERT_TRUE(hits.ok()) << hits.error();
    EXPECT_EQ(*hits, Json(expected));
}

}  // namespace
}  // namespace quillary::test
