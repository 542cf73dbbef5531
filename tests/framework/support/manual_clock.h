#pragma once

#include <chrono>

#include "framework/loop/frame_clock.h"
#include "platform/event_loop.h"

namespace pelrano::test {

// A framework clock that stands still until the loop would wait: a step never waits in real
// time; when it dispatched nothing, the clock moves on by the whole time the step was allowed
// to wait, as if it had waited that long. Installed for its lifetime.
class ManualClock : public FrameClock {
public:
    ManualClock() { setFrameClock(this); }
    ~ManualClock() override { setFrameClock(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    TimePoint now() const override { return m_now; }
    bool step(EventLoop& loop, std::chrono::milliseconds timeout) override
    {
        if (loop.processStep(std::chrono::milliseconds{0}))
            return true;
        m_now += timeout;
        return false;
    }
    void advance(std::chrono::milliseconds by) { m_now += by; }

private:
    TimePoint m_now{std::chrono::steady_clock::now()}; // continues the real clock
};

} // namespace pelrano::test
