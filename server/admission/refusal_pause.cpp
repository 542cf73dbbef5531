#include "server/admission/refusal_pause.h"

#include <algorithm>
#include <utility>

#include "platform/endpoint.h"

namespace pelrano {

RefusalPause::RefusalPause(Clock clock, Wake wake) : m_clock(std::move(clock)), m_wake(std::move(wake))
{
}

RefusalPause::RefusalPause(EventLoop& loop) : m_endpoint(std::make_unique<Endpoint>(loop))
{
    m_wake = [this](std::chrono::milliseconds wait) {
        m_endpoint->startTimer(1, std::max(wait, std::chrono::milliseconds(1)), [this] {
            m_endpoint->stopTimer(1);
            answerDue();
        });
    };
}

RefusalPause::~RefusalPause() = default;

std::chrono::steady_clock::time_point RefusalPause::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

std::chrono::milliseconds RefusalPause::pauseFor(std::chrono::milliseconds longestCheck)
{
    if (longestCheck <= std::chrono::milliseconds(0))
        return kPause;
    return std::max(kPause, longestCheck + kPastCheck);
}

void RefusalPause::answerAfterPause(std::chrono::steady_clock::time_point asked,
                                    std::chrono::milliseconds longestCheck, std::function<void()> answer)
{
    const auto due = asked + pauseFor(longestCheck);
    if (due <= now()) {
        answer();
        return;
    }
    const bool first = m_held.empty() || due < m_held.begin()->first;
    m_held.emplace(due, std::move(answer));
    if (first)
        wakeForNext();
}

void RefusalPause::answerDue()
{
    // An answer may hold another (a conversation's next refusal): each is taken out before it runs.
    while (!m_held.empty() && m_held.begin()->first <= now()) {
        std::function<void()> answer = std::move(m_held.begin()->second);
        m_held.erase(m_held.begin());
        answer();
    }
    if (!m_held.empty())
        wakeForNext();
}

void RefusalPause::wakeForNext()
{
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_held.begin()->first - now());
    m_wake(std::max(wait, std::chrono::milliseconds(0)));
}

} // namespace pelrano
