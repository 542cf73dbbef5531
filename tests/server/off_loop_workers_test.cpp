// The workers that read large XML parts: what a job's work holds is let go on the worker before
// its `done` reaches the loop thread, so the loop is the last to hold what both share (a frame
// whose body files belong to the loop's conversation), and jobs still waiting when the workers go
// never call back.
#include "server/off_loop_workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace pelrano::testing {
namespace {

// The loop thread of these cases: the test's own, which runs what the workers post. A post
// returns only once the loop has run the task and let it go, as a loop that is quicker than the
// worker would.
class PostedTasks {
public:
    EventLoop::Poster poster()
    {
        return [this](std::function<void()> task) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(task));
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds(10),
                               [this] { return m_tasks.empty() && !m_running; });
        };
    }
    // Runs the next posted task on this thread; false when none came within the bound.
    bool runOne()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_tasks.empty(); }))
            return false;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_running = true;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        m_running = false;
        m_changed.notify_all();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    bool m_running = false;
};

// Records the thread that destroys it.
struct Shared {
    explicit Shared(std::thread::id* gone) : m_gone(gone) {}
    ~Shared() { *m_gone = std::this_thread::get_id(); }
    std::thread::id* m_gone;
};

TEST(OffLoopWorkersTest, WhatWorkAndDoneShareIsLetGoOnTheLoopThread)
{
    PostedTasks loop;
    OffLoopWorkers workers(loop.poster(), 2);
    // Outside the rounds: a worker that lets go late still finds them.
    std::thread::id gone[4];
    for (std::thread::id& went : gone) {
        std::thread::id worked;
        bool done = false;
        {
            auto shared = std::make_shared<Shared>(&went);
            workers.run([shared, &worked] { worked = std::this_thread::get_id(); },
                        [shared, &done] { done = true; });
        }
        ASSERT_TRUE(loop.runOne()) << "the job's done came";
        EXPECT_TRUE(done);
        EXPECT_NE(worked, std::this_thread::get_id()) << "the work ran on a worker";
        EXPECT_EQ(went, std::this_thread::get_id()) << "the shared object went on the loop thread";
    }
}

} // namespace
} // namespace pelrano::testing
