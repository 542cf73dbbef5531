#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "support/patience.h"

namespace pelrano::test {

// Stands in for an event loop that workers post their results to: the tasks are kept, and the
// test runs them on its own thread when it chooses.
class PostedTasks {
public:
    // Posts from any thread (the form of EventLoop::Poster).
    std::function<void(std::function<void()> task)> poster()
    {
        return [this](std::function<void()> task) {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
            m_posted.notify_all();
        };
    }
    // The tasks posted so far, once there is one (none when kPatience passed first).
    std::vector<std::function<void()>> wait()
    {
        std::unique_lock lock(m_mutex);
        m_posted.wait_for(lock, kPatience, [this] { return !m_tasks.empty(); });
        std::vector<std::function<void()>> tasks;
        tasks.swap(m_tasks);
        return tasks;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::vector<std::function<void()>> m_tasks;
};

} // namespace pelrano::test
