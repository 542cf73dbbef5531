/*
 * Sends program lines to the core log and status lines to the main window's pane; m_areaShown,
 * reset when a period starts and set by its first shown line, tells statusEnded whether the area
 * has to be hidden.
 */
#include "app/app_loggers.h"

#include "core/text/app_hooks.h"

namespace pelrano {

void AppLogger::log(const UString& line)
{
    logCoreLine(line);
}

MainWindowLogger::MainWindowLogger(Logger& target, std::function<void(const UString&)> appendMessage,
                                   bool serviceMode)
    : ConditionalLogger(&target), m_appendMessage(std::move(appendMessage)), m_serviceMode(serviceMode)
{
}

void MainWindowLogger::showStatus(const UString& line)
{
    if (m_serviceMode)
        return;
    if (m_appendMessage)
        m_appendMessage(line);
    // The flag is set only when a display exists, so a display attached in mid-period is still
    // shown by the next line.
    if (!m_areaShown && m_display != nullptr) {
        m_display->setAreaVisible(true);
        m_areaShown = true;
    }
}

void MainWindowLogger::statusStarted()
{
    if (m_serviceMode)
        return;
    m_areaShown = false;
    if (m_display != nullptr)
        m_display->clearMessages();
}

void MainWindowLogger::statusEnded()
{
    if (!m_serviceMode && !m_areaShown && m_display != nullptr)
        m_display->setAreaVisible(false);
}

} // namespace pelrano
