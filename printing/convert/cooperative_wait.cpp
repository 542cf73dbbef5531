#include "printing/convert/cooperative_wait.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "core/text/app_exception.h"
#include "framework/windows/c_application.h"

namespace pelrano {

double SystemWait::now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SystemWait::step()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && app->thread() == QThread::currentThread()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const auto woken = [this] {
            std::lock_guard lock(m_mutex);
            return std::exchange(m_wakePending, false);
        };
        if (woken())
            return;
        // processEvents returns at once when nothing is pending: the loop sleeps until the next
        // event, the end of the work (wake) or a short pause, so the wait neither spins nor
        // oversleeps an answer.
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(std::chrono::milliseconds(10));
        while (pause.isActive() && !woken())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return;
    }
    // Several threads may wait at once (the printers of a survey are described side by side):
    // each one sees every wake, so none takes the wake meant for another and sleeps on past its
    // own answer. A wake counted for one wait ends a step of another wait early at worst.
    thread_local std::uint64_t seen = 0;
    std::unique_lock lock(m_mutex);
    m_woken.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_wakes != seen; });
    seen = m_wakes;
}

void SystemWait::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_wakePending = true;
        ++m_wakes;
    }
    m_woken.notify_all();
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
        dispatcher->wakeUp();
}

void CooperativeWait::waitSince(double since, double seconds)
{
    while (now() - since < seconds && !applicationStopped())
        step();
}

CommandResult runCommandWhileWaiting(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                                     CooperativeWait& wait, CommandOptions options,
                                     const std::function<void()>& look,
                                     std::chrono::milliseconds lookInterval)
{
    std::atomic<bool> stop{false};
    options.stop = &stop;
    std::future<CommandResult> running = std::async(
        std::launch::async, [&argv, timeout, &options] { return runCommand(argv, timeout, options); });
    // A short wait per step keeps a wait that does not sleep itself (a test's) from spinning.
    auto nextLook = std::chrono::steady_clock::now() + lookInterval;
    while (running.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        if (!stop && applicationStopped()) {
            stop = true;
            continue;
        }
        if (look && std::chrono::steady_clock::now() >= nextLook) {
            look();
            nextLook = std::chrono::steady_clock::now() + lookInterval;
        }
        wait.serve();
    }
    CommandResult result = running.get();
    if (result.stopped)
        throwAppException(AppException(kErrAborted, UString("An outside program was stopped by the quit")));
    return result;
}

} // namespace pelrano
