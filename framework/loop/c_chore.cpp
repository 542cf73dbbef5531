/*
 * Gives chores a class id, registered at the first request, and a default RunChore that does
 * nothing.
 */
#include "framework/loop/c_chore.h"

namespace pelrano {

ClassId CChore::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CChore* CChore::IsA(ClassId id)
{
    return id == classId() ? this : nullptr;
}

void CChore::RunChore(std::int32_t*)
{
}

} // namespace pelrano
