#include "core/parsers/json_arena.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace pelrano {

// A block's count of live objects. While the arena carves from it, the count holds kHold plus
// the deletions (as negative steps) and not yet the carved objects, which letGo adds at once
// instead of one atomic step per object; kHold keeps the count above 0 until then.
struct JSONArena::Block {
    std::atomic<std::int64_t> live{kHold};

    static constexpr std::int64_t kHold = std::int64_t{1} << 62;
};

namespace {

// Every carved object is preceded by the address of its block.
constexpr std::size_t kArenaHeader = sizeof(void*);
constexpr std::size_t kLargestArenaBlock = std::size_t{1} << 20;

static_assert(kArenaHeader % JSONArena::kAlignment == 0);
static_assert(alignof(std::max_align_t) >= JSONArena::kAlignment);

std::size_t roundUpToAlignment(std::size_t size)
{
    return (size + JSONArena::kAlignment - 1) & ~(JSONArena::kAlignment - 1);
}

constexpr std::size_t kBlockHeadSize =
    (sizeof(std::atomic<std::int64_t>) + JSONArena::kAlignment - 1) & ~(JSONArena::kAlignment - 1);

} // namespace

JSONArena::~JSONArena()
{
    letGo();
}

void* JSONArena::allocate(std::size_t size)
{
    const std::size_t need = kArenaHeader + roundUpToAlignment(size);
    if (m_block == nullptr || static_cast<std::size_t>(m_end - m_next) < need) {
        const std::size_t blockSize = std::max(m_nextBlockSize, kBlockHeadSize + need);
        void* memory = ::operator new(blockSize);
        letGo();
        m_block = new (memory) Block;
        m_next = static_cast<char*>(memory) + kBlockHeadSize;
        m_end = static_cast<char*>(memory) + blockSize;
        m_nextBlockSize = std::min(m_nextBlockSize * 2, kLargestArenaBlock);
    }
    char* slot = m_next;
    m_next += need;
    ++m_carved;
    std::memcpy(slot, &m_block, sizeof(Block*));
    return slot + kArenaHeader;
}

void JSONArena::release(void* object) noexcept
{
    if (object == nullptr)
        return;
    Block* block = nullptr;
    std::memcpy(&block, static_cast<char*>(object) - kArenaHeader, sizeof(Block*));
    if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        ::operator delete(block);
    }
}

void JSONArena::letGo() noexcept
{
    if (m_block == nullptr)
        return;
    const std::int64_t change = m_carved - Block::kHold;
    if (m_block->live.fetch_add(change, std::memory_order_acq_rel) + change == 0) {
        m_block->~Block();
        ::operator delete(m_block);
    }
    m_block = nullptr;
    m_next = nullptr;
    m_end = nullptr;
    m_carved = 0;
}

} // namespace pelrano
