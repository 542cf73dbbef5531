#pragma once

#include <cstddef>
#include <cstdint>

namespace pelrano {

// The storage of the values one JSON read makes: objects are carved in order from blocks of the
// heap that grow from 8 KiB to 120 KiB, so a read of many members costs a few block allocations
// instead of one per member, and deleting the values costs no search of the heap. An object
// takes only its own room: the block is found from the page it lies in (one larger than a page
// gets a block of its own). Each object is deleted on its own as usual (any thread, any order, any time after
// the read); a block goes back to the heap when the arena has moved past it and its last object is deleted,
// so one value kept alive keeps its whole block.
//
// An arena is used by one thread, the one reading; `release` may run on any thread.
class JSONArena {
public:
    // What every carved object may need: all the classes carved here align to 8 bytes at most.
    static constexpr std::size_t kAlignment = 8;

    JSONArena() = default;
    JSONArena(const JSONArena&) = delete;
    JSONArena& operator=(const JSONArena&) = delete;
    // Lets go of the current block (freed now when nothing was carved from it or all of it is
    // deleted already).
    ~JSONArena();

    // Room for one object of `size` bytes, aligned to kAlignment; raises std::bad_alloc.
    void* allocate(std::size_t size)
    {
        const std::size_t need = (size + kAlignment - 1) & ~(kAlignment - 1);
        if (need != 0 && need <= static_cast<std::size_t>(m_pageEnd - m_next)) {
            char* slot = m_next;
            m_next += need;
            ++m_carved;
            return slot;
        }
        return allocateElsewhere(size);
    }
    // Gives back what lies behind the first `size` bytes of the object this arena carved last (a
    // text that took less room than it might have), for the next objects.
    void shrinkLast(void* object, std::size_t size) noexcept;
    // Gives back the room of an object carved by any arena.
    static void release(void* object) noexcept;

private:
    struct Block;

    // allocate when the object does not fit the rest of the page.
    void* allocateElsewhere(std::size_t size);
    // A block of `size` bytes from the heap (page-aligned when `aligned`): its first object's
    // place and its end.
    static Block* newBlock(std::size_t size, bool aligned, char*& first, char*& end);
    static void freeBlock(Block* block) noexcept;
    void letGo() noexcept;

    Block* m_block = nullptr;
    char* m_next = nullptr;
    char* m_pageEnd = nullptr; // the end of the page m_next lies in
    char* m_end = nullptr;
    std::int64_t m_carved = 0;       // objects carved from m_block, counted into it by letGo
    std::size_t m_nextBlockSize = 0; // the smallest size to begin with
};

// Base, with objects that come from an arena: `new (arena) JSONArenaObject<Base>(...)`; `delete`
// (also through a base with a virtual destructor) gives the room back to the arena's block. The
// class adds no base of its own, so a dynamic_cast to Base stays a single-inheritance one. A Tag
// declared in an unnamed namespace gives the class internal linkage, which makes each dynamic_cast
// through it one string comparison of type names shorter.
template <class Base, class Tag = void> class JSONArenaObject : public Base {
public:
    using Base::Base;

    static void* operator new(std::size_t size, JSONArena& arena) { return arena.allocate(size); }
    // With `tail` bytes of room right behind the object, for data the object keeps there.
    static void* operator new(std::size_t size, JSONArena& arena, std::size_t tail)
    {
        return arena.allocate(size + tail);
    }
    // Called when a constructor raises.
    static void operator delete(void* object, JSONArena& /*arena*/) noexcept { JSONArena::release(object); }
    static void operator delete(void* object, JSONArena& /*arena*/, std::size_t /*tail*/) noexcept
    {
        JSONArena::release(object);
    }
    static void operator delete(void* object) noexcept { JSONArena::release(object); }
};

} // namespace pelrano
