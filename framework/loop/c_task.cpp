/*
 * Registers the task class id at its first request and answers IsA by comparing with it.
 */
#include "framework/loop/c_task.h"

namespace pelrano {

ClassId CTask::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CTask* CTask::IsA(ClassId id)
{
    return id == classId() ? this : nullptr;
}

} // namespace pelrano
