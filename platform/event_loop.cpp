#include "platform/event_loop.h"

#include "platform/loop_core.h"
#include "platform/socket_ops.h"

namespace pelrano {

EventLoop::EventLoop() : m_core(std::make_unique<LoopCore>())
{
    ignoreBrokenPipeSignal();
}

EventLoop::~EventLoop() = default;

void EventLoop::post(EndpointId endpoint, std::function<void()> task)
{
    m_core->post(endpoint, std::move(task));
}

void EventLoop::post(std::function<void()> task)
{
    m_core->post({}, std::move(task));
}

EventLoop::Poster EventLoop::poster() const
{
    // The queue, not the loop: it outlives the loop and refuses tasks once the loop has closed it.
    return [queue = m_core->queue()](std::function<void()> task) { queue->push({}, std::move(task)); };
}

bool EventLoop::processStep(std::chrono::milliseconds timeout)
{
    return m_core->processStep(timeout);
}

void EventLoop::run()
{
    m_core->run();
}

void EventLoop::quit()
{
    m_core->quit();
}

bool EventLoop::isAlive(EndpointId endpoint) const
{
    return m_core->isAlive(endpoint);
}

std::int32_t EventLoop::lookupsRunning() const
{
    return m_core->lookupsRunning()->load();
}

} // namespace pelrano
