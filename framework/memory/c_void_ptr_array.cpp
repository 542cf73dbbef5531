/*
 * Stores bare pointers as CArray items: the address of the pointer is handed down, so the array
 * copies the pointer and not the object behind it. Searches by pointer compare addresses alone and
 * yield a position from 1, with 0 for absent. The ForEach and Find methods share walkLocked, which
 * keeps the array locked while their callbacks run.
 */
#include "framework/memory/c_void_ptr_array.h"

namespace pelrano {

ClassId CVoidPtrArray::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CVoidPtrArray::CVoidPtrArray(std::int16_t blockSize) : CArray(sizeof(void*), blockSize)
{
}

CVoidPtrArray* CVoidPtrArray::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CVoidPtrArray*>(CArray::IsA(id));
}

std::unique_ptr<CCollaborator> CVoidPtrArray::Copy() const
{
    return std::make_unique<CVoidPtrArray>(*this);
}

void** CVoidPtrArray::items() const
{
    return static_cast<void**>(storage()->block);
}

void CVoidPtrArray::Add(const void* pointer)
{
    CArray::Add(&pointer);
}

void CVoidPtrArray::SetItem(const void* pointer, std::int32_t index)
{
    CArray::SetItem(&pointer, index);
}

void CVoidPtrArray::InsertAt(const void* pointer, std::int32_t index)
{
    InsertAtIndex(&pointer, index);
}

void CVoidPtrArray::InsertAfter(const void* pointer, const void* other)
{
    const std::int32_t position = Position(other);
    // An absent other puts the pointer second, behind the first item; in an empty array the index
    // is clamped, so it becomes item 1.
    InsertAt(pointer, position == 0 ? 2 : position + 1);
}

void CVoidPtrArray::Remove(const void* pointer)
{
    const std::int32_t position = Position(pointer);
    // An absent pointer is ignored here, since DeleteItem(0) would raise kBadIndex.
    if (position > 0)
        DeleteItem(position);
}

void CVoidPtrArray::MoveToFront(const void* pointer)
{
    const std::int32_t position = Position(pointer);
    // Skips both an absent pointer (0) and one already in front (1).
    if (position > 1)
        MoveItemToIndex(position, 1);
}

std::int32_t CVoidPtrArray::IndexOf(const void* pointer) const
{
    void** slots = items();
    for (std::int32_t i = 0; i < m_numItems; ++i) {
        if (slots[i] == pointer)
            return i;
    }
    return -1;
}

std::int32_t CVoidPtrArray::Position(const void* pointer) const
{
    // Turns the zero-based result into an array index; -1 becomes 0, which names no item.
    return IndexOf(pointer) + 1;
}

void* CVoidPtrArray::ItemAt(std::int32_t index) const
{
    // Answers null where GetItem would raise, so First and Last of an empty pointer array are
    // null.
    if (index < 1 || index > m_numItems)
        return nullptr;
    return items()[index - 1];
}

template <typename Visit> void* CVoidPtrArray::walkLocked(bool backwards, Visit visit)
{
    // The earlier state is kept so that a walk started inside a callback does not unlock the array
    // for the outer walk.
    const bool previous = Lock(true);
    void* found = nullptr;
    try {
        if (backwards) {
            // The walk stops on a non-null result, so a null slot that passes the test does not
            // end it. Storage is fetched anew at each step, so an item replaced by a callback is
            // seen when its turn comes.
            for (std::int32_t i = m_numItems; i >= 1 && found == nullptr; --i) {
                if (void* item = items()[i - 1]; visit(item))
                    found = item;
            }
        } else {
            for (std::int32_t i = 1; i <= m_numItems && found == nullptr; ++i) {
                if (void* item = items()[i - 1]; visit(item))
                    found = item;
            }
        }
    } catch (...) {
        // Without this, a failure raised by a callback would leave the array refusing insertions
        // and deletions.
        Lock(previous);
        throw;
    }
    Lock(previous);
    return found;
}

void CVoidPtrArray::ForEach(ItemFunction function)
{
    walkLocked(false, [function](void* item) {
        function(item);
        // Answering false leaves nothing found, so the walk reaches the last item.
        return false;
    });
}

void CVoidPtrArray::ForEachWithData(ItemDataFunction function, void* data)
{
    walkLocked(false, [function, data](void* item) {
        function(item, data);
        return false;
    });
}

void* CVoidPtrArray::FindItem(ItemTest test)
{
    return walkLocked(false, test);
}

void* CVoidPtrArray::FindItemWithData(ItemDataTest test, void* data)
{
    return walkLocked(false, [test, data](void* item) { return test(item, data); });
}

void* CVoidPtrArray::FindLastWithData(ItemDataTest test, void* data)
{
    // Walks from the end, so the match with the highest index wins.
    return walkLocked(true, [test, data](void* item) { return test(item, data); });
}

} // namespace pelrano
