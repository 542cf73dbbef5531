#pragma once

#include "framework/memory/c_ptr_array.h"

namespace pelrano {

// An ordered list of framework objects (subviews of a view, windows of the desktop). Like
// CPtrArray it deletes its items only through DisposeAll and Dispose; who owns the items is
// said where a list is kept. Each instance has a class id of its own.
template <typename T> class CList : public CPtrArray<T> {
public:
    explicit CList(std::int16_t blockSize = 3) : CPtrArray<T>(blockSize) {}
    CList(const CList& other) = default;

    CList* IsA(ClassId id) override
    {
        return id == classId() ? this : static_cast<CList*>(CPtrArray<T>::IsA(id));
    }
    std::unique_ptr<CCollaborator> Copy() const override { return std::make_unique<CList>(*this); }

    static ClassId classId()
    {
        static const ClassId id = registerClassId();
        return id;
    }
};

} // namespace pelrano
