#pragma once

#include <cstdint>

namespace pelrano {

// The framework's clock counts ticks of 1/60 s. It is read from the monotonic clock's
// milliseconds (since boot) taken as a 32-bit count, the width of an event record's time
// (event_record.h), so every tick in the program comes from one count: it climbs to
// (2^32 - 1) / 1000 and starts again at 0 every 71,582,789 ms (about 19.9 hours). Any thread.
std::uint32_t tickCount();

// The tick value at a given 32-bit millisecond count: (ms x 60 modulo 2^32) / 1000.
constexpr std::uint32_t ticksFromMilliseconds(std::uint32_t ms)
{
    return static_cast<std::uint32_t>(ms * 60u) / 1000u;
}

// The desktop's double-click interval in ticks (milliseconds x 60 / 1000). Needs the Qt
// application object; main thread.
std::uint32_t doubleClickTicks();

} // namespace pelrano
