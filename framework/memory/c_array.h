#pragma once

#include <cstdint>

#include "framework/memory/c_collection.h"
#include "framework/memory/handle_memory.h"

namespace pelrano {

class CArrayIterator;

// Framework code for an index that names no item (index 0, or past the last item).
inline constexpr std::int32_t kBadIndex = -50;

// Fixed-size items of any size in one memory handle, counted from 1 (index 0 names
// nothing). The block holds `slots` + 1 items: the slot after the last item is the spare
// used by moves and swaps. Capacity grows and shrinks a block of `blockSize` items at a
// time.
//
// Every change is broadcast to the dependents and then to the attached iterators:
// 'ARR0' inserted / 'ARR1' deleted (info: the index), 'ARR2' moved (info: {from, to}; not to
// iterators), 'ARR3' being destroyed (null info), 'ARR4' replaced (info: the index; not to
// iterators). Iterators attached to the array stay valid across insertions and deletions.
//
// Indices: insertion accepts 1..count + 1 and appends beyond that; every other operation
// that names an item raises kBadIndex for an index outside 1..count and changes nothing.
//
// While locked (Lock(true), taken by the iterating operations of pointer arrays) the array
// refuses insertions, deletions and moves: they change nothing and broadcast nothing.
//
// Allocation failures raise a framework failure carrying the system error (ENOMEM) and
// leave the array as it was. Main thread only (a worker-shared array needs its owner's
// lock).
class CArray : public CCollection {
public:
    using CompareFunction = int (*)(const void* key, const void* item);

    // Allocates room for the spare item when elementSize is not 0; raises kOutOfMemory when it
    // cannot.
    CArray(std::int32_t elementSize, std::int16_t blockSize);
    // Copies the items into a new handle (raises kOutOfMemory when it cannot); unlocked, no
    // iterators, no relations.
    CArray(const CArray& other);
    // Broadcasts 'ARR3', detaches every iterator still attached and frees the storage.
    ~CArray() override;

    CArray* IsA(ClassId id) override;
    std::unique_ptr<CCollaborator> Copy() const override;

    virtual void SetBlockSize(std::int16_t blockSize);
    // Makes room at the index (clamped to count + 1), copies the item in, 'ARR0'.
    virtual void InsertAtIndex(const void* item, std::int32_t index);
    // InsertAtIndex at GetNumItems() + 1.
    virtual void Add(const void* item);
    // Removes the item, gives back a block once more than a block stands free, 'ARR1'.
    virtual void DeleteItem(std::int32_t index);
    // Deletes from the last item to the first, each with its 'ARR1'.
    virtual void DeleteAll();
    // Moves one item; the items between shift by one; 'ARR2' {from, to}. Same index: nothing.
    virtual void MoveItemToIndex(std::int32_t from, std::int32_t to);
    // Copies the item in, 'ARR4'.
    virtual void SetItem(const void* item, std::int32_t index);
    virtual void GetItem(void* item, std::int32_t index) const;
    virtual void SetItemAt(const void* item, std::int32_t index);
    virtual void GetItemAt(void* item, std::int32_t index) const;
    // Exchanges two items; 'ARR4' for a, then for b.
    virtual void Swap(std::int32_t a, std::int32_t b);
    // The index of the first item for which compare(key, item) is 0, or -1.
    virtual std::int32_t Search(const void* key, CompareFunction compare) const;
    // Sets the locked flag; returns the previous state.
    virtual bool Lock(bool locked);
    // Capacity n items; the count is cut to n when above it.
    virtual void Resize(std::int32_t slots);
    virtual void GrowByBlock();

    // Raw copies without broadcast.
    virtual void CopyToItem(const void* item, std::int32_t index);
    virtual void CopyFromItem(void* item, std::int32_t index) const;
    virtual void SaveToTemp(std::int32_t index);
    virtual void RestoreFromTemp(std::int32_t index);
    virtual std::int64_t ItemOffset(std::int32_t index) const;
    // Grows when full, clamps *index to count + 1 or shifts the tail up, count + 1. Does
    // nothing (and answers false) while locked.
    virtual bool MakeRoomAt(std::int32_t* index);

    std::int16_t blockSize() const { return m_blockSize; }
    std::int32_t slotCount() const { return m_slots; }
    std::int32_t elementSize() const { return m_elementSize; }
    bool isLocked() const { return m_locked; }
    Handle storage() const { return m_storage; }

    static ClassId classId();

protected:
    // Dependents first, then (when asked) the iterator chain.
    void broadcast(NotificationCode code, void* info, bool toIterators);
    // Raises kBadIndex unless 1 <= index <= count of stored items.
    void checkIndex(std::int32_t index) const;
    std::byte* itemAddress(std::int32_t index) const;
    // Moves `count` items starting at `from` by `delta` slots (one overlapping move).
    void shiftItems(std::int32_t from, std::int32_t count, std::int32_t delta);

private:
    friend class CArrayIterator;

    std::int16_t m_blockSize;
    std::int32_t m_slots = 0;
    Handle m_storage = nullptr;
    std::int32_t m_elementSize;
    bool m_locked = false;
    CArrayIterator* m_iterators = nullptr;
};

// A cursor over a CArray that stays valid while items are inserted or deleted under it,
// and outlives its array (Next then answers false). Answers only to CCollaborator's id.
class CArrayIterator : public CCollaborator {
public:
    // Links itself at the head of the array's chain, then Reset(start).
    CArrayIterator(CArray* array, std::int32_t start = 0);
    CArrayIterator(const CArrayIterator&) = delete;
    CArrayIterator& operator=(const CArrayIterator&) = delete;
    ~CArrayIterator() override;

    // -1: after the last item; anything else is taken as the index last returned.
    void Reset(std::int32_t position);
    // Copies the next item out and answers true; false at the end or once the array is gone.
    bool Next(void* item);
    // Keeps the cursor on its item across 'ARR0' and 'ARR1', detaches on 'ARR3', and passes
    // the notice on to the next iterator of the chain.
    void ArrayChanged(NotificationCode code, void* info);

    CArray* array() const { return m_array; }
    std::int32_t current() const { return m_current; }

private:
    void unlink();

    CArray* m_array;
    std::int32_t m_current = 0;
    CArrayIterator* m_next = nullptr;
};

} // namespace pelrano
