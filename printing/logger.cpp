/*
 * Sends each line to the target logger when one is set and otherwise to the framework's log, and
 * shows verbose lines as status while the counter is positive.
 */
#include "printing/logger.h"

#include <string>

#include "framework/loop/framework_hooks.h"
#include "framework/text/text_conversion.h"

namespace pelrano {

void ConditionalLogger::log(const UString& line)
{
    if (m_target != nullptr)
        m_target->log(line);
    else
        logFrameworkLine(utf8Of(line));
}

void ConditionalLogger::logVerbose(const UString& line)
{
    if (m_target != nullptr)
        m_target->logVerbose(line);
    else
        logFrameworkLine(utf8Of(line));
    if (m_status > 0)
        showStatus(line);
}

void ConditionalLogger::beginStatus()
{
    // Nested calls raise the counter without a second statusStarted: 0 to 1 calls it, 1 to 2 does
    // not.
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
