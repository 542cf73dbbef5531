#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/char_string.h"

namespace pelrano {

// Memory for the elements one parse makes and for the bytes of its text runs, cut from a few
// large blocks instead of one heap allocation each: a page of many small elements is built and
// deleted at the cost of its blocks.
//
// Lifetime: the arena counts references: one for its maker (the parse) and one for each element
// made in it (MevHTMLElement's arena form of `new`). Its blocks are freed with the last
// reference, so an element may move to another tree and outlive the tree it was parsed into.
// The memory of a deleted element is not reused before then; under AddressSanitizer it is
// poisoned, so a use after the deletion is still reported. The counts are not atomic: the
// elements of one parse are used by one thread at a time, as the trees they are in.
class HtmlElementArena {
public:
    // A new arena that holds one reference for the caller. `sizeHint` (the input's length)
    // sizes the first blocks.
    static HtmlElementArena* create(std::int64_t sizeHint);
    HtmlElementArena(const HtmlElementArena&) = delete;
    HtmlElementArena& operator=(const HtmlElementArena&) = delete;

    // `size` bytes aligned to 16, valid until the arena is freed.
    void* allocate(std::size_t size);
    // A copy of `length` bytes, valid until the arena is freed.
    const char* copyBytes(const char* bytes, std::int32_t length);
    // A name of `length` bytes kept until the arena is freed, for the elements made here to
    // share (MevHTMLElement::shareName).
    const CharString* keepName(const char* bytes, std::int32_t length);

    void retain() { ++m_references; }
    // Drops a reference; the last one frees the arena and its blocks.
    void release();
    // An element's memory [memory, memory + size) is no longer used: poisoned under
    // AddressSanitizer, then its reference is dropped.
    void releaseElement(void* memory, std::size_t size);

private:
    struct Block {
        Block* next;
    };
    struct KeptName {
        KeptName* next;
        CharString name;
    };

    explicit HtmlElementArena(std::size_t firstBlockSize) : m_nextBlockSize(firstBlockSize) {}
    ~HtmlElementArena();
    // Starts a new block that holds at least `size` bytes; a request larger than the usual
    // block gets a block of its own and the current one stays open.
    void* allocateInNewBlock(std::size_t size);

    Block* m_blocks = nullptr;
    KeptName* m_keptNames = nullptr;
    char* m_free = nullptr;
    char* m_end = nullptr;
    std::size_t m_nextBlockSize;
    std::int64_t m_references = 1;
};

// Holds the maker's reference to an arena for a scope.
class HtmlElementArenaHold {
public:
    explicit HtmlElementArenaHold(std::int64_t sizeHint) : m_arena(HtmlElementArena::create(sizeHint)) {}
    ~HtmlElementArenaHold() { m_arena->release(); }
    HtmlElementArenaHold(const HtmlElementArenaHold&) = delete;
    HtmlElementArenaHold& operator=(const HtmlElementArenaHold&) = delete;

    HtmlElementArena& arena() const { return *m_arena; }

private:
    HtmlElementArena* m_arena;
};

} // namespace pelrano
