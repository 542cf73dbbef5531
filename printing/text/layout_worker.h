#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace pelrano {

class CooperativeWait;

// What work raises once it sees stopRequested(): the caller has given it up.
struct LayoutStopped {};

// One thread that lays out a print job's texts, one piece of work at a time, while the thread
// that asked steps a wait (which serves the program's events on the event loop's thread). A job
// makes one worker and hands it every long text of its batch, so a batch of many fields costs
// one thread, not one a field. The thread starts with the first piece of work and ends with the
// worker. Work runs on it one piece at a time; the worker is used from one thread.
class LayoutWorker {
public:
    LayoutWorker();
    ~LayoutWorker();
    LayoutWorker(const LayoutWorker&) = delete;
    LayoutWorker& operator=(const LayoutWorker&) = delete;

    // Runs `work` on the worker; meanwhile the calling thread steps `wait` and calls `served`
    // after each step. When `served` raises (a quit, a document gone), stopRequested() turns true
    // for the work, the call waits until the work has returned, and the exception goes on. An
    // exception of the work goes on to the caller. What the work reads must stay unchanged until
    // the call returns: the events served meanwhile must not reach it.
    void run(const std::function<void()>& work, CooperativeWait& wait, const std::function<void()>& served);

    // On the worker: whether the caller gave up the work under way (the work then ends soon).
    bool stopRequested() const { return m_stop.load(std::memory_order_relaxed); }

private:
    void serve();
    // Blocks until the work handed over has returned.
    void awaitDone();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<void()>* m_work = nullptr;
    CooperativeWait* m_wait = nullptr;
    bool m_done = true;
    bool m_ending = false;
    std::exception_ptr m_failure;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace pelrano
