#pragma once

#include <cstdint>
#include <utility>

#include "core/errors/class_id.h"

namespace pelrano {

// The framework's failure: an error code and the number of a built-in message explaining it.
//
// Codes: a framework code (-108 out of memory, -192 resource missing, 1 silent failure,
// 9 bad message number), a system error number (errno), or a program error number carried
// by the derived AppException. Message numbers 0 and -1 mean "no built-in message".
//
// Failures are thrown by value and caught by reference (`catch (const CException& e)`), so
// a handler never holds an object that a later raise frees. The "shared framework
// exception" and the last-failure values are kept per thread: a failure raised on a worker
// thread never overwrites what the main thread is about to report.
class CException {
public:
    CException() = default;
    CException(std::int32_t code, std::int32_t messageNumber) : code(code), messageNumber(messageNumber) {}
    CException(const CException&) = default;
    CException& operator=(const CException&) = default;
    virtual ~CException() = default;

    // This object when `id` is CException's class id, else null.
    virtual const CException* castTo(ClassId id) const;
    CException* castTo(ClassId id) { return const_cast<CException*>(std::as_const(*this).castTo(id)); }

    static ClassId classId();

    std::int32_t code = 0;
    std::int32_t messageNumber = 0;
    std::int32_t reserved = 0;
};

// Framework code for "cancelled quietly": the run loop drops it without a report.
inline constexpr std::int32_t kSilentFailure = 1;

// Whether `e` is the framework's own failure with `code`. A derived failure (AppException) carries
// a program code or a system error number, never a framework code, even where the numbers meet
// (errno 1 is not kSilentFailure).
bool isFrameworkFailure(const CException& e, std::int32_t code);
inline constexpr std::int32_t kOutOfMemory = -108;
inline constexpr std::int32_t kResourceMissing = -192;

// Raises a framework failure: stores code and message number in this thread's last-failure
// values and its shared framework exception, then throws a copy of it. Never returns.
[[noreturn]] void throwFailure(std::int32_t code, std::int32_t messageNumber);
[[noreturn]] void throwFailureCode(std::int32_t code);

// Raises throwFailure(code, -1) when code is not 0; returns 0 otherwise.
std::int32_t failIfError(std::int32_t code);

// Raises throwFailure(kOutOfMemory, -1) when p is null.
void failIfNull(const void* p);

// Raises throwFailure(kResourceMissing, -1) when the resource is null.
void failIfNullResource(const void* resource);

// Defined with AppException (app_exception.cpp). Takes errno. Without a text (null or empty):
// failIfError(errno). With a text and a non-zero errno: raises AppException(errno as code, text). With
// errno 0: returns.
void failWithLastError(const char* text);

// The memory allocator keeps the last error it saw; failIfAllocError takes it, clears it,
// then calls failIfError with it.
void setLastMemoryError(std::int32_t error);
std::int32_t lastMemoryError();
void failIfAllocError();

// Saved by the print dialogs.
void setLastPrintDialogError(std::int32_t error);
std::int32_t lastPrintDialogError();

// This thread's most recent framework failure; cleared by the run loop after a clean step.
std::int32_t lastFailureCode();
std::int32_t lastFailureMessageNumber();
void clearLastFailure();

// This thread's shared framework exception (refilled by every throwFailure on this thread).
const CException& sharedFrameworkException();

} // namespace pelrano
