#include "printing/text/layout_worker.h"

#include "printing/convert/cooperative_wait.h"

namespace pelrano {

LayoutWorker::LayoutWorker() = default;

LayoutWorker::~LayoutWorker()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void LayoutWorker::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || m_work != nullptr; });
        if (m_work == nullptr)
            return;
        const std::function<void()>* work = m_work;
        lock.unlock();
        std::exception_ptr failure;
        try {
            (*work)();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        m_work = nullptr;
        m_failure = failure;
        m_done = true;
        // Woken under the lock: the caller, which reads m_done under it, returns (and may end
        // the wait) only after this call.
        m_wait->wake();
        m_changed.notify_all();
    }
}

void LayoutWorker::awaitDone()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_done; });
}

void LayoutWorker::run(const std::function<void()>& work, CooperativeWait& wait,
                       const std::function<void()>& served)
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop.store(false, std::memory_order_relaxed);
        m_failure = nullptr;
        m_done = false;
        m_wait = &wait;
        m_work = &work;
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { serve(); });
    m_changed.notify_all();
    auto done = [this] {
        const std::lock_guard lock(m_mutex);
        return m_done;
    };
    try {
        while (!done()) {
            wait.step();
            served();
        }
    } catch (...) {
        m_stop.store(true, std::memory_order_relaxed);
        awaitDone();
        throw;
    }
    std::exception_ptr failure;
    {
        const std::lock_guard lock(m_mutex);
        failure = m_failure;
        m_failure = nullptr;
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace pelrano
