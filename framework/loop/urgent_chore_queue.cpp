/*
 * Passes chores between threads through one shared queue. The mutex covers only the moving of
 * pointers and the wake function; chores and the wake call run outside it, so a running chore may
 * queue another without a deadlock.
 */
#include "framework/loop/urgent_chore_queue.h"

#include <deque>
#include <limits>
#include <mutex>

namespace pelrano {

namespace {

struct Queue {
    std::mutex mutex;
    std::deque<std::unique_ptr<CChore>> chores;
    std::function<void()> wake;
};

Queue& queue()
{
    static Queue q;
    return q;
}

} // namespace

void queueUrgentChore(std::unique_ptr<CChore> chore)
{
    if (!chore)
        return;
    Queue& q = queue();
    std::function<void()> wake;
    {
        const std::lock_guard lock(q.mutex);
        q.chores.push_back(std::move(chore));
        // Copied under the lock, so that a concurrent setUrgentChoreWake cannot change it during
        // the call.
        wake = q.wake;
    }
    if (wake)
        wake();
}

void setUrgentChoreWake(std::function<void()> wake)
{
    Queue& q = queue();
    const std::lock_guard lock(q.mutex);
    q.wake = std::move(wake);
}

std::size_t runQueuedUrgentChores()
{
    Queue& q = queue();
    std::deque<std::unique_ptr<CChore>> batch;
    {
        const std::lock_guard lock(q.mutex);
        // Taking the whole list at once bounds the drain: a chore that queues itself anew waits
        // for the next one.
        batch.swap(q.chores);
    }
    std::size_t ran = 0;
    try {
        while (!batch.empty()) {
            // RunChore needs somewhere to put its sleep value; nothing here reads it.
            std::int32_t sleep = std::numeric_limits<std::int32_t>::max();
            batch.front()->RunChore(&sleep);
            // Removed only after it ran, so a chore that raises is still at the front for the
            // handler below.
            batch.pop_front();
            ++ran;
        }
    } catch (...) {
        // The unfinished part goes back in front of whatever was queued meanwhile.
        const std::lock_guard lock(q.mutex);
        for (auto& chore : q.chores)
            batch.push_back(std::move(chore));
        q.chores.swap(batch);
        throw;
    }
    return ran;
}

std::size_t queuedUrgentChoreCount()
{
    Queue& q = queue();
    const std::lock_guard lock(q.mutex);
    return q.chores.size();
}

} // namespace pelrano
