#include "printing/compat/compat_dialog_thread.h"

#include <chrono>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include "core/text/app_hooks.h"
#include "framework/automation/qt_window_tree.h"
#include "printing/compat/automation_clock.h"
#include "printing/compat/print_dialog_automation.h"

namespace pelrano {

bool dialogThreadMain(WindowTree& tree, AutomationClock& clock, const CompatDialogJob& job)
{
    const bool confirmed = confirmPrintDialog(tree, clock, job.knownDialogs, job.printerName.c_str(),
                                              job.copies, job.firstPage, job.lastPage);
    if (!confirmed)
        logCoreLine("Error interacting with dialog");
    return confirmed;
}

CompatDialogThread::CompatDialogThread(std::unique_ptr<WindowTree> tree, ClockFactory clocks)
    : m_tree(tree != nullptr ? std::move(tree) : std::make_unique<QtWindowTree>()),
      m_clocks(std::move(clocks))
{
    if (!m_clocks)
        m_clocks = [] { return std::make_unique<RealAutomationClock>(); };
}

CompatDialogThread::~CompatDialogThread()
{
    closeThreadHandle();
}

void CompatDialogThread::startDialogThread(const std::string& printerName, std::int32_t copies,
                                           std::int32_t firstPage, std::int32_t lastPage)
{
    closeThreadHandle();
    logCoreVerbose("Named printer. Dialog setup");
    m_clock = m_clocks();
    CompatDialogJob job;
    findPrintDialogs(*m_tree, *m_clock, job.knownDialogs);
    job.printerName = printerName;
    job.copies = copies;
    job.firstPage = firstPage;
    job.lastPage = lastPage;
    logCoreVerbose("Named thread");
    m_done = false;
    m_confirmed = false;
    m_thread = std::thread([this, job = std::move(job)] {
        m_confirmed = dialogThreadMain(*m_tree, *m_clock, job);
        m_done = true;
    });
}

void CompatDialogThread::closeThreadHandle()
{
    if (!m_thread.joinable())
        return;
    m_clock->stop();
    // The thread may be waiting for a call to the application's thread: serve those calls
    // until it has ended, so that the join cannot wait on it forever.
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() != app->thread())
        app = nullptr;
    while (!m_done.load()) {
        if (app != nullptr)
            QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_thread.join();
    m_clock.reset();
}

} // namespace pelrano
