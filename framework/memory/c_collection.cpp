/*
 * Adds a stored item count to the collaborator base, with a class id that IsA tests before asking
 * the base.
 */
#include "framework/memory/c_collection.h"

namespace pelrano {

ClassId CCollection::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CCollection* CCollection::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CCollection*>(CCollaborator::IsA(id));
}

std::unique_ptr<CCollaborator> CCollection::Copy() const
{
    return std::make_unique<CCollection>(*this);
}

} // namespace pelrano
