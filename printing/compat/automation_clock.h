#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pelrano {

// The time of the dialog automation: its time limits read `nowMillis`, its pauses go through
// `sleepMillis`. A pause can be cut short by `stop`: from then on every pause returns false at
// once, and the automation gives up. Tests hand in a clock whose pauses step a fake time.
//
// Thread: the automation's thread pauses; any thread may stop.
class AutomationClock {
public:
    AutomationClock() = default;
    AutomationClock(const AutomationClock&) = delete;
    AutomationClock& operator=(const AutomationClock&) = delete;
    virtual ~AutomationClock() = default;

    // Milliseconds of a monotonic clock.
    virtual std::int64_t nowMillis() = 0;
    // Waits that long; false (at once, or as soon as stopped) once the clock was stopped.
    virtual bool sleepMillis(std::int64_t millis) = 0;
    virtual void stop() = 0;
};

// The real clock: the monotonic clock, pauses in real time.
class RealAutomationClock : public AutomationClock {
public:
    std::int64_t nowMillis() override;
    bool sleepMillis(std::int64_t millis) override;
    void stop() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
};

} // namespace pelrano
