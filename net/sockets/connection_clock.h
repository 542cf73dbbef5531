#pragma once

#include <cstdint>

namespace pelrano {

// The clock of the connections' activity times, time-outs and transfer time limits. The program
// uses the monotonic clock (systemConnectionClock); tests hand a connection a clock they step,
// so a time-out is proven without waiting for it.
//
// Thread: read on the connections' loop thread.
class ConnectionClock {
public:
    ConnectionClock() = default;
    ConnectionClock(const ConnectionClock&) = delete;
    ConnectionClock& operator=(const ConnectionClock&) = delete;
    virtual ~ConnectionClock() = default;

    // Milliseconds on a scale that never goes back.
    virtual std::int64_t nowMillis() const = 0;
    // The same instant in seconds.
    double nowSeconds() const { return static_cast<double>(nowMillis()) / 1000.0; }
};

// The program's clock: core's interval clock (monotonic). Lives as long as the program.
ConnectionClock& systemConnectionClock();

} // namespace pelrano
