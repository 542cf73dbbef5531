/*
 * Writes an exception as one verbose log line, unless its code text is "-1".
 */
#include "core/logger.h"

#include "core/app_exception.h"

namespace pelrano {

void Logger::logException(const char* prefix, const AppException& e)
{
    if (e.codeText == UString("-1"))
        return;
    UString line;
    appExceptionText(line, e, prefix);
    logVerbose(line);
}

} // namespace pelrano
