#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace pelrano {

class EventLoop;

// Brings SIGTERM and SIGINT (and any further signals asked for) to the event loop. The signal
// handler only writes the signal's
// number into a non-blocking pipe; the loop reads it and, on the loop thread inside its guard,
// calls the handler given, or without one asks the loop to quit (so run returns and the
// program shuts down cleanly). Further signals are handed to the handler only.
//
// One per process at a time (the signal handler is process-wide): a second raises CException
// EBUSY. Destroying it restores the dispositions it replaced.
//
// Thread: the loop thread. Lifetime: not beyond its loop.
class SignalPipe {
public:
    using Handler = std::function<void(int signalNumber)>;

    explicit SignalPipe(EventLoop& loop, Handler handler = {}, std::vector<int> furtherSignals = {});
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace pelrano
