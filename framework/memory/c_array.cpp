/*
 * Keeps items of one fixed size back to back in a resizable memory handle, at positions counted
 * from 1. Insertion and deletion shift the tail and resize the storage a block at a time; the
 * storage holds one item more than m_slots, which moves and swaps use as scratch space. The
 * editing methods end by calling broadcast, which tells the dependents and, when positions shift,
 * the chain of iterators, so that a walk in progress keeps its place. The lock stops insertion,
 * deletion and moves, but not replacing or swapping.
 */
#include "framework/memory/c_array.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/errors/c_exception.h"

namespace pelrano {

ClassId CArray::classId()
{
    // The static registers the class once, at the first call.
    static const ClassId id = registerClassId();
    return id;
}

CArray::CArray(std::int32_t elementSize, std::int16_t blockSize)
    : m_blockSize(blockSize), m_elementSize(elementSize)
{
    if (elementSize != 0) {
        // Room for the scratch item alone, the same size Resize gives for 0 slots.
        m_storage = newHandle(elementSize);
        failIfNull(m_storage);
    }
}

CArray::CArray(const CArray& other)
    : CCollection(other), m_blockSize(other.m_blockSize), m_slots(other.m_slots), m_storage(other.m_storage),
      m_elementSize(other.m_elementSize)
{
    // So far only the handle pointer was copied, and both arrays name the same storage. The
    // duplicate gives this one its own; on failure the pointer is cleared so that it no longer
    // names the other array's items.
    if (m_storage != nullptr) {
        const std::int32_t result = duplicateHandle(&m_storage);
        if (result != 0) {
            m_storage = nullptr;
            failIfError(result);
        }
    }
}

CArray::~CArray()
{
    // Sent before the storage goes. Iterators detach here, so one that outlives the array does not
    // reach back into it.
    broadcast(kArrayDestroyed, nullptr, true);
    disposeHandle(m_storage);
}

CArray* CArray::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CArray*>(CCollection::IsA(id));
}

std::unique_ptr<CCollaborator> CArray::Copy() const
{
    return std::make_unique<CArray>(*this);
}

// The info often points to a local variable of the caller, so a receiver must use it during the
// call and not keep the pointer. The first iterator passes the notice down the chain itself.
void CArray::broadcast(NotificationCode code, void* info, bool toIterators)
{
    NotifyDependents(code, info);
    if (toIterators && m_iterators != nullptr)
        m_iterators->ArrayChanged(code, info);
}

void CArray::checkIndex(std::int32_t index) const
{
    if (index < 1 || index > m_numItems)
        throwFailure(kBadIndex, -1);
}

std::byte* CArray::itemAddress(std::int32_t index) const
{
    return static_cast<std::byte*>(m_storage->block) + ItemOffset(index);
}

// Moves `count` items starting at `from` by `delta` places. The ranges usually overlap, hence
// memmove.
void CArray::shiftItems(std::int32_t from, std::int32_t count, std::int32_t delta)
{
    if (count > 0 && m_elementSize != 0) {
        std::memmove(itemAddress(from + delta), itemAddress(from),
                     static_cast<std::size_t>(count) * static_cast<std::size_t>(m_elementSize));
    }
}

void CArray::SetBlockSize(std::int16_t blockSize)
{
    m_blockSize = blockSize;
}

void CArray::InsertAtIndex(const void* item, std::int32_t index)
{
    if (index < 1)
        throwFailure(kBadIndex, -1);
    // A locked array keeps its items: nothing is stored and nobody is told of an insertion
    // that did not happen.
    if (!MakeRoomAt(&index))
        return;
    // MakeRoomAt has already raised the count, which CopyToItem's index check needs, and has cut
    // an index past the end: inserting at 9 into 3 items stores, and announces, position 4.
    CopyToItem(item, index);
    broadcast(kArrayItemInserted, &index, true);
}

void CArray::Add(const void* item)
{
    InsertAtIndex(item, GetNumItems() + 1);
}

void CArray::DeleteItem(std::int32_t index)
{
    if (m_locked)
        return;
    checkIndex(index);
    --m_numItems;
    // The count is already lowered. Deleting item 2 of 5 leaves a count of 4 and moves 4 - 2 + 1 =
    // 3 items, the old 3 to 5, down one place.
    if (index <= m_numItems)
        shiftItems(index + 1, m_numItems - index + 1, -1);
    // Shrinks only when more than a whole block is spare, so alternate adds and deletes at a
    // block's edge do not resize each time. With blocks of 10 and 20 slots, falling to 10 items
    // keeps all 20; falling to 9 gives one block back.
    if (m_slots > m_numItems + m_blockSize)
        Resize(m_slots - m_blockSize);
    broadcast(kArrayItemDeleted, &index, true);
}

void CArray::DeleteAll()
{
    // A locked array refuses every deletion, so stop rather than loop.
    while (!IsEmpty() && !m_locked)
        DeleteItem(m_numItems);
}

void CArray::MoveItemToIndex(std::int32_t from, std::int32_t to)
{
    if (from == to || m_locked)
        return;
    checkIndex(from);
    checkIndex(to);
    // The moved item waits in the scratch place while those between close up. Moving 2 to 4 shifts
    // items 3 and 4 down to 2 and 3, then writes the saved item at 4.
    SaveToTemp(from);
    if (from < to)
        shiftItems(from + 1, to - from, -1);
    else
        shiftItems(to, from - to, 1);
    RestoreFromTemp(to);
    std::int32_t move[2] = {from, to};
    // Iterators are not told: the item count is unchanged and they keep their numeric position.
    broadcast(kArrayItemMoved, move, false);
}

void CArray::SetItem(const void* item, std::int32_t index)
{
    CopyToItem(item, index);
    broadcast(kArrayItemReplaced, &index, false);
}

void CArray::GetItem(void* item, std::int32_t index) const
{
    CopyFromItem(item, index);
}

void CArray::SetItemAt(const void* item, std::int32_t index)
{
    SetItem(item, index);
}

void CArray::GetItemAt(void* item, std::int32_t index) const
{
    GetItem(item, index);
}

void CArray::Swap(std::int32_t a, std::int32_t b)
{
    checkIndex(a);
    checkIndex(b);
    SaveToTemp(a);
    // memmove also allows a equal to b, where source and target are the same bytes.
    std::memmove(itemAddress(a), itemAddress(b), static_cast<std::size_t>(m_elementSize));
    RestoreFromTemp(b);
    broadcast(kArrayItemReplaced, &a, false);
    broadcast(kArrayItemReplaced, &b, false);
}

// Linear search from the front, so among equal items the lowest position is returned. The key is
// always the first argument of `compare`, and 0 means a match.
std::int32_t CArray::Search(const void* key, CompareFunction compare) const
{
    for (std::int32_t i = 1; i <= m_numItems; ++i) {
        if (compare(key, itemAddress(i)) == 0)
            return i;
    }
    return -1;
}

// Returns the former state, so a caller can restore it afterwards and nested locking works.
bool CArray::Lock(bool locked)
{
    const bool previous = m_locked;
    m_locked = locked;
    return previous;
}

void CArray::Resize(std::int32_t slots)
{
    if (slots < 0)
        throwFailure(kBadIndex, -1);
    if (m_elementSize != 0) {
        // One extra item for the scratch place: 10 slots of 4 bytes take 44 bytes. Computed in 64
        // bits so that the limit check sees the true size.
        const std::int64_t bytes = (std::int64_t{slots} + 1) * m_elementSize;
        if (bytes > std::numeric_limits<std::int32_t>::max())
            failIfError(ENOMEM);
        if (!resizeHandle(m_storage, static_cast<std::int32_t>(bytes)))
            failIfAllocError();
    }
    m_slots = slots;
    // Cutting below the item count drops the last items, and no notice is sent.
    if (m_numItems > slots)
        m_numItems = slots;
}

void CArray::GrowByBlock()
{
    Resize(m_slots + m_blockSize);
}

void CArray::CopyToItem(const void* item, std::int32_t index)
{
    checkIndex(index);
    std::memcpy(itemAddress(index), item, static_cast<std::size_t>(m_elementSize));
}

void CArray::CopyFromItem(void* item, std::int32_t index) const
{
    checkIndex(index);
    std::memcpy(item, itemAddress(index), static_cast<std::size_t>(m_elementSize));
}

void CArray::SaveToTemp(std::int32_t index)
{
    // The scratch place lies just behind the last item and exists even when all slots are used.
    // The count must not change until RestoreFromTemp, which finds the place by the same sum.
    std::memcpy(itemAddress(m_numItems + 1), itemAddress(index), static_cast<std::size_t>(m_elementSize));
}

void CArray::RestoreFromTemp(std::int32_t index)
{
    std::memcpy(itemAddress(index), itemAddress(m_numItems + 1), static_cast<std::size_t>(m_elementSize));
}

std::int64_t CArray::ItemOffset(std::int32_t index) const
{
    return (std::int64_t{index} - 1) * m_elementSize;
}

// Opens a gap at *index and raises the count; the caller must then fill the gap. False means the
// array is locked and nothing changed.
bool CArray::MakeRoomAt(std::int32_t* index)
{
    if (m_locked)
        return false;
    if (m_numItems >= m_slots)
        GrowByBlock();
    if (*index > m_numItems)
        *index = m_numItems + 1;
    else
        shiftItems(*index, m_numItems - *index + 1, 1);
    ++m_numItems;
    return true;
}

CArrayIterator::CArrayIterator(CArray* array, std::int32_t start) : m_array(array)
{
    // Joins at the head of the array's chain, so the newest iterator hears of changes first.
    if (m_array != nullptr) {
        m_next = m_array->m_iterators;
        m_array->m_iterators = this;
    }
    Reset(start);
}

CArrayIterator::~CArrayIterator()
{
    unlink();
}

void CArrayIterator::unlink()
{
    if (m_array == nullptr)
        return;
    // Walking the links rather than the iterators lets the head and a middle entry be removed in
    // the same way.
    for (CArrayIterator** link = &m_array->m_iterators; *link != nullptr; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
    m_array = nullptr;
}

void CArrayIterator::Reset(std::int32_t position)
{
    // -1 stands for the end, from where Next finds nothing until items are added; 0 stands before
    // the first item.
    m_current = position == -1 && m_array != nullptr ? m_array->GetNumItems() : position;
}

bool CArrayIterator::Next(void* item)
{
    if (m_array == nullptr || m_current >= m_array->GetNumItems())
        return false;
    // m_current is the position last handed out, so it advances before the read.
    ++m_current;
    m_array->GetItem(item, m_current);
    return true;
}

void CArrayIterator::ArrayChanged(NotificationCode code, void* info)
{
    const std::int32_t index = info != nullptr ? *static_cast<const std::int32_t*>(info) : 0;
    if (code == kArrayItemInserted) {
        // Keeps the walk on the same item. After item 3 was returned, an insertion at 2 makes it
        // item 4; deleting item 3 instead sets the position to 2, and Next returns the old item 4.
        if (index <= m_current)
            ++m_current;
    } else if (code == kArrayItemDeleted) {
        if (index <= m_current)
            --m_current;
    } else if (code == kArrayDestroyed) {
        unlink();
        m_current = 0;
    }
    // unlink leaves m_next as it was, so the notice of destruction still reaches the rest of the
    // chain.
    if (m_next != nullptr)
        m_next->ArrayChanged(code, info);
}

} // namespace pelrano
