#include "printing/conditional_logger.h"

#include <string>

#include "core/text/app_hooks.h"

namespace pelrano {

void ConditionalLogger::log(const UString& line)
{
    if (m_target != nullptr)
        m_target->log(line);
    else
        logCoreLine(line);
}

void ConditionalLogger::logVerbose(const UString& line)
{
    if (m_target != nullptr)
        m_target->logVerbose(line);
    else
        logCoreLine(line);
    if (m_status > 0)
        showStatus(line);
}

void ConditionalLogger::logInternal(const UString& line)
{
    if (m_target != nullptr)
        m_target->logVerbose(line);
    else
        logCoreLine(line);
}

void ConditionalLogger::beginStatus()
{
    if (m_status++ == 0)
        statusStarted();
}

void ConditionalLogger::endStatus()
{
    if (m_status <= 0)
        return;
    if (--m_status == 0)
        statusEnded();
}

} // namespace pelrano
