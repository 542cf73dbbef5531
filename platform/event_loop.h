#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/threads/owning_thread.h"

namespace pelrano {

class LoopCore;

// Names one endpoint of an EventLoop: the slot it occupies and that slot's generation. A slot
// is reused after its endpoint is destroyed, under a higher generation, so an id kept past its
// endpoint's life never reaches the endpoint that took the slot over. The default id (generation
// 0) names no endpoint.
struct EndpointId {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;

    bool valid() const { return generation != 0; }
    friend bool operator==(EndpointId, EndpointId) = default;
};

// The program's one event loop per thread: Qt's event dispatcher behind a small interface that
// carries no Qt type, so networking and framework code can run under a QCoreApplication in tests.
//
// What it delivers, always on the loop thread and always inside a guard:
//   - tasks posted from any thread (post), each to an endpoint or to the loop itself;
//   - for each Endpoint (endpoint.h): its timers, its socket events (SocketWatch, socket_watch.h)
//     and its host look-up results (HostLookup, host_lookup.h);
//   - SIGTERM and SIGINT, through a SignalPipe (signal_pipe.h).
//
// Failures: no exception ever crosses Qt's dispatch. Every callback runs inside a guard that
// catches whatever it throws (CException and AppException from core, std::exception, anything)
// and keeps it; processStep re-raises the kept failures after its step, oldest first, one per
// call.
//
// Thread: the loop belongs to the thread that constructs it, which must have a Qt event
// dispatcher (the thread of a QCoreApplication, or a QThread). Only post and quit may be called
// from other threads. Lifetime: every Endpoint, SocketWatch, HostLookup and SignalPipe of the
// loop must be destroyed before it.
class EventLoop {
public:
    // processStep's time-out meaning "wait until something comes".
    static constexpr std::chrono::milliseconds kWaitForever{-1};

    // Ignores SIGPIPE for the process (peers that vanish must surface as send errors). Raises
    // CException ENOSYS on a thread without Qt's event dispatcher.
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Any thread: queues `task` for `endpoint` and wakes the loop. Tasks run in the order they
    // were posted (so each thread's tasks keep their order). A task whose endpoint is destroyed
    // before it runs is dropped, never run, and the task object is destroyed on the loop thread.
    void post(EndpointId endpoint, std::function<void()> task);
    // Any thread: queues a task for the loop itself, not tied to any endpoint.
    void post(std::function<void()> task);

    // A function that posts a task for the loop itself, as post does, from any thread, and that
    // may outlive the loop: once the loop is gone it drops what it is given. For code that hands
    // work to the loop's thread without knowing the loop's lifetime (worker threads waking it).
    using Poster = std::function<void(std::function<void()> task)>;
    Poster poster() const;

    // Loop thread: one step. Waits until something comes or `timeout` passes (0: does not wait;
    // kWaitForever: no limit), dispatches what came, then re-raises the oldest failure kept from
    // a callback (std::rethrow_exception, so the original type arrives). Answers whether anything
    // was dispatched or the wait ended before the time-out. May be called from inside a callback
    // (a nested loop).
    bool processStep(std::chrono::milliseconds timeout);

    // Loop thread: steps until quit is asked. A failure kept from a callback leaves run by its
    // exception; the quit request stays, so a quit asked before run ends the next run at once.
    void run();

    // Any thread: asks run to return after the current step, and wakes the loop.
    void quit();

    // Loop thread: whether `endpoint` names a live endpoint of this loop.
    bool isAlive(EndpointId endpoint) const;
    // Any thread: whether the calling thread is the loop's (the one that made it). The loop's
    // endpoints, watches and look-ups check each call with it.
    bool isLoopThread() const { return m_thread.isCurrent(); }

    // Any thread: host look-ups whose thread has not yet posted its result (delivered, or
    // dropped when cancelled, by the steps after). A task posted once this is 0 runs after those
    // results.
    std::int32_t lookupsRunning() const;

private:
    friend class Endpoint;
    friend class SocketWatch;
    friend class HostLookup;
    friend class SignalPipe;

    LoopCore& core() const { return *m_core; }

    std::unique_ptr<LoopCore> m_core;
    OwningThread m_thread;
};

} // namespace pelrano
