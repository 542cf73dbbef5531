/*
 * Builds the program's exceptions, raises them and turns them into text for people. The helpers
 * that raise an AppException go through throwAppException, which stores a copy in a slot of the
 * current thread before throwing, so lastAppException can still give it later. Framework failures
 * are converted by the constructor that takes a CException. The peer's envelope version is
 * separate state, shared by all threads.
 */
#include "core/text/app_exception.h"

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>

#include "core/errors/system_result.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"

namespace pelrano {

namespace {

// Each thread keeps its own most recent exception, so a raise on a worker thread never
// replaces what a handler on another thread is looking at.
thread_local std::optional<AppException> t_lastAppException;

// Holds whichever version was recorded last, by any thread and for any peer. At the initial 0,
// peerSupportsEnvelopeV2 answers false.
std::atomic<std::int32_t> g_lastPeerEnvelopeVersion{0};

UString decimalText(std::int32_t value)
{
    return UString(value);
}

// The message of a framework failure: a system error number (a positive code without a message
// number of its own) reads as the system's text, a full disk or quota as the program's own
// "cannot save" text with it; anything else as the decimal message number.
UString frameworkFailureText(const CException& failure)
{
    // Both conditions are needed for a system error: code 5 with message number -1 gets the
    // system's text, while code 5 with message number 7 gives just "7".
    if (failure.code <= 0 || failure.messageNumber != -1)
        return decimalText(failure.messageNumber);
    const std::string system = SystemResult::failure(failure.code).message();
    UString text;
    if (failure.code == ENOSPC || failure.code == EDQUOT) {
        text = AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC");
        text += ": ";
    }
    // Appended, not assigned, so that the "cannot save" text stays in front.
    text.append(UString().assign(system.c_str(), kCodePageUTF8));
    return text;
}

} // namespace

// codeText is worked out here once; changing code on a finished object would leave the old text
// behind.
AppException::AppException(std::int32_t code, const UString& message, const char* /*source*/)
    : CException(code, 0), message(message), codeText(decimalText(code))
{
}

AppException::AppException(std::int32_t code, const char* message, const char* /*source*/)
    : CException(code, 0), message(message), codeText(decimalText(code))
{
}

AppException::AppException(std::int32_t code, const char* message, std::int32_t sourceError,
                           const char* /*source*/)
    : CException(code, 0), message(message), codeText(decimalText(code))
{
    // "Read failed" with source error 5 first becomes "Read failed: SrcErr=%d" and then "Read
    // failed: SrcErr=5". The parameter hides the member of the same name, hence this->.
    if (!this->message.contains("%d"))
        this->message += ": SrcErr=%d";
    this->message.replaceAll("%d", sourceError, false);
}

AppException::AppException(const CException& other) : CException(other.code, 0)
{
    // The class id is asked first because static_cast checks nothing itself, and a plain
    // CException has no message or codeText to copy.
    if (const CException* own = other.castTo(kAppExceptionClassId)) {
        const auto& app = static_cast<const AppException&>(*own);
        message = app.message;
        codeText = app.codeText;
    } else {
        message = frameworkFailureText(other);
        codeText = decimalText(other.code);
    }
}

const CException* AppException::castTo(ClassId id) const
{
    return id == kAppExceptionClassId || id == CException::classId() ? this : nullptr;
}

void throwAppException(const AppException& e)
{
    t_lastAppException.emplace(e);
    // The thrown object is a copy of its own, so a handler's exception does not change when a
    // later raise on this thread overwrites the slot.
    throw AppException(*t_lastAppException);
}

const AppException* lastAppException()
{
    return t_lastAppException ? &*t_lastAppException : nullptr;
}

void raiseTranslated(std::int32_t code, const char* key)
{
    throwAppException(AppException(code, AppLanguage::lookup(key)));
}

void raiseErrorCode(std::int32_t error, const char* text)
{
    if (error == 0)
        return;
    // The code raised is the fixed kErrSystemCall, so the error number survives only in the
    // message: "open" with 13 reads "open 13".
    UString message(text);
    message += " ";
    message += error;
    throwAppException(AppException(kErrSystemCall, message));
}

void raiseMemoryErrorIfNull(const void* p, const char* source)
{
    if (p == nullptr)
        throwAppException(AppException(kErrMemory, AppLanguage::lookup("ERR_MEMORY"), source));
}

void appExceptionText(UString& out, const AppException& e, const UString& prefix)
{
    // The text is built apart and moved into out last, so out may be the same object as prefix.
    // Prefix "Save", message "Disk full" and code 125 give "Save: Disk full 125"; with kErrAborted
    // the number is left off.
    UString text(prefix);
    if (!text.isEmpty())
        text += ": ";
    text += e.message;
    if (e.code != kErrAborted) {
        text += " ";
        text += e.codeText;
    }
    out = std::move(text);
}

void appExceptionText(UString& out, const AppException& e, const char* prefix)
{
    appExceptionText(out, e, UString(prefix));
}

void showErrorAlert(const AppException& e, const char* prefix)
{
    UString text;
    appExceptionText(text, e, prefix);
    showAlertMessage(text);
}

void setLastPeerEnvelopeVersion(std::int32_t version)
{
    g_lastPeerEnvelopeVersion = version;
}

std::int32_t lastPeerEnvelopeVersion()
{
    return g_lastPeerEnvelopeVersion;
}

bool peerSupportsEnvelopeV2(std::int32_t suppress)
{
    return suppress == 0 && g_lastPeerEnvelopeVersion >= 2;
}

void failWithLastError(const char* text)
{
    // errno is copied before anything else, since later calls may overwrite it. With a text, the
    // number itself becomes the exception's code, unlike in raiseErrorCode; if it is 0 the
    // function returns normally, so callers must be ready to go on.
    const int error = errno;
    if (text == nullptr || *text == 0) {
        failIfError(error);
        return;
    }
    if (error != 0)
        throwAppException(AppException(error, text, ""));
}

} // namespace pelrano
