#pragma once

#include <cstdint>

#include "printing/queue_clock.h"

namespace pelrano::test {

// A queue clock the test steps: both scales move only when the test says so, or, with
// `millisPerRead`, by that much at each read of the interval clock (a walk that takes its time).
class ManualQueueClock : public QueueClock {
public:
    std::int64_t nowMillis() const override
    {
        const std::int64_t now = millis;
        // Written only when asked for: a clock read by several threads is then never written.
        if (millisPerRead != 0)
            millis += millisPerRead;
        return now;
    }
    double nowAbsoluteTime() const override { return seconds; }
    void advanceMillis(std::int64_t ms)
    {
        millis += ms;
        seconds += static_cast<double>(ms) / 1000.0;
    }
    mutable std::int64_t millis = 5000000000;
    std::int64_t millisPerRead = 0;
    double seconds = 800000000.0;
};

} // namespace pelrano::test
