/*
 * Hands out handles, which are addresses of slots kept in heap-allocated groups, and stores each
 * slot's data in fixed system memory. HandleTable does the work; the free functions after it apply
 * it to one program-wide table, some of them under one shared lock. A new block takes the first
 * free slot, with the table growing when none is left, and freeing gives the slot back for reuse.
 * Growth adds groups without moving the existing slots, so handles already given out stay valid.
 */
#include "framework/memory/handle_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>

#include "core/errors/c_exception.h"
#include "framework/memory/system_memory.h"

namespace pelrano {

namespace {

constexpr std::int32_t kNullHandleFailure = 7;

void markFree(HandleSlot& slot)
{
    slot.block = reinterpret_cast<void*>(kFreeSlotMarker);
    slot.size = 0;
}

} // namespace

bool isFreeSlot(const HandleSlot& slot)
{
    return reinterpret_cast<std::uintptr_t>(slot.block) == kFreeSlotMarker;
}

std::int32_t HandleTable::ensure()
{
    return m_exists ? 0 : addGroups(kInitialGroups);
}

// Builds the new groups aside and appends them only when the last one exists; on an early return
// `added` releases those already made.
std::int32_t HandleTable::addGroups(int n)
{
    std::vector<std::unique_ptr<HandleSlot[]>> added;
    try {
        // With room reserved in both vectors, the push_back calls below cannot throw half way
        // through.
        m_groups.reserve(m_groups.size() + static_cast<std::size_t>(n));
        added.reserve(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<HandleSlot[]> group(new (std::nothrow) HandleSlot[kSlotsPerGroup]);
        if (!group)
            return kOutOfMemory;
        for (int s = 0; s < kSlotsPerGroup; ++s)
            markFree(group[s]);
        added.push_back(std::move(group));
    }
    for (auto& group : added)
        m_groups.push_back(std::move(group));
    m_exists = true;
    return 0;
}

std::int64_t HandleTable::indexOf(Handle handle) const
{
    // The groups are separate arrays, and std::less, unlike the plain operator, orders pointers
    // into different arrays consistently.
    const std::less<const HandleSlot*> before;
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        const HandleSlot* first = m_groups[g].get();
        if (!before(handle, first) && before(handle, first + kSlotsPerGroup))
            return static_cast<std::int64_t>(g) * kSlotsPerGroup + (handle - first);
    }
    return -1;
}

// Index 600 is slot 88 of group 2, since 600 = 2 * 256 + 88. The caller keeps the index below
// groupCount() * kSlotsPerGroup.
Handle HandleTable::slotAtIndex(std::int64_t index) const
{
    return &m_groups[static_cast<std::size_t>(index / kSlotsPerGroup)][index % kSlotsPerGroup];
}

// Only looks: the slot stays marked free and m_firstCandidate stays put until newBlock fills the
// slot.
Handle HandleTable::findFreeSlot()
{
    if (ensure() != 0)
        return nullptr;
    const std::int64_t total = std::int64_t{groupCount()} * kSlotsPerGroup;
    for (std::int64_t i = m_firstCandidate; i < total; ++i) {
        if (Handle slot = slotAtIndex(i); isFreeSlot(*slot))
            return slot;
    }
    // Read before growing, because the old count is the number of the first added group: 100 when
    // the initial 100 groups are full.
    const int firstAdded = groupCount();
    if (addGroups(kGrowthGroups) != 0)
        return nullptr;
    return &m_groups[static_cast<std::size_t>(firstAdded)][0];
}

Handle HandleTable::newBlock(std::int32_t size)
{
    setLastMemoryError(0);
    Handle slot = findFreeSlot();
    if (slot == nullptr) {
        setLastMemoryError(ENOMEM);
        return nullptr;
    }
    // The slot is written only after this succeeds; on failure it still carries the free marker
    // and can be found again.
    void* block = allocateFixedBlock(size);
    if (block == nullptr) {
        setLastMemoryError(errno);
        return nullptr;
    }
    slot->block = block;
    slot->size = size;
    // Every slot up to this one is now taken, so the next scan starts right behind it.
    m_firstCandidate = indexOf(slot) + 1;
    return slot;
}

bool HandleTable::resizeBlock(Handle handle, std::int32_t size)
{
    setLastMemoryError(0);
    void* block = allocateFixedBlock(size);
    if (block == nullptr) {
        setLastMemoryError(errno);
        return false;
    }
    // Must come before the old block is freed. Going from 10 to 4 bytes copies 4; going from 4 to
    // 10 also copies 4 and leaves the other 6 unset.
    std::memcpy(block, handle->block, static_cast<std::size_t>(std::min(size, handle->size)));
    freeFixedBlock(handle->block);
    handle->block = block;
    handle->size = size;
    return true;
}

void HandleTable::freeBlock(Handle handle)
{
    // Once the table is gone every handle dangles: a late holder's free is ignored.
    if (!m_exists || isFreeSlot(*handle) || handle->block == nullptr)
        return;
    freeFixedBlock(handle->block);
    markFree(*handle);
    // A slot freed before the scan start pulls the start back; otherwise later scans would pass it
    // by.
    if (const std::int64_t index = indexOf(handle); index >= 0 && index < m_firstCandidate)
        m_firstCandidate = index;
}

std::int32_t HandleTable::duplicateBlock(Handle* handle)
{
    // The original block is not freed: its handle stays valid and still has to be freed by whoever
    // holds it.
    const Handle original = *handle;
    const Handle copy = newBlock(original->size);
    if (copy == nullptr)
        return kOutOfMemory;
    std::memcpy(copy->block, original->block, static_cast<std::size_t>(original->size));
    *handle = copy;
    return 0;
}

// m_exists has to stay true until the loop ends, because freeBlock does nothing once it is false.
void HandleTable::freeAll()
{
    for (auto& group : m_groups) {
        for (int s = 0; s < kSlotsPerGroup; ++s)
            freeBlock(&group[s]);
    }
    m_groups.clear();
    m_groups.shrink_to_fit();
    m_exists = false;
    m_firstCandidate = 0;
}

HandleTable& handleTable()
{
    static HandleTable table;
    return table;
}

OwnerLock& handleMemoryLock()
{
    static OwnerLock lock;
    return lock;
}

Handle newHandleBlock(std::int32_t size)
{
    return handleTable().newBlock(size);
}

Handle newHandle(std::int32_t size)
{
    const std::lock_guard guard(handleMemoryLock());
    return newHandleBlock(size);
}

bool resizeHandleBlock(Handle handle, std::int32_t size)
{
    return handleTable().resizeBlock(handle, size);
}

bool resizeHandle(Handle handle, std::int32_t size)
{
    const std::lock_guard guard(handleMemoryLock());
    return resizeHandleBlock(handle, size);
}

std::int32_t getHandleSize(Handle handle)
{
    return handle->size;
}

void freeHandleBlock(Handle handle)
{
    handleTable().freeBlock(handle);
}

void disposeHandle(Handle handle)
{
    if (handle == nullptr)
        return;
    const std::lock_guard guard(handleMemoryLock());
    freeHandleBlock(handle);
}

std::int32_t duplicateHandleBlock(Handle* handle)
{
    return handleTable().duplicateBlock(handle);
}

std::int32_t duplicateHandle(Handle* handle)
{
    if (handle == nullptr || *handle == nullptr)
        throwFailureCode(kNullHandleFailure);
    const std::lock_guard guard(handleMemoryLock());
    return duplicateHandleBlock(handle);
}

void ensureHandleTable()
{
    const std::lock_guard guard(handleMemoryLock());
    handleTable().ensure();
}

void freeAllHandles()
{
    const std::lock_guard guard(handleMemoryLock());
    handleTable().freeAll();
}

} // namespace pelrano
