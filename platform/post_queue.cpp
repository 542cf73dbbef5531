/*
 * Hands tasks from posting threads to the loop thread, with one mutex over the list and both
 * flags. Pushes share one outstanding wake-up; the loop answers it with beginDrain, takeNext per
 * task, then finishDrain.
 */
#include "platform/post_queue.h"

#include <algorithm>

namespace pelrano {

bool PostQueue::push(EndpointId endpoint, std::function<void()> task)
{
    std::unique_lock lock(m_mutex);
    if (m_closed) {
        lock.unlock();
        return false; // `task` is destroyed here, outside the lock
    }
    m_tasks.push_back({endpoint, std::move(task)});
    // Three pushes before a drain call m_wake once: the first sets the flag.
    if (!m_wakePending) {
        m_wakePending = true;
        m_wake();
    }
    return true;
}

std::optional<PostedTask> PostQueue::takeNext()
{
    std::lock_guard lock(m_mutex);
    if (m_tasks.empty())
        return std::nullopt;
    PostedTask next = std::move(m_tasks.front());
    m_tasks.pop_front();
    return next;
}

std::size_t PostQueue::size() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

void PostQueue::beginDrain()
{
    std::lock_guard lock(m_mutex);
    m_wakePending = false;
}

void PostQueue::finishDrain()
{
    std::lock_guard lock(m_mutex);
    if (m_closed || m_wakePending || m_tasks.empty())
        return;
    m_wakePending = true;
    m_wake();
}

void PostQueue::dropEndpoint(EndpointId endpoint)
{
    // Outlives the locked block, because destroying a task's captures may call push, which would
    // deadlock on the held mutex.
    std::deque<PostedTask> dropped;
    {
        std::lock_guard lock(m_mutex);
        auto keep = std::stable_partition(m_tasks.begin(), m_tasks.end(), [endpoint](const PostedTask& t) {
            return !(t.endpoint == endpoint);
        });
        std::move(keep, m_tasks.end(), std::back_inserter(dropped));
        m_tasks.erase(keep, m_tasks.end());
    }
}

void PostQueue::close()
{
    std::deque<PostedTask> dropped;
    {
        std::lock_guard lock(m_mutex);
        // Shares the lock with the swap, so no push can slip in between and stay queued.
        m_closed = true;
        dropped.swap(m_tasks);
    }
}

} // namespace pelrano
