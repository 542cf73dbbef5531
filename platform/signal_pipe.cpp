#include "platform/signal_pipe.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>

#include "core/bytes/unique_fd.h"
#include "core/errors/c_exception.h"
#include "platform/event_loop.h"
#include "platform/loop_core.h"

namespace pelrano {

namespace {

// The stop requests: a script's or a log-out's SIGTERM, a terminal's Ctrl-C and the closing of the
// terminal that started the program (SIGHUP).
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

bool isStopSignal(int signalNumber)
{
    return std::find(std::begin(kSignals), std::end(kSignals), signalNumber) != std::end(kSignals);
}

// The write end of the one pipe; -1 while no SignalPipe exists.
std::atomic<int> g_writeFd{-1};

// Stop requests seen so far, and the line each one after the first writes to standard error.
std::atomic<int> g_stopRequests{0};
char g_stillStopping[SignalPipe::kMostStillStoppingBytes + 1];
std::atomic<std::size_t> g_stillStoppingBytes{0};

extern "C" void writeSignalToPipe(int signalNumber)
{
    const int savedErrno = errno;
    if (isStopSignal(signalNumber) && g_stopRequests.fetch_add(1) > 0) {
        const std::size_t bytes = g_stillStoppingBytes.load();
        if (bytes > 0) {
            [[maybe_unused]] const ssize_t told =
                ::write(STDERR_FILENO, g_stillStopping, bytes); // best effort
        }
    }
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1); // a full pipe already holds a wake-up
    }
    errno = savedErrno;
}

} // namespace

struct SignalPipe::State {
    State(EventLoop& loop, Handler handler) : core(loop.core()), loop(loop), handler(std::move(handler)) {}

    LoopCore& core;
    EventLoop& loop;
    Handler handler;
    UniqueFd readFd;
    UniqueFd writeFd;
    std::unique_ptr<QSocketNotifier> notifier;
    // The signals taken and the dispositions they replaced.
    std::vector<int> signals;
    std::vector<struct sigaction> previous;
    bool keepStopSignals = false;

    void readSignals()
    {
        unsigned char buffer[64];
        ssize_t count;
        while ((count = ::read(readFd.get(), buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < count; ++i) {
                const int signalNumber = buffer[i];
                if (handler)
                    core.invoke([this, signalNumber] { handler(signalNumber); });
                else if (isStopSignal(signalNumber))
                    loop.quit();
            }
        }
    }
};

SignalPipe::SignalPipe(EventLoop& loop, Handler handler, std::vector<int> furtherSignals)
    : m_state(std::make_unique<State>(loop, std::move(handler)))
{
    m_state->signals.assign(std::begin(kSignals), std::end(kSignals));
    m_state->signals.insert(m_state->signals.end(), furtherSignals.begin(), furtherSignals.end());
    m_state->previous.resize(m_state->signals.size());
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        failIfError(errno);
    m_state->readFd.reset(fds[0]);
    m_state->writeFd.reset(fds[1]);
    int expected = -1;
    if (!g_writeFd.compare_exchange_strong(expected, fds[1]))
        throwFailure(EBUSY, -1);
    m_state->notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    QObject::connect(m_state->notifier.get(), &QSocketNotifier::activated, m_state->notifier.get(),
                     [state = m_state.get()] { state->core.guard([state] { state->readSignals(); }); });

    struct sigaction action {};
    action.sa_handler = writeSignalToPipe;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < m_state->signals.size(); ++i)
        sigaction(m_state->signals[i], &action, &m_state->previous[i]);
}

void SignalPipe::keepStopSignalsCaught()
{
    m_state->keepStopSignals = true;
}

void SignalPipe::setStillStoppingLine(std::string_view line)
{
    g_stillStoppingBytes.store(0);
    if (line.empty())
        return;
    std::size_t bytes = std::min(line.size(), kMostStillStoppingBytes);
    // A cut line ends before the character it would split.
    while (bytes > 0 && bytes < line.size() && (static_cast<unsigned char>(line[bytes]) & 0xC0) == 0x80)
        --bytes;
    std::copy_n(line.data(), bytes, g_stillStopping);
    g_stillStopping[bytes] = '\n';
    g_stillStoppingBytes.store(bytes + 1);
}

SignalPipe::~SignalPipe()
{
    for (std::size_t i = 0; i < m_state->signals.size(); ++i) {
        // The kept stop signals come first in the list.
        if (m_state->keepStopSignals && i < std::size(kSignals))
            continue;
        sigaction(m_state->signals[i], &m_state->previous[i], nullptr);
    }
    g_writeFd = -1;
    m_state->notifier.reset();
    if (m_state->keepStopSignals) {
        // The handler may have read the write end just before: both ends stay open to the
        // process's end (a full pipe refuses the handler's byte, which is then dropped).
        static_cast<void>(m_state->readFd.release());
        static_cast<void>(m_state->writeFd.release());
        return;
    }
    m_state->readFd.reset();
    m_state->writeFd.reset();
}

} // namespace pelrano
