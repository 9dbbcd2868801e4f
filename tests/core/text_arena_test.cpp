// Texts stored in an arena keep their bytes for as long as they are held, whatever becomes of
// the arena, its pool and the texts stored before and after them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text_arena.h"

using namespace quillary;

TEST(TextArena, TextsOutliveTheirArenaAndFillBlockAfterBlock) {
    std::vector<std::string> originals;
    std::vector<StoredText> stored;
    {
        TextArenaPool pool;
        std::optional<TextArena> arena(pool.take());
        // Sizes that fill several blocks, one of them empty and one too big to share a block.
        const size_t sizes[] = {0, 1, 4095, 70000, 600000};
        for (int round = 0; round < 60; ++round) {
            for (size_t size : sizes) {
                std::string text(size, static_cast<char>('a' + round % 26));
                if (size > 0) text.back() = static_cast<char>('0' + originals.size() % 10);
                stored.push_back(arena->store(text));
                originals.push_back(std::move(text));
            }
            // Half way, the arena goes back to the pool and is lent out again.
            if (round == 30) {
                pool.give(std::move(*arena));
                arena.emplace(pool.take());
            }
        }
    }
    // Some texts go, which frees nothing that the others still need.
    for (size_t i = 0; i < stored.size(); i += 3) stored[i] = StoredText{};
    for (size_t i = 0; i < stored.size(); ++i) {
        if (i % 3 == 0) continue;
        ASSERT_EQ(stored[i].text, originals[i]) << "text " << i;
    }
}
