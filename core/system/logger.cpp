#include "core/system/logger.h"

#include "core/bytes/data_source.h"
#include "core/text/app_exception.h"

namespace pelrano {

void Logger::log(DataSource& source)
{
    log(UString(source, 0, -1));
}

void Logger::logWithNumber(const char* text, std::int64_t number)
{
    if (number == -1)
        return;
    UString line(text);
    line += ": ";
    line += number;
    logVerbose(line);
}

void Logger::logException(const char* prefix, const AppException& e)
{
    logException(UString(prefix), e);
}

void Logger::logException(const UString& prefix, const AppException& e)
{
    if (e.code == kErrAborted)
        return;
    UString line;
    appExceptionText(line, e, prefix);
    logVerbose(line);
}

void Logger::logException(const char* prefix, const CException& e)
{
    logException(prefix, AppException(e));
}

} // namespace pelrano
