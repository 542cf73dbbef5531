/*
 * Turns the monotonic clock and Qt's double-click interval into ticks of 1/60 s, so the two can be
 * compared.
 */
#include "framework/loop/tick_clock.h"

#include <ctime>

#include <QGuiApplication>
#include <QStyleHints>

namespace pelrano {

std::uint32_t tickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return ticksFromMilliseconds(static_cast<std::uint32_t>(ms));
}

std::uint32_t doubleClickTicks()
{
    // A negative interval counts as 0; 400 ms gives 24 ticks.
    const int ms = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    return static_cast<std::uint32_t>(ms < 0 ? 0 : ms) * 60u / 1000u;
}

} // namespace pelrano
