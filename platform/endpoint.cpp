#include "platform/endpoint.h"

#include "platform/loop_core.h"

namespace pelrano {

Endpoint::Endpoint(EventLoop& loop) : m_loop(loop), m_id(loop.core().createEndpoint())
{
}

Endpoint::~Endpoint()
{
    m_loop.core().destroyEndpoint(m_id);
}

void Endpoint::post(std::function<void()> task)
{
    m_loop.core().post(m_id, std::move(task));
}

void Endpoint::startTimer(std::uint32_t timerId, std::chrono::milliseconds period,
                          std::function<void()> onTick)
{
    m_loop.core().startTimer(m_id, timerId, period, std::move(onTick));
}

void Endpoint::stopTimer(std::uint32_t timerId)
{
    m_loop.core().stopTimer(m_id, timerId);
}

bool Endpoint::isTimerRunning(std::uint32_t timerId) const
{
    return m_loop.core().isTimerRunning(m_id, timerId);
}

} // namespace pelrano
