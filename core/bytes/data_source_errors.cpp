/*
 * Sends the byte sources' failures through throwAppException, with either a fixed English text or
 * one that AppLanguage looks up at the moment of the raise.
 */
#include "core/bytes/data_source_errors.h"

#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {

void raiseDataError(std::int32_t code, const char* text)
{
    throwAppException(AppException(code, text, ""));
}

void raiseUnexpectedRange(std::int32_t code)
{
    throwAppException(AppException(code, AppLanguage::lookup("ERR_UNEXPECTED"), ""));
}

void raiseTooLargeFor32()
{
    raiseDataError(114, "Too large for 32bit function");
}

void checkFits32(std::int64_t n)
{
    // Exactly 2147483647 still passes; 2147483648 raises.
    if (n > kMax32BitCount)
        raiseTooLargeFor32();
}

void raiseDataMemoryError()
{
    throwAppException(AppException(129, AppLanguage::lookup("ERR_MEMORY"), ""));
}

} // namespace pelrano
