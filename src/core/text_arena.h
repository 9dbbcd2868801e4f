#pragma once
// Text kept for long in great numbers (every note's searchable text) is copied into large
// blocks instead of being allocated piece by piece. A first pass over a big notebook then takes
// its memory from the system in a few large pieces that the kernel may back with huge pages,
// where one small allocation after another costs a page fault every 4 KiB. A block lives for as
// long as any text stored in it.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace quillary {

// Bytes copied into an arena, together with what keeps them alive.
struct StoredText {
    std::shared_ptr<const void> keep;
    std::string_view text;
};

class TextArena {
public:
    // Copies `text` into the arena's current block, starting a new block when it is full. A text
    // too big to share a block gets an allocation of its own.
    StoredText store(std::string_view text);

private:
    std::shared_ptr<char> m_block;
    size_t m_used = 0;
    size_t m_size = 0;
};

// Arenas lent to the threads of one pass and taken back after it, so the next pass, which may
// make only a text or two, goes on filling the same blocks rather than starting new ones.
class TextArenaPool {
public:
    TextArena take();
    void give(TextArena arena);

private:
    std::mutex m_mutex;
    std::vector<TextArena> m_free;
};

}  // namespace quillary
