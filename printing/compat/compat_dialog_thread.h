#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/automation/window_tree.h"

namespace pelrano {

class AutomationClock;

// What the dialog thread works on: copies of a job's options, taken before the thread starts.
struct CompatDialogJob {
    std::vector<WindowHandle> knownDialogs;
    std::string printerName; // UTF-8; empty: the dialog keeps the printer it shows
    std::int32_t copies = 1;
    std::int32_t firstPage = 0;
    std::int32_t lastPage = 0;
};

// The thread body: confirmPrintDialog on the job; "Error interacting with dialog" is logged
// when no dialog was confirmed. True when one was.
bool dialogThreadMain(WindowTree& tree, AutomationClock& clock, const CompatDialogJob& job);

// The thread of a compatibility print that finds the print dialog the job is about to open,
// fills it in and confirms it (print_dialog_automation.h). Owned by the named printer; at most
// one thread lives at a time.
//
// Thread: start, closeThreadHandle and the destructor on the application's thread, which opens
// the dialog; the thread reaches the dialog through the window tree.
class CompatDialogThread {
public:
    using ClockFactory = std::function<std::unique_ptr<AutomationClock>()>;

    // Without a tree, the program's own Qt windows; without a clock factory, real clocks.
    explicit CompatDialogThread(std::unique_ptr<WindowTree> tree = nullptr, ClockFactory clocks = nullptr);
    ~CompatDialogThread();
    CompatDialogThread(const CompatDialogThread&) = delete;
    CompatDialogThread& operator=(const CompatDialogThread&) = delete;

    // Ends a thread left by an earlier job, notes the print dialogs open now (never touched),
    // and starts the thread on copies of the options.
    void startDialogThread(const std::string& printerName, std::int32_t copies, std::int32_t firstPage,
                           std::int32_t lastPage);
    // Stops the thread's waiting and joins it, serving its calls to the application's thread
    // meanwhile. Nothing when no thread lives.
    void closeThreadHandle();

    // The clocks of the threads started from now on (tests hold a thread at its pauses).
    void setClockFactory(ClockFactory clocks) { m_clocks = std::move(clocks); }

    bool running() const { return m_thread.joinable(); }
    // True when the last thread confirmed its dialog (read after closeThreadHandle).
    bool lastConfirmed() const { return m_confirmed.load(); }
    WindowTree& tree() { return *m_tree; }

private:
    std::unique_ptr<WindowTree> m_tree;
    ClockFactory m_clocks;
    std::unique_ptr<AutomationClock> m_clock;
    std::thread m_thread;
    std::atomic<bool> m_done{true};
    std::atomic<bool> m_confirmed{false};
};

} // namespace pelrano
