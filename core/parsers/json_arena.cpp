#include "core/parsers/json_arena.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace pelrano {

// A block's count of live objects. While the arena carves from it, the count holds kHold plus
// the deletions (as negative steps) and not yet the carved objects, which letGo adds at once
// instead of one atomic step per object; kHold keeps the count above 0 until then. The block
// starts at a page, whose first word (as that of every page of the block) is the block's address.
struct JSONArena::Block {
    Block() : self(this) {}

    Block* self;
    std::atomic<std::int64_t> live{kHold};

    static constexpr std::int64_t kHold = std::int64_t{1} << 62;
};

namespace {

// Objects carry no word of their own to find their block by: every page of a block starts with
// the block's address, and no object crosses into another page, so the page an object starts
// in names its block. An object too large for a page gets a block of its own.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kPageHead = sizeof(void*);
// Blocks come from the heap, which hands the room of values deleted before to the next read
// instead of fresh pages from the system; this size stays below the heap's threshold for
// mapping blocks on their own, whatever the process freed before.
constexpr std::size_t kLargestArenaBlock = std::size_t{64} << 10;
// A block is this much short of its power of two: the heap keeps a word of its own before each
// allocation, so blocks allocated one after another start at pages without a gap between them.
constexpr std::size_t kHeapHead = 2 * sizeof(void*);

static_assert(kPageHead % JSONArena::kAlignment == 0);
static_assert(alignof(std::max_align_t) >= JSONArena::kAlignment);

std::size_t roundUpToAlignment(std::size_t size)
{
    return (size + JSONArena::kAlignment - 1) & ~(JSONArena::kAlignment - 1);
}

// Room for a Block: its address and its count.
constexpr std::size_t kBlockHeadSize =
    (sizeof(void*) + sizeof(std::atomic<std::int64_t>) + JSONArena::kAlignment - 1) &
    ~(JSONArena::kAlignment - 1);

char* pageOf(void* object)
{
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(object) & ~std::uintptr_t{kPage - 1});
}

} // namespace

void JSONArena::freeBlock(Block* block) noexcept
{
    static_assert(sizeof(Block) <= kBlockHeadSize);
    block->~Block();
    ::operator delete (block, std::align_val_t{kPage});
}

JSONArena::~JSONArena()
{
    letGo();
}

void* JSONArena::allocateElsewhere(std::size_t size)
{
    const std::size_t need = roundUpToAlignment(size == 0 ? 1 : size);
    // What the first page of every block holds, the smallest one's too.
    if (need > kPage - kHeapHead - kBlockHeadSize) {
        // A block of its own, freed with the object.
        auto* block = new (::operator new (kBlockHeadSize + need, std::align_val_t{kPage})) Block;
        block->live.store(1, std::memory_order_relaxed);
        return reinterpret_cast<char*>(block) + kBlockHeadSize;
    }
    if (static_cast<std::size_t>(m_pageEnd - m_next) < need) {
        if (m_block != nullptr && m_end > m_pageEnd &&
            std::min<std::size_t>(kPage, static_cast<std::size_t>(m_end - m_pageEnd)) >= kPageHead + need) {
            // On to the next page of the block (the last one may be short).
            m_next = m_pageEnd;
            std::memcpy(m_next, &m_block, sizeof(Block*));
            m_next += kPageHead;
            m_pageEnd = std::min(m_pageEnd + kPage, m_end);
        } else {
            const std::size_t blockSize = m_nextBlockSize - kHeapHead;
            void* memory = ::operator new (blockSize, std::align_val_t{kPage});
            letGo();
            m_block = new (memory) Block;
            m_next = static_cast<char*>(memory) + kBlockHeadSize;
            m_end = static_cast<char*>(memory) + blockSize;
            m_pageEnd = std::min(static_cast<char*>(memory) + kPage, m_end);
            m_nextBlockSize = std::min(m_nextBlockSize * 2, kLargestArenaBlock);
        }
    }
    char* slot = m_next;
    m_next += need;
    ++m_carved;
    return slot;
}

void JSONArena::shrinkLast(void* object, std::size_t size) noexcept
{
    char* end = static_cast<char*>(object) + roundUpToAlignment(size == 0 ? 1 : size);
    if (end < m_next && static_cast<char*>(object) >= m_pageEnd - kPage &&
        static_cast<char*>(object) < m_next)
        m_next = end;
}

void JSONArena::release(void* object) noexcept
{
    if (object == nullptr)
        return;
    Block* block = nullptr;
    std::memcpy(&block, pageOf(object), sizeof(Block*));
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
    m_pageEnd = nullptr;
    m_end = nullptr;
    m_carved = 0;
}

} // namespace pelrano
