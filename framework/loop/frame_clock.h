#pragma once

#include <chrono>

namespace pelrano {

class EventLoop;

// The clock the framework's timing reads: the idle timer's deadlines and timed pumping of the
// run loop. The real clock reads the monotonic clock and lets a loop step wait for its events;
// a test installs a clock of its own that waits no real time (tests/framework/support/
// manual_clock.h). Main thread.
class FrameClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~FrameClock() = default;
    virtual TimePoint now() const = 0;
    // One step of the loop that waits at most `timeout` for something to dispatch; answers
    // whether something was dispatched.
    virtual bool step(EventLoop& loop, std::chrono::milliseconds timeout) = 0;
};

// The clock in use: the real one unless a test installed another.
FrameClock& frameClock();
// Installs a clock (null: the real one again). The caller keeps it alive while installed.
void setFrameClock(FrameClock* clock);

} // namespace pelrano
