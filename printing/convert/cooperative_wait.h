#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/system/run_command.h"

namespace pelrano {

// How a print job waits without stopping the program: a clock in seconds and one step of
// waiting. On the thread that runs the application's event loop a step serves the events that
// are pending (window messages, network traffic, idle tasks), elsewhere it sleeps 50 ms. Tests
// hand a clock of their own that steps without waiting.
class CooperativeWait {
public:
    virtual ~CooperativeWait() = default;
    // Seconds of a monotonic clock.
    virtual double now() = 0;
    // One step: serves pending events or sleeps a little.
    virtual void step() = 0;
    // The work waited for is done: the step under way (or the next one) ends early instead of
    // sleeping. Any thread; the wait must outlive the call.
    virtual void wake() {}
    // Serves pending events while something else does the work (an outside program runs), without
    // counting as time waited: a clock that moves only when waited on stays where it is.
    virtual void serve() { step(); }

    // Steps until `seconds` have passed since `since` (a reading of now()), or until the
    // application stops running (a quit: nobody waits for the pause any more). The time is
    // compared before each step, so a wait that is already over does nothing.
    void waitSince(double since, double seconds);
};

// The real clock and the Qt application's event loop (when one exists on the calling thread).
// A step on the loop's thread sleeps until an event comes, wake() is called or 10 ms have passed;
// elsewhere until a wake() the calling thread's steps have not seen yet, or 50 ms (threads that
// step at once each see every wake).
class SystemWait : public CooperativeWait {
public:
    double now() override;
    void step() override;
    void wake() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_wakePending = false;
    // Every wake() counts; a step off the loop's thread waits for a count it has not seen.
    std::uint64_t m_wakes = 0;
};

// Runs the program (runCommand) on a worker thread and has `wait` serve until it has ended, so a
// thread that runs the event loop keeps serving it meanwhile. When the application stops running
// meanwhile (the program quits), the program is killed at once and AppException -1 (kErrAborted)
// is raised: the print stopped, nothing failed. `options` as runCommand's, but for its stop flag,
// which is this function's own. `look`, when given, is called on the waiting thread about every
// `lookInterval` while the program runs (it may look at it through options.running).
[[nodiscard]] CommandResult runCommandWhileWaiting(const std::vector<std::string>& argv,
                                                   std::chrono::milliseconds timeout, CooperativeWait& wait,
                                                   CommandOptions options = {},
                                                   const std::function<void()>& look = {},
                                                   std::chrono::milliseconds lookInterval = {});

} // namespace pelrano
