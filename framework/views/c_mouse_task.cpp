#include "framework/views/c_mouse_task.h"

namespace pelrano {

ClassId CMouseTask::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CMouseTask* CMouseTask::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CMouseTask*>(CTask::IsA(id));
}

void CMouseTask::BeginTracking(const Point&)
{
}

void CMouseTask::KeepTracking(const Point&, const Point&, const Point&)
{
}

void CMouseTask::EndTracking(const Point&, const Point&, const Point&)
{
}

} // namespace pelrano
