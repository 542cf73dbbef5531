/*
 * Hands out class ids from one atomic counter that starts at 1, so the first is 2.
 */
#include "core/errors/class_id.h"

#include <atomic>

namespace pelrano {

namespace {
std::atomic<ClassId> g_lastClassId{kAppExceptionClassId};
}

ClassId registerClassId()
{
    return static_cast<ClassId>(g_lastClassId.fetch_add(1) + 1);
}

ClassId unusedClassId()
{
    static const ClassId id = registerClassId();
    return id;
}

} // namespace pelrano
