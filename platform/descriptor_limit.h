#pragma once

#include <cstdint>

namespace pelrano {

// Raises this process's soft limit on open descriptors (RLIMIT_NOFILE) to its hard limit, so that
// a server holding a connection per app is bounded by what the administrator allows rather than
// by the conservative soft default (often 1024). The descriptors' numbers are not a concern: the
// event loop polls, and the one select() left (DNS-SD) guards its descriptor's number. Children
// inherit the raised limit.
//
// Answers the soft limit in force afterwards: the hard limit, the old soft limit when it could
// not be raised, or kUnlimitedDescriptors when there is no limit. Any thread; meant for start-up.
inline constexpr std::int64_t kUnlimitedDescriptors = INT64_MAX;
std::int64_t raiseDescriptorLimit();

} // namespace pelrano
