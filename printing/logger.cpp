#include "printing/logger.h"

#include <string>

#include "core/app_exception.h"
#include "framework/framework_hooks.h"
#include "printing/text_conversion.h"

namespace pelrano {

void Logger::log(const UString& line)
{
    logFrameworkLine(utf8Of(line));
}

void Logger::logVerbose(const UString& line)
{
    log(line);
}

void Logger::logException(const char* prefix, const AppException& e)
{
    if (e.codeText == UString("-1"))
        return;
    UString line;
    appExceptionText(line, e, prefix);
    logVerbose(line);
}

void ConditionalLogger::log(const UString& line)
{
    if (m_target != nullptr)
        m_target->log(line);
    else
        Logger::log(line);
}

void ConditionalLogger::logVerbose(const UString& line)
{
    if (m_target != nullptr)
        m_target->logVerbose(line);
    else
        Logger::logVerbose(line);
    if (m_status > 0)
        showStatus(line);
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
