/*
 * Hands out memory by moving m_free towards m_end in the open block, and takes another block from
 * the heap when the rest is too short. Blocks and kept names each form a list that grows at its
 * head and is walked by the destructor, which runs when the reference count reaches zero.
 */
#include "mail/html/html_element_arena.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace pelrano {

namespace {

constexpr std::size_t kArenaAlignment = 16;
constexpr std::size_t kSmallestArenaBlock = 2048;
constexpr std::size_t kLargestArenaBlock = std::size_t{1} << 20;
// Room for the block link, rounded so that what follows it stays aligned.
constexpr std::size_t kArenaBlockHeader = 16;

std::size_t alignedArenaSize(std::size_t size)
{
    // Works because the alignment is a power of two: 40 becomes 55, whose low four bits are
    // cleared to give 48, while 48 stays 48.
    return (size + kArenaAlignment - 1) & ~(kArenaAlignment - 1);
}

} // namespace

HtmlElementArena* HtmlElementArena::create(std::int64_t sizeHint)
{
    // A parse makes elements worth a few times the bytes it reads; a small piece of HTML gets
    // a small first block.
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(sizeHint, 0)) * 4;
    // A hint of 100 asks for 400 and gets 2048; from 65536 on, the size stays at 262144.
    return new HtmlElementArena(std::clamp(wanted, kSmallestArenaBlock, kLargestArenaBlock / 4));
}

HtmlElementArena::~HtmlElementArena()
{
    // The strings lie inside the blocks, so their destructors must run before the blocks go.
    for (KeptName* kept = m_keptNames; kept != nullptr; kept = kept->next)
        kept->name.~CharString();
    while (m_blocks != nullptr) {
        Block* next = m_blocks->next;
        ::operator delete(m_blocks);
        m_blocks = next;
    }
}

void HtmlElementArena::release()
{
    if (--m_references == 0)
        delete this;
}

void HtmlElementArena::releaseElement(void* memory, std::size_t size)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(memory, size);
#else
    (void)memory;
    (void)size;
#endif
    release();
}

void* HtmlElementArena::allocate(std::size_t size)
{
    const std::size_t needed = alignedArenaSize(std::max<std::size_t>(size, 1));
    if (static_cast<std::size_t>(m_end - m_free) < needed)
        return allocateInNewBlock(needed);
    void* memory = m_free;
    m_free += needed;
    return memory;
}

const char* HtmlElementArena::copyBytes(const char* bytes, std::int32_t length)
{
    const auto count = static_cast<std::size_t>(std::max<std::int32_t>(length, 0));
    auto* copy = static_cast<char*>(allocate(count));
    if (count > 0)
        std::memcpy(copy, bytes, count);
    return copy;
}

const CharString* HtmlElementArena::keepName(const char* bytes, std::int32_t length)
{
    auto* kept = new (allocate(sizeof(KeptName))) KeptName{m_keptNames, CharString()};
    // Linked before the bytes are assigned, so the destructor reaches the string even if the
    // assignment throws.
    m_keptNames = kept;
    kept->name.assignBytes(bytes, length);
    return &kept->name;
}

void* HtmlElementArena::allocateInNewBlock(std::size_t size)
{
    // With a next size of 2048, a request of 528 gets its own block and m_free stays in the open
    // one; 512 starts a new open block and gives up the rest of the old one.
    const bool ownBlock = size > m_nextBlockSize / 4;
    const std::size_t usable = ownBlock ? size : m_nextBlockSize;
    auto* block = static_cast<Block*>(::operator new(kArenaBlockHeader + usable));
    char* start = reinterpret_cast<char*>(block) + kArenaBlockHeader;
    block->next = m_blocks;
    m_blocks = block;
    if (ownBlock)
        return start;
    m_free = start + size;
    m_end = start + usable;
    m_nextBlockSize = std::min(m_nextBlockSize * 2, kLargestArenaBlock);
    return start;
}

} // namespace pelrano
