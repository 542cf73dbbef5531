#include "core/parsers/json_arena.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace pelrano {

// A block's count of live objects. While the arena carves from it, the count holds kHold plus
// the deletions (as negative steps) and not yet the carved objects, which letGo adds at once
// instead of one atomic step per object; kHold keeps the count above 0 until then.
struct JSONArena::Block {
    explicit Block(std::size_t mappedSize) : mapped(mappedSize) {}

    std::atomic<std::int64_t> live{kHold};
    std::size_t mapped; // the size of a block mapped on its own, 0 for one from the heap

    static constexpr std::int64_t kHold = std::int64_t{1} << 62;
};

namespace {

// Every carved object is preceded by the address of its block.
constexpr std::size_t kArenaHeader = sizeof(void*);
// The largest blocks are mapped on their own at a multiple of their size, which is that of a
// large page: the system may then back a block with one page instead of 512, so a large read
// takes one page fault per block, and walking its values misses the address cache less. A heap
// block of that size would depend on the heap's state (its threshold for mapping blocks on their
// own moves with what the process freed before).
constexpr std::size_t kLargestArenaBlock = std::size_t{2} << 20;

static_assert(kArenaHeader % JSONArena::kAlignment == 0);
static_assert(alignof(std::max_align_t) >= JSONArena::kAlignment);

std::size_t roundUpToAlignment(std::size_t size)
{
    return (size + JSONArena::kAlignment - 1) & ~(JSONArena::kAlignment - 1);
}

// Room for a Block: its count and its mapped size.
constexpr std::size_t kBlockHeadSize =
    (sizeof(std::atomic<std::int64_t>) + sizeof(std::size_t) + JSONArena::kAlignment - 1) &
    ~(JSONArena::kAlignment - 1);

// A block of kLargestArenaBlock bytes at a multiple of its size, mapped on its own; null when
// the system gives none (the heap serves then).
void* mapLargestBlock()
{
    const std::size_t size = kLargestArenaBlock;
    void* mapped = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto* start = static_cast<char*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    char* aligned = start + ((size - address % size) % size);
    if (aligned != start)
        munmap(start, static_cast<std::size_t>(aligned - start));
    if (aligned + size != start + 2 * size)
        munmap(aligned + size, static_cast<std::size_t>(start + 2 * size - (aligned + size)));
    madvise(aligned, size, MADV_HUGEPAGE); // a hint; without large pages the block works alike
    return aligned;
}

} // namespace

void JSONArena::freeBlock(Block* block) noexcept
{
    static_assert(sizeof(Block) <= kBlockHeadSize);
    const std::size_t mapped = block->mapped;
    block->~Block();
    if (mapped != 0)
        munmap(block, mapped);
    else
        ::operator delete(block);
}

JSONArena::~JSONArena()
{
    letGo();
}

void* JSONArena::allocate(std::size_t size)
{
    const std::size_t need = kArenaHeader + roundUpToAlignment(size);
    if (m_block == nullptr || static_cast<std::size_t>(m_end - m_next) < need) {
        const std::size_t blockSize = std::max(m_nextBlockSize, kBlockHeadSize + need);
        void* memory = blockSize == kLargestArenaBlock ? mapLargestBlock() : nullptr;
        const std::size_t mapped = memory != nullptr ? blockSize : 0;
        if (memory == nullptr)
            memory = ::operator new(blockSize);
        letGo();
        m_block = new (memory) Block(mapped);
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

void JSONArena::shrinkLast(void* object, std::size_t size) noexcept
{
    char* end = static_cast<char*>(object) + roundUpToAlignment(size);
    if (end < m_next && end > static_cast<char*>(object) - kArenaHeader)
        m_next = end;
}

void JSONArena::release(void* object) noexcept
{
    if (object == nullptr)
        return;
    Block* block = nullptr;
    std::memcpy(&block, static_cast<char*>(object) - kArenaHeader, sizeof(Block*));
    if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1)
        freeBlock(block);
}

void JSONArena::letGo() noexcept
{
    if (m_block == nullptr)
        return;
    const std::int64_t change = m_carved - Block::kHold;
    if (m_block->live.fetch_add(change, std::memory_order_acq_rel) + change == 0)
        freeBlock(m_block);
    m_block = nullptr;
    m_next = nullptr;
    m_end = nullptr;
    m_carved = 0;
}

} // namespace pelrano
