#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/event_loop.h"

namespace pelrano {

// The address of one owner of the event loop (a connection, a listener): where its socket events,
// timer ticks, host look-up results and posted tasks are delivered. Deliveries are keyed by the
// endpoint's id, never by a socket number, so a number the system hands out again at once after a
// close never carries the old owner's events.
//
// Destroying the endpoint ends everything addressed to it: its queued tasks are dropped, its
// timers stop, its socket watches fall silent and its host look-ups are never delivered. That is
// safe from inside any of its own callbacks (the owner may delete itself from its close event);
// the loop touches nothing of the endpoint after such a callback returns.
//
// Thread: the loop thread only (construction, destruction and every call), which each call checks
// (EventLoop::isLoopThread): a call from another thread stops the program. Lifetime: must not
// outlive its loop. Neither copyable nor movable: its id is handed out.
class Endpoint {
public:
    explicit Endpoint(EventLoop& loop);
    ~Endpoint();
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    EndpointId id() const { return m_id; }
    EventLoop& loop() const { return m_loop; }

    // Same as loop().post(id(), task); other threads use that form with a copied id.
    void post(std::function<void()> task);

    // Starts (or restarts, replacing the callback) the timer `timerId` of this endpoint:
    // `onTick` runs every `period` on the monotonic clock. Ticks are coalesced: after a stall the
    // timer fires once, not once per missed period. A period below 1 ms raises CException EINVAL.
    void startTimer(std::uint32_t timerId, std::chrono::milliseconds period, std::function<void()> onTick);
    // Stops the timer `timerId`; nothing when it is not running. Safe inside its own tick.
    void stopTimer(std::uint32_t timerId);
    bool isTimerRunning(std::uint32_t timerId) const;

private:
    EventLoop& m_loop;
    EndpointId m_id;
};

} // namespace pelrano
