/*
 * Raises framework failures and keeps, per thread, what the latest one was. The failIf checks end
 * in throwFailure, which records the code and message number before it throws, so both can still
 * be read once the exception is gone. The memory and print dialog errors are separate slots that
 * callers set; only the memory one is turned into a failure here.
 */
#include "core/errors/c_exception.h"

namespace pelrano {

namespace {
thread_local CException t_sharedException;
thread_local std::int32_t t_lastFailureCode = 0;
thread_local std::int32_t t_lastFailureMessageNumber = 0;
thread_local std::int32_t t_lastMemoryError = 0;
thread_local std::int32_t t_lastPrintDialogError = 0;
} // namespace

ClassId CException::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

const CException* CException::castTo(ClassId id) const
{
    return id == classId() ? this : nullptr;
}

bool isFrameworkFailure(const CException& e, std::int32_t code)
{
    // A plain CException answers null here, because its own id comes from registerClassId, which
    // starts at 2.
    return e.code == code && e.castTo(kAppExceptionClassId) == nullptr;
}

void throwFailure(std::int32_t code, std::int32_t messageNumber)
{
    t_lastFailureCode = code;
    t_lastFailureMessageNumber = messageNumber;
    t_sharedException.code = code;
    t_sharedException.messageNumber = messageNumber;
    throw t_sharedException;
}

void throwFailureCode(std::int32_t code)
{
    throwFailure(code, 0);
}

std::int32_t failIfError(std::int32_t code)
{
    if (code != 0)
        throwFailure(code, -1);
    return 0;
}

void failIfNull(const void* p)
{
    if (p == nullptr)
        throwFailure(kOutOfMemory, -1);
}

void failIfNullResource(const void* resource)
{
    if (resource == nullptr)
        throwFailure(kResourceMissing, -1);
}

void setLastMemoryError(std::int32_t error)
{
    t_lastMemoryError = error;
}
std::int32_t lastMemoryError()
{
    return t_lastMemoryError;
}

void failIfAllocError()
{
    const std::int32_t error = t_lastMemoryError;
    // Cleared first because failIfError may throw; otherwise the next call would raise the same
    // error again.
    t_lastMemoryError = 0;
    failIfError(error);
}

void setLastPrintDialogError(std::int32_t error)
{
    t_lastPrintDialogError = error;
}
std::int32_t lastPrintDialogError()
{
    return t_lastPrintDialogError;
}

std::int32_t lastFailureCode()
{
    return t_lastFailureCode;
}
std::int32_t lastFailureMessageNumber()
{
    return t_lastFailureMessageNumber;
}

void clearLastFailure()
{
    // t_sharedException is left as it was and still holds the last failure raised.
    t_lastFailureCode = 0;
    t_lastFailureMessageNumber = 0;
}

const CException& sharedFrameworkException()
{
    return t_sharedException;
}

} // namespace pelrano
