#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "framework/loop/frame_clock.h"
#include "platform/event_loop.h"
#include "support/patience.h"

namespace pelrano::test {

// A framework clock on the real time whose loop steps end by an event, not by the loop's own
// deadline: a step allowed to wait at all waits up to `patience` (minutes), so that a wake-up
// that never comes shows as a wait that ran out, however slow the machine. It records how each
// waiting step ended. Installed for its lifetime; main thread.
class EventWaitClock : public FrameClock {
public:
    explicit EventWaitClock(std::chrono::milliseconds patience = kPatience) : m_patience(patience)
    {
        setFrameClock(this);
    }
    ~EventWaitClock() override { setFrameClock(nullptr); }
    EventWaitClock(const EventWaitClock&) = delete;
    EventWaitClock& operator=(const EventWaitClock&) = delete;

    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    bool step(EventLoop& loop, std::chrono::milliseconds timeout) override
    {
        if (timeout <= std::chrono::milliseconds{0})
            return loop.processStep(timeout);
        const bool dispatched = loop.processStep(std::max(timeout, m_patience));
        waits.push_back(dispatched);
        return dispatched;
    }

    // For each step that waited, in order: true when an event ended it, false when it ran out.
    std::vector<bool> waits;

private:
    std::chrono::milliseconds m_patience;
};

} // namespace pelrano::test
