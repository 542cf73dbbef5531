/*
 * Lifts the soft descriptor limit to the hard one and reports the result as a signed number; 0
 * means the limit could not be read.
 */
#include "platform/descriptor_limit.h"

#include <sys/resource.h>

namespace pelrano {

namespace {

std::int64_t descriptorsOf(rlim_t limit)
{
    // Compared before the cast, because a larger rlim_t would not fit the signed result.
    return limit == RLIM_INFINITY || limit > static_cast<rlim_t>(kUnlimitedDescriptors)
               ? kUnlimitedDescriptors
               : static_cast<std::int64_t>(limit);
}

} // namespace

std::int64_t raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return descriptorsOf(raised.rlim_cur);
    }
    return descriptorsOf(limit.rlim_cur);
}

} // namespace pelrano
