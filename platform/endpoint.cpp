/*
 * Passes each call to the loop's core under the id that the core gave this endpoint at
 * construction. The endpoint keeps no tasks or timers itself, so giving the id back in the
 * destructor is all the clean-up it does.
 */
#include "platform/endpoint.h"

#include "core/errors/contract.h"
#include "platform/loop_core.h"

namespace pelrano {

Endpoint::Endpoint(EventLoop& loop) : m_loop(loop), m_id(loop.core().createEndpoint())
{
    PELRANO_ASSERT(m_loop.isLoopThread());
}

Endpoint::~Endpoint()
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    m_loop.core().destroyEndpoint(m_id);
}

void Endpoint::post(std::function<void()> task)
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    m_loop.core().post(m_id, std::move(task));
}

void Endpoint::startTimer(std::uint32_t timerId, std::chrono::milliseconds period,
                          std::function<void()> onTick)
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    // The endpoint's id goes along with timerId, so timer numbers need to be distinct only within
    // one endpoint.
    m_loop.core().startTimer(m_id, timerId, period, std::move(onTick));
}

void Endpoint::stopTimer(std::uint32_t timerId)
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    m_loop.core().stopTimer(m_id, timerId);
}

bool Endpoint::isTimerRunning(std::uint32_t timerId) const
{
    PELRANO_ASSERT(m_loop.isLoopThread());
    return m_loop.core().isTimerRunning(m_id, timerId);
}

} // namespace pelrano
