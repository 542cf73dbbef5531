#pragma once

#include <cstddef>
#include <cstdint>

namespace pelrano {

// The storage of the values one JSON read makes: objects are carved in order from blocks that
// grow from 4 KiB to 2 MiB, so a read of many members costs a few block allocations instead of
// one per member, and deleting the values costs no search of the heap. Blocks of 2 MiB are
// mapped on their own, aligned for the system's large pages. Each object is deleted
// on its own as usual (any thread, any order, any time after the read); a block goes back to
// the heap when the arena has moved past it and its last object is deleted, so one value kept
// alive keeps its whole block.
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
    void* allocate(std::size_t size);
    // Gives back what lies behind the first `size` bytes of the object this arena carved last (a
    // text that took less room than it might have), for the next objects.
    void shrinkLast(void* object, std::size_t size) noexcept;
    // Gives back the room of an object carved by any arena.
    static void release(void* object) noexcept;

private:
    struct Block;

    static void freeBlock(Block* block) noexcept;
    void letGo() noexcept;

    Block* m_block = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    std::int64_t m_carved = 0; // objects carved from m_block, counted into it by letGo
    std::size_t m_nextBlockSize = 4096;
};

// Base, with objects that come from an arena: `new (arena) JSONArenaObject<Base>(...)`; `delete`
// (also through a base with a virtual destructor) gives the room back to the arena's block. The
// class adds no base of its own, so a dynamic_cast to Base stays a single-inheritance one.
template <class Base> class JSONArenaObject : public Base {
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
