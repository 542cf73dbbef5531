#pragma once

#include "framework/memory/c_void_ptr_array.h"

namespace pelrano {

// An array of pointers to T (a class with a virtual destructor). The plain destructor never
// deletes the items; DisposeAll and Dispose do. Each instance has a class id of its own.
template <typename T> class CPtrArray : public CVoidPtrArray {
public:
    explicit CPtrArray(std::int16_t blockSize) : CVoidPtrArray(blockSize) {}
    CPtrArray(const CPtrArray& other) = default;

    CPtrArray* IsA(ClassId id) override
    {
        return id == classId() ? this : static_cast<CPtrArray*>(CVoidPtrArray::IsA(id));
    }
    // A CPtrArray holding the same pointers (not copies of the objects).
    std::unique_ptr<CCollaborator> Copy() const override { return std::make_unique<CPtrArray>(*this); }

    T* ItemAt(std::int32_t index) const { return static_cast<T*>(CVoidPtrArray::ItemAt(index)); }
    T* First() const { return ItemAt(1); }
    T* Last() const { return ItemAt(m_numItems); }

    using CVoidPtrArray::FindItem;
    using CVoidPtrArray::FindItemWithData;
    T* FindItem(bool (*test)(T* item))
    {
        return static_cast<T*>(CVoidPtrArray::FindItemWithData(
            [](void* item, void* data) { return (*static_cast<bool (**)(T*)>(data))(static_cast<T*>(item)); },
            &test));
    }
    T* FindItemWithData(bool (*test)(T* item, void* data), void* data)
    {
        struct Typed {
            bool (*test)(T*, void*);
            void* data;
        } typed{test, data};
        return static_cast<T*>(CVoidPtrArray::FindItemWithData(
            [](void* item, void* context) {
                auto* t = static_cast<Typed*>(context);
                return t->test(static_cast<T*>(item), t->data);
            },
            &typed));
    }

    // Deletes every item, index 1 upwards: the slot is cleared, the object deleted (null
    // slots skipped) and 'ARR1' with that index goes to the dependents (not the
    // iterators). Then the array is empty and keeps at most one block of capacity.
    void DisposeAll() override
    {
        const std::int32_t count = m_numItems;
        for (std::int32_t i = 1; i <= count && i <= m_numItems; ++i) {
            T* item = static_cast<T*>(items()[i - 1]);
            items()[i - 1] = nullptr;
            delete item;
            NotifyDependents(kArrayItemDeleted, &i);
        }
        m_numItems = 0;
        if (slotCount() > blockSize())
            Resize(blockSize());
    }

    // DisposeAll, then deletes the array itself: only for an array made with new that
    // nothing else owns.
    void Dispose() override
    {
        DisposeAll();
        delete this;
    }

    static ClassId classId()
    {
        static const ClassId id = registerClassId();
        return id;
    }
};

} // namespace pelrano
