#pragma once

#include <cstdint>

#include "framework/memory/c_collaborator.h"

namespace pelrano {

// A framework object holding a number of items.
class CCollection : public CCollaborator {
public:
    CCollection() = default;
    CCollection(const CCollection& other) : CCollaborator(other), m_numItems(other.m_numItems) {}

    CCollection* IsA(ClassId id) override;
    // A new CCollection with the same count.
    std::unique_ptr<CCollaborator> Copy() const override;

    virtual std::int32_t GetNumItems() const { return m_numItems; }
    virtual bool IsEmpty() const { return m_numItems == 0; }

    static ClassId classId();

protected:
    std::int32_t m_numItems = 0;
};

} // namespace pelrano
