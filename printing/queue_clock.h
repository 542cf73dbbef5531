#pragma once

#include <cstdint>

namespace pelrano {

// The clocks the print queue reads: the interval clock for job times and the temporary-file
// delay, and absolute time (seconds since 2001-01-01) for the ages of queued documents and
// print invitations. The program uses the system's (systemQueueClock); tests hand the printer
// manager a clock they step, so a time limit is proven without waiting for it.
//
// Thread: read on the main thread.
class QueueClock {
public:
    QueueClock() = default;
    QueueClock(const QueueClock&) = delete;
    QueueClock& operator=(const QueueClock&) = delete;
    virtual ~QueueClock() = default;

    // Milliseconds of the interval clock (core's nowMillis).
    virtual std::int64_t nowMillis() const = 0;
    // Absolute time now (core's nowAbsoluteTime).
    virtual double nowAbsoluteTime() const = 0;
};

// The system's clocks. Lives as long as the program.
QueueClock& systemQueueClock();

} // namespace pelrano
