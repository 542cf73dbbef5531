#pragma once

#include <cstdint>

#include "core/errors/c_exception.h"
#include "core/text/ustring.h"

namespace pelrano {

// The program's exception: a program error code (a small number from the table below, a
// system error number, or -1), its decimal text and a message, as a rule the translation of
// an upper-case key (AppLanguage::lookup), for internal failures a fixed English text.
//
// Every constructor fills the numeric `code` field of the CException part with the code, and
// `codeText` with its decimal text, which error texts, replies and logs carry; handlers test
// `code`. `messageNumber` stays 0.
//
// Raised through throwAppException, thrown by value and caught by const reference (as
// AppException or as CException). A local AppException that is never raised is a plain value.
class AppException : public CException {
public:
    // `source` names the raising place; it is not kept.
    AppException(std::int32_t code, const UString& message, const char* source = "");
    AppException(std::int32_t code, const char* message, const char* source = "");
    // The message with every "%d" replaced by the decimal text of sourceError; a message
    // without "%d" first gets ": SrcErr=%d" appended.
    AppException(std::int32_t code, const char* message, std::int32_t sourceError, const char* source);
    // The program's form of any caught failure: an AppException is copied; a framework
    // failure gives the decimal text of its code, and as message the system's text of a system
    // error number (a positive code without a message number; a full disk or quota with the
    // program's "cannot save" text before it), else the decimal text of its message number.
    explicit AppException(const CException& other);
    AppException(const AppException&) = default;
    AppException& operator=(const AppException&) = default;
    ~AppException() override = default;

    // This object for AppException's and CException's class ids, else null.
    const CException* castTo(ClassId id) const override;
    using CException::castTo;

    static ClassId classId() { return kAppExceptionClassId; }

    UString message;
    UString codeText;
};

// Program error codes.
inline constexpr std::int32_t kErrAborted = -1;
inline constexpr std::int32_t kErrListIndex = 100;
inline constexpr std::int32_t kErrBindingSocket = 103;
inline constexpr std::int32_t kErrUnexpected = 105;
inline constexpr std::int32_t kErrInvalidHeader = 106;
inline constexpr std::int32_t kErrInvalidRequestType = 107;
inline constexpr std::int32_t kErrUnknownHeaderTag = 108;
inline constexpr std::int32_t kErrCantCreateDirectory = 109;
inline constexpr std::int32_t kErrUnknownTag = 110;
inline constexpr std::int32_t kErrTimeout = 111;
inline constexpr std::int32_t kErrRange = 114;
inline constexpr std::int32_t kErrUnknownClass = 115;
inline constexpr std::int32_t kErrInvalidVersion = 116;
inline constexpr std::int32_t kErrPeerRefused = 119;
inline constexpr std::int32_t kErrSocketWrite = 122;
inline constexpr std::int32_t kErrFileRead = 124;
inline constexpr std::int32_t kErrFileSave = 125;
inline constexpr std::int32_t kErrExternalPrint = 126;
inline constexpr std::int32_t kErrCreatingImage = 127;
inline constexpr std::int32_t kErrSystemCall = 128;
inline constexpr std::int32_t kErrMemory = 129;
inline constexpr std::int32_t kErrNotConnected = 130;
inline constexpr std::int32_t kErrPrinterByName = 131;
inline constexpr std::int32_t kErrInvalidPassword = 132;
inline constexpr std::int32_t kErrStreamVersionLater = 133;
inline constexpr std::int32_t kErrNotImplementedOperation = 134;
inline constexpr std::int32_t kErrHttpRedirect = 136;
inline constexpr std::int32_t kErrInvalidFormat = 138;
inline constexpr std::int32_t kErrUpgradeServer = 139;
inline constexpr std::int32_t kErrRequestNotFound = 140;
inline constexpr std::int32_t kErrSSL = 141;
inline constexpr std::int32_t kErrFileOpen = 143;
inline constexpr std::int32_t kErrFileWrite = 144;
inline constexpr std::int32_t kErrZip = 145;
inline constexpr std::int32_t kErrFileMove = 146;
inline constexpr std::int32_t kErrArchivePassword = 147;
inline constexpr std::int32_t kErrNoLoginForm = 148;
inline constexpr std::int32_t kErrRefusedRequest = 155;
inline constexpr std::int32_t kErrServiceMode = 157;
inline constexpr std::int32_t kErrMailLogin = 160;
inline constexpr std::int32_t kErrNoAESProvider = 162;
inline constexpr std::int32_t kErrRepeatRedirect = 163;
inline constexpr std::int32_t kErrNoLanguageResource = 998;
inline constexpr std::int32_t kErrNotImplemented = 999;

// Keeps a copy of `e` in this thread's "most recent exception" slot (replacing the previous
// one) and throws `e` by value. Never returns.
[[noreturn]] void throwAppException(const AppException& e);

// This thread's most recently raised exception, or null before the first raise. Valid until
// the next raise on this thread.
const AppException* lastAppException();

// Raises AppException(code, the translation of key).
[[noreturn]] void raiseTranslated(std::int32_t code, const char* key);

// Nothing when error is 0; otherwise raises AppException(kErrSystemCall, text + " " + error).
void raiseErrorCode(std::int32_t error, const char* text);

// Nothing when p is not null; otherwise raises AppException(kErrMemory, the translation of
// "ERR_MEMORY").
void raiseMemoryErrorIfNull(const void* p, const char* source = "");

// The one-line text of an exception: the prefix, ": " (only after a non-empty prefix), the
// message, and " " plus the code text unless the code is kErrAborted (-1). `out` is overwritten.
void appExceptionText(UString& out, const AppException& e, const UString& prefix);
void appExceptionText(UString& out, const AppException& e, const char* prefix);
// Shows the exception's one-line text (appExceptionText with the prefix) through the application's
// alert (showAlertMessage).
void showErrorAlert(const AppException& e, const char* prefix);

// The envelope version of the last envelope received from a peer (0 at start). Program-wide.
void setLastPeerEnvelopeVersion(std::int32_t version);
std::int32_t lastPeerEnvelopeVersion();

// True when suppress is 0 and the last peer's envelope version is 2 or more.
bool peerSupportsEnvelopeV2(std::int32_t suppress);

} // namespace pelrano
