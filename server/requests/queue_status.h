#pragma once

#include <cstdint>

namespace pelrano {

// The state of a queued document, as its queue file stores it (the numbers are the file's and
// do not change). A file may hold any other number: it is kept as it came, shows no state text
// and never prints until it is queued again.
enum class QueueStatus : std::int32_t {
    queued = 1,
    held = 2,
    error = 3,
    printing = 4,
    manual = 5,
    authorising = 6,
};

} // namespace pelrano
