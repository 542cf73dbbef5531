#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace pelrano {

class EventLoop;

// Brings the stop requests SIGTERM, SIGINT and SIGHUP (the terminal that started the program
// closed), and any further signals asked for, to the event loop. The signal handler only writes
// the signal's number into a non-blocking pipe; the loop reads it and, on the loop thread inside
// its guard, calls the handler given, or without one asks the loop to quit on a stop request (so
// run returns and the program shuts down cleanly). Further signals are handed to the handler
// only.
//
// One per process at a time (the signal handler is process-wide): a second raises CException
// EBUSY. Destroying it restores the dispositions it replaced, unless keepStopSignalsCaught was
// called.
//
// Thread: the loop thread. Lifetime: not beyond its loop.
class SignalPipe {
public:
    using Handler = std::function<void(int signalNumber)>;

    explicit SignalPipe(EventLoop& loop, Handler handler = {}, std::vector<int> furtherSignals = {});
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // The stop requests stay caught until the process ends: once this pipe is gone they change
    // nothing. A program whose stop takes a while after its loop (the clean-up, the last log
    // line) is not killed by a second stop request (a terminal's SIGINT and a script's SIGTERM
    // for one Ctrl-C). The destructor then leaves their handler in place and the pipe's two
    // descriptors open (so a signal that comes while it runs never writes into a descriptor the
    // program has reused); the further signals are restored as ever.
    void keepStopSignalsCaught();

    // The line (UTF-8, a line break added) that each stop request after the first writes to
    // standard error, so that a second Ctrl-C hears that the program is still stopping; empty:
    // none. At most kMostStillStoppingBytes are kept. Set it before the signals are released: the
    // signal handler reads it.
    static constexpr std::size_t kMostStillStoppingBytes = 400;
    static void setStillStoppingLine(std::string_view line);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace pelrano
