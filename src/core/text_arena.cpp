#include "core/text_arena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace quillary {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kBlockSize = kHugePage;
// Bigger texts would leave too much of a block unused behind them.
constexpr size_t kOwnAllocation = kBlockSize / 8;

// A block of kBlockSize bytes on a huge-page boundary, or null when the system has none to give.
std::shared_ptr<char> new_block() {
    const size_t reserved = kBlockSize + kHugePage;
    void* at = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    auto* start = static_cast<char*>(at);
    auto aligned = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
    auto* block = reinterpret_cast<char*>(aligned);
    // Only the aligned block is kept; what lies before and after it goes back at once.
    if (block > start) ::munmap(start, static_cast<size_t>(block - start));
    char* end = block + kBlockSize;
    if (end < start + reserved) ::munmap(end, static_cast<size_t>(start + reserved - end));
#ifdef MADV_HUGEPAGE
    // Advice only: where huge pages are off, the block is ordinary memory.
    (void)::madvise(block, kBlockSize, MADV_HUGEPAGE);
#endif
    return std::shared_ptr<char>(block, [](char* p) { ::munmap(p, kBlockSize); });
}

StoredText own_allocation(std::string_view text) {
    auto copy = std::make_shared<const std::string>(text);
    return StoredText{copy, *copy};
}

}  // namespace

StoredText TextArena::store(std::string_view text) {
    if (text.size() > kOwnAllocation) return own_allocation(text);
    if (!m_block || m_size - m_used < text.size()) {
        auto block = new_block();
        if (!block) return own_allocation(text);
        m_block = std::move(block);
        m_used = 0;
        m_size = kBlockSize;
    }
    char* at = m_block.get() + m_used;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    m_used += text.size();
    return StoredText{m_block, std::string_view(at, text.size())};
}

TextArena TextArenaPool::take() {
    std::lock_guard lock(m_mutex);
    if (m_free.empty()) return TextArena();
    TextArena arena = std::move(m_free.back());
    m_free.pop_back();
    return arena;
}

void TextArenaPool::give(TextArena arena) {
    std::lock_guard lock(m_mutex);
    m_free.push_back(std::move(arena));
}

}  // namespace quillary
