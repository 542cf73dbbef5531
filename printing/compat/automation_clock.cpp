#include "printing/compat/automation_clock.h"

#include <chrono>

namespace pelrano {

std::int64_t RealAutomationClock::nowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool RealAutomationClock::sleepMillis(std::int64_t millis)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(millis), [this] { return m_stopped; });
    return !m_stopped;
}

void RealAutomationClock::stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
}

} // namespace pelrano
