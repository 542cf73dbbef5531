#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/loop/owner_lock.h"

namespace pelrano {

// Memory handles: a handle is the address of a master-pointer slot that holds the address
// and size of a data block, so a block can be replaced by a larger or smaller one while the
// holders of the handle keep it. Code keeps the handle and re-reads `handle->block` after
// any operation that may resize it: a pointer into a block taken before a resize is stale.
//
// Blocks are fixed system memory and move only when the handle is resized (they always
// move then). Handles stay valid until freed; freed slots are reused, first free slot in
// table order first.
//
// A failed allocation returns null (or false) and leaves the system error (ENOMEM) in the
// calling thread's last memory error (core/errors/c_exception.h), which every allocating
// operation clears first; callers raise it with failIfAllocError or failIfNull.

struct HandleSlot {
    void* block;       // the master pointer; kFreeSlotMarker in a free slot
    std::int32_t size; // bytes; meaningless in a free slot
};
using Handle = HandleSlot*;

// The address word of a free slot.
inline constexpr std::uintptr_t kFreeSlotMarker = 0xBADF00D;

// The table of master-pointer slots: groups of 256 slots, made with 100 groups on first use
// and grown by 5 groups when every slot is taken. Not thread-safe by itself: the
// program-wide table's locked operations below hold the handle-memory lock.
class HandleTable {
public:
    static constexpr int kSlotsPerGroup = 256;
    static constexpr int kInitialGroups = 100;
    static constexpr int kGrowthGroups = 5;

    HandleTable() = default;
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;
    ~HandleTable() { freeAll(); }

    // Creates the table with kInitialGroups groups when it does not exist. 0, or kOutOfMemory.
    std::int32_t ensure();

    // Appends n groups of free slots (creating the table first when needed). 0, or kOutOfMemory
    // with the table left as it was.
    std::int32_t addGroups(int n);

    // The first free slot in table order (growing the table when all are taken), or null.
    Handle findFreeSlot();

    // A handle to a new block of `size` bytes, or null.
    Handle newBlock(std::int32_t size);

    // Gives the handle a new block of the new size holding the old contents up to the
    // smaller size, and frees the old one. On failure (false) the handle keeps its block.
    bool resizeBlock(Handle handle, std::int32_t size);

    // Frees the block and marks the slot free; nothing when the slot is already free or the
    // table no longer exists.
    void freeBlock(Handle handle);

    // Replaces *handle by a new handle holding a copy of its bytes. 0, or kOutOfMemory with
    // *handle unchanged.
    std::int32_t duplicateBlock(Handle* handle);

    // Frees every block still held and the table itself; the table then no longer exists.
    void freeAll();

    bool exists() const { return m_exists; }
    int groupCount() const { return static_cast<int>(m_groups.size()); }

    // The slot `index` of group `group` (test and diagnostics use).
    Handle slotAt(int group, int index) const { return &m_groups[group][index]; }

private:
    // The table-order index of a slot of this table, or -1.
    std::int64_t indexOf(Handle handle) const;
    Handle slotAtIndex(std::int64_t index) const;

    std::vector<std::unique_ptr<HandleSlot[]>> m_groups;
    bool m_exists = false;
    // Every slot before this table-order index is taken, so the scan for the first free
    // slot starts here instead of at slot 0 (same result, without rescanning the front).
    std::int64_t m_firstCandidate = 0;
};

bool isFreeSlot(const HandleSlot& slot);

// The program-wide table (shared by all threads) and the handle-memory lock that guards it.
HandleTable& handleTable();
OwnerLock& handleMemoryLock();

// Program-wide operations. The plain ...Block forms take no lock and are for the main
// thread; newHandle, resizeHandle, disposeHandle and duplicateHandle hold the handle-memory
// lock and may be used from any thread.
Handle newHandleBlock(std::int32_t size);
Handle newHandle(std::int32_t size);
bool resizeHandleBlock(Handle handle, std::int32_t size);
bool resizeHandle(Handle handle, std::int32_t size);
std::int32_t getHandleSize(Handle handle);
void freeHandleBlock(Handle handle);
void disposeHandle(Handle handle); // a null handle is ignored
std::int32_t duplicateHandleBlock(Handle* handle);
std::int32_t duplicateHandle(Handle* handle); // a null handle raises framework failure 7

// Blocks never move on their own, so these do nothing; they exist for the callers'
// discipline.
inline void lockHandle(Handle)
{
}
inline void unlockHandle(Handle)
{
}

// Creates the program-wide table (start-up, and the first allocation).
void ensureHandleTable();

// Frees every block and the program-wide table (program end, after every holder is gone).
void freeAllHandles();

} // namespace pelrano
