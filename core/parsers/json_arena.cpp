#include "core/parsers/json_arena.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace pelrano {

// A block's count of live objects. While the arena carves from it, the count holds kHold plus
// the deletions (as negative steps) and not yet the carved objects, which letGo adds at once
// instead of one atomic step per object; kHold keeps the count above 0 until then. It lies in
// the block's first page, behind the page's word.
struct JSONArena::Block {
    explicit Block(void* heapMemory) : memory(heapMemory) {}

    // What the heap gave, the block's pages from the first page boundary in it; null for a
    // page-aligned block, which starts at its first page.
    void* memory;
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
// instead of fresh pages from the system. The largest stays below the heap's threshold for
// mapping blocks on their own, whatever the process freed before; the smallest holds a whole
// page wherever the heap puts it. (An aligned request costs the heap more, measurably so for a
// read of many small values; only the rare object of a block of its own asks for one.)
constexpr std::size_t kSmallestArenaBlock = 2 * kPage;
constexpr std::size_t kLargestArenaBlock = 30 * kPage;

static_assert(kPageHead % JSONArena::kAlignment == 0);
static_assert(alignof(std::max_align_t) >= JSONArena::kAlignment);

std::size_t roundUpToAlignment(std::size_t size)
{
    return (size + JSONArena::kAlignment - 1) & ~(JSONArena::kAlignment - 1);
}

// Room for a Block: the heap's address and the count.
constexpr std::size_t kBlockHeadSize =
    (sizeof(void*) + sizeof(std::atomic<std::int64_t>) + JSONArena::kAlignment - 1) &
    ~(JSONArena::kAlignment - 1);
// What the first page of a block has room for.
constexpr std::size_t kFirstPageRoom = kPage - kPageHead - kBlockHeadSize;

char* pageOf(void* object)
{
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(object) & ~std::uintptr_t{kPage - 1});
}

} // namespace

JSONArena::Block* JSONArena::newBlock(std::size_t size, bool aligned, char*& first, char*& end)
{
    void* memory = aligned ? ::operator new (size, std::align_val_t{kPage}) : ::operator new(size);
    auto* page = aligned ? static_cast<char*>(memory) : pageOf(static_cast<char*>(memory) + kPage - 1);
    auto* block = new (page + kPageHead) Block(aligned ? nullptr : memory);
    std::memcpy(page, &block, sizeof(Block*));
    first = page + kPageHead + kBlockHeadSize;
    end = static_cast<char*>(memory) + size;
    return block;
}

void JSONArena::freeBlock(Block* block) noexcept
{
    static_assert(sizeof(Block) <= kBlockHeadSize);
    void* memory = block->memory;
    char* page = pageOf(block);
    block->~Block();
    if (memory == nullptr)
        ::operator delete (page, std::align_val_t{kPage});
    else
        ::operator delete(memory);
}

JSONArena::~JSONArena()
{
    letGo();
}

void* JSONArena::allocateElsewhere(std::size_t size)
{
    const std::size_t need = roundUpToAlignment(size == 0 ? 1 : size);
    if (need > kFirstPageRoom) {
        // A block of its own, freed with the object: page-aligned, so it needs no page of slack
        // to reach a page boundary.
        char* first = nullptr;
        char* end = nullptr;
        Block* block = newBlock(kPageHead + kBlockHeadSize + need, true, first, end);
        block->live.store(1, std::memory_order_relaxed);
        return first;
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
            const std::size_t blockSize = std::max(m_nextBlockSize, kSmallestArenaBlock);
            char* first = nullptr;
            char* end = nullptr;
            Block* block = newBlock(blockSize, false, first, end);
            letGo();
            m_block = block;
            m_next = first;
            m_end = end;
            m_pageEnd = pageOf(first) + kPage;
            m_nextBlockSize = std::min(blockSize * 2, kLargestArenaBlock);
        }
    }
    char* slot = m_next;
    m_next += need;
    ++m_carved;
    return slot;
}

void JSONArena::shrinkLast(void* object, std::size_t size) noexcept
{
    if (m_block == nullptr)
        return;
    auto* start = static_cast<char*>(object);
    char* end = start + roundUpToAlignment(size == 0 ? 1 : size);
    if (start >= pageOf(m_next - 1) && end < m_next)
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
