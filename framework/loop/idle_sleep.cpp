/*
 * Holds the idle sleep in a plain, unsynchronised variable, hence main thread only.
 */
#include "framework/loop/idle_sleep.h"

namespace pelrano {

namespace {
std::int32_t g_idleSleep = 0;
}

std::int32_t idleSleep()
{
    return g_idleSleep;
}

void setIdleSleep(std::int32_t ticks)
{
    g_idleSleep = ticks;
}

} // namespace pelrano
