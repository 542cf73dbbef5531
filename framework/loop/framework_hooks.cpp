/*
 * Keeps the service flag in an atomic; relaxed order suffices because the flag publishes no other
 * data.
 */
#include "framework/loop/framework_hooks.h"

#include <atomic>

namespace pelrano {

namespace {

std::atomic<bool> g_serviceMode{false};

} // namespace

bool isServiceMode()
{
    return g_serviceMode.load(std::memory_order_relaxed);
}

void setServiceMode(bool serviceMode)
{
    g_serviceMode.store(serviceMode, std::memory_order_relaxed);
}

} // namespace pelrano
