#pragma once

#include "framework/memory/c_ptr_array.h"

namespace pelrano {

// The providers or dependents of a collaborator (block size 3). Never owns its items.
class CCollaboratorList : public CPtrArray<CCollaborator> {
public:
    CCollaboratorList() : CPtrArray<CCollaborator>(3) {}

    CCollaboratorList* IsA(ClassId id) override;

    static ClassId classId();
};

} // namespace pelrano
