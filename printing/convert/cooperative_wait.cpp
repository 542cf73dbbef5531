#include "printing/convert/cooperative_wait.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <QCoreApplication>
#include <QThread>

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
        // processEvents returns at once when nothing is pending: a short pause keeps the wait
        // from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void CooperativeWait::waitSince(double since, double seconds)
{
    while (now() - since < seconds && !applicationStopped())
        step();
}

CommandResult runCommandWhileWaiting(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                                     CooperativeWait& wait)
{
    std::atomic<bool> stop{false};
    CommandOptions options;
    options.stop = &stop;
    std::future<CommandResult> running = std::async(
        std::launch::async, [&argv, timeout, &options] { return runCommand(argv, timeout, options); });
    // A short wait per step keeps a wait that does not sleep itself (a test's) from spinning.
    while (running.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        if (!stop && applicationStopped())
            stop = true;
        else
            wait.serve();
    }
    CommandResult result = running.get();
    if (result.stopped)
        throwAppException(AppException(kErrAborted, UString("An outside program was stopped by the quit")));
    return result;
}

} // namespace pelrano
