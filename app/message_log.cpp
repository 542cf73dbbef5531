#include "app/message_log.h"

#include <utility>

namespace pelrano {

void MessageLog::setDisplay(Display display)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_display = std::move(display);
}

void MessageLog::append(const UString& line)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line);
    while (m_lines.size() > kMaxLines)
        m_lines.pop_front();
    if (m_display)
        m_display(line);
}

std::vector<UString> MessageLog::lines() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return {m_lines.begin(), m_lines.end()};
}

void MessageLog::restartWith(const UString& line)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_lines.assign(1, line);
}

} // namespace pelrano
