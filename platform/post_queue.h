#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/event_loop.h"

namespace pelrano {

struct PostedTask {
    EndpointId endpoint;
    std::function<void()> task;
};

// The loop's queue of posted tasks: one lock, first in first out, so the tasks of each posting
// thread keep their order. Shared (std::shared_ptr) with threads that may outlive the loop, such
// as host look-ups: once closed it refuses and drops whatever comes.
//
// `wake` runs under the queue's lock when a task arrives and no wake-up is outstanding; it must
// not call back into the queue. Task objects are always destroyed outside the lock.
class PostQueue {
public:
    explicit PostQueue(std::function<void()> wake) : m_wake(std::move(wake)) {}

    // Any thread. Answers false (and drops the task) once the queue is closed.
    bool push(EndpointId endpoint, std::function<void()> task);

    // Loop thread: the oldest task, if any.
    std::optional<PostedTask> takeNext();
    std::size_t size() const;

    // Loop thread, when a wake-up arrives and before its tasks run: that wake-up is used up, so
    // a task pushed while the batch runs asks for a wake-up of its own (a modal loop opened by a
    // task of the batch sees it).
    void beginDrain();
    // Loop thread, after taking tasks: when tasks are left and no wake-up is outstanding, asks for
    // one; otherwise the next push wakes the loop.
    void finishDrain();

    // Loop thread: drops every queued task of `endpoint`.
    void dropEndpoint(EndpointId endpoint);

    // Drops everything and refuses later tasks.
    void close();

private:
    mutable std::mutex m_mutex;
    std::deque<PostedTask> m_tasks;
    std::function<void()> m_wake;
    bool m_wakePending = false;
    bool m_closed = false;
};

} // namespace pelrano
