#include "server/off_loop_workers.h"

#include <utility>

namespace pelrano {

OffLoopWorkers::OffLoopWorkers(EventLoop::Poster poster, int threads) : m_poster(std::move(poster))
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { serve(); });
}

OffLoopWorkers::~OffLoopWorkers()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void OffLoopWorkers::run(std::function<void()> work, std::function<void()> done)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.emplace_back(std::move(work), std::move(done));
    }
    m_wake.notify_one();
}

void OffLoopWorkers::serve()
{
    for (;;) {
        std::pair<std::function<void()>, std::function<void()>> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job.first();
        // What the work holds goes here, before its done is posted: whatever it shares with
        // done (a frame with body files of the loop's conversation) is let go on the loop.
        job.first = nullptr;
        m_poster(std::move(job.second));
    }
}

} // namespace pelrano
