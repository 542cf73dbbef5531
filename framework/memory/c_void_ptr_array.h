#pragma once

#include "framework/memory/c_array.h"

namespace pelrano {

// An array of untyped pointers (pointer-sized items). Add, InsertAt and SetItem take the
// pointer value itself. The iterating operations (ForEach.., FindItem..) lock the array
// while they run, so a callback that removes or inserts items of this array leaves it
// unchanged; they read the count and storage afresh at every step and restore the previous
// lock state also when the callback raises. Never owns its items.
class CVoidPtrArray : public CArray {
public:
    using ItemFunction = void (*)(void* item);
    using ItemDataFunction = void (*)(void* item, void* data);
    using ItemTest = bool (*)(void* item);
    using ItemDataTest = bool (*)(void* item, void* data);

    explicit CVoidPtrArray(std::int16_t blockSize);
    CVoidPtrArray(const CVoidPtrArray& other) = default;

    CVoidPtrArray* IsA(ClassId id) override;
    std::unique_ptr<CCollaborator> Copy() const override;

    // `pointer` is the item itself.
    void Add(const void* pointer) override;
    void SetItem(const void* pointer, std::int32_t index) override;
    void InsertAt(const void* pointer, std::int32_t index);
    // Right after `other`; when `other` is absent, at index 2 (the end of an array of
    // fewer than two items).
    void InsertAfter(const void* pointer, const void* other);
    // Deletes the first occurrence; nothing when absent.
    void Remove(const void* pointer);
    // Moves the pointer to index 1 when present and not already there.
    void MoveToFront(const void* pointer);
    // Zero-based index of the first occurrence, -1 when absent.
    std::int32_t IndexOf(const void* pointer) const;
    // IndexOf + 1: the 1-based index, 0 when absent.
    std::int32_t Position(const void* pointer) const;
    // The pointer at a 1-based index; null outside 1..count.
    void* ItemAt(std::int32_t index) const;
    void* First() const { return ItemAt(1); }
    void* Last() const { return ItemAt(m_numItems); }

    void ForEach(ItemFunction function);
    void ForEachWithData(ItemDataFunction function, void* data);
    // The first item (last, for FindLastWithData) for which the test answers true, or null.
    void* FindItem(ItemTest test);
    void* FindItemWithData(ItemDataTest test, void* data);
    void* FindLastWithData(ItemDataTest test, void* data);

    // Ending the items' lives: nothing at this level (see CPtrArray).
    virtual void Dispose() {}
    virtual void DisposeAll() {}

    // The storage read as an array of pointers (index 0 is item 1); stale after a resize.
    void** items() const;

    static ClassId classId();

private:
    // Calls visit(item) for items first to last (or last to first) under the lock until it
    // answers true; returns that item or null.
    template <typename Visit> void* walkLocked(bool backwards, Visit visit);
};

} // namespace pelrano
