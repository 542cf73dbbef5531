#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event_loop.h"

namespace pelrano {

// A few worker threads that run work no app should wait for (reading a large XML part) and post
// each job's `done` back to the loop thread (RequestServices::offLoop). Jobs run in the order
// they came; a job's `work` is destroyed on its worker before its `done` is posted, so that the
// loop thread lets go of what the two share. Made and destroyed on the loop thread; the destructor lets the
// running jobs end and drops those still waiting (their `done` never runs).
class OffLoopWorkers {
public:
    OffLoopWorkers(EventLoop::Poster poster, int threads);
    ~OffLoopWorkers();
    OffLoopWorkers(const OffLoopWorkers&) = delete;
    OffLoopWorkers& operator=(const OffLoopWorkers&) = delete;

    void run(std::function<void()> work, std::function<void()> done);

private:
    void serve();

    EventLoop::Poster m_poster;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<std::function<void()>, std::function<void()>>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace pelrano
