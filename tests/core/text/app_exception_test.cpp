#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {
namespace {

TEST(AppExceptionTest, EveryConstructorCarriesItsCode)
{
    const AppException original(109, "Couldn't create a directory");
    const CException& originalAsBase = original;
    const struct {
        const char* how;
        AppException e;
        std::int32_t code;
    } cases[] = {
        {"UString message", AppException(103, UString("bound"), "listen"), 103},
        {"C-text message", AppException(109, "Couldn't create a directory", ""), 109},
        {"C-text abort", AppException(kErrAborted, "Got maxLen"), kErrAborted},
        {"C-text with a source error", AppException(kErrZip, "Error %d with unzipping", 3, "unzip"), kErrZip},
        {"copy of a C-text exception through its base", AppException(originalAsBase), 109},
        {"framework failure", AppException(CException(-108, -1)), -108},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.code, c.code) << c.how;
        EXPECT_EQ(c.e.codeText.toLong(), c.code) << c.how;
        EXPECT_EQ(c.e.messageNumber, 0) << c.how;
    }

    const AppException utf8(105, "caf\xC3\xA9");
    EXPECT_EQ(utf8.message.text(), u"caf\u00E9");
}

TEST(AppExceptionTest, SourceErrorConstructor)
{
    const struct {
        const char* message;
        std::int32_t sourceError;
        const char16_t* expected;
    } cases[] = {
        {"Error %d with unzipping file", 3, u"Error 3 with unzipping file"},
        {"Error opening file", 2, u"Error opening file: SrcErr=2"},
        {"%d and %d", -12, u"-12 and -12"},
        {"100%d", 5, u"1005"},
    };
    for (const auto& c : cases) {
        const AppException e(145, c.message, c.sourceError, "unzip");
        EXPECT_EQ(e.message.text(), c.expected) << c.message;
        EXPECT_EQ(e.codeText.text(), u"145");
    }
}

TEST(AppExceptionTest, ConvertingConstructor)
{
    const CException framework(-108, -1);
    const AppException converted(framework);
    EXPECT_EQ(converted.code, -108);
    EXPECT_EQ(converted.codeText.text(), u"-108");
    EXPECT_EQ(converted.message.text(), u"-1");
    UString text;
    appExceptionText(text, converted, "P");
    EXPECT_EQ(text.text(), u"P: -1 -108");

    // A system error number reads as the system's text; a full disk says what it means to the
    // user, so an answer never carries a bare "-1".
    const struct {
        CException failure;
        std::string message;
    } systemCases[] = {
        {CException(ENOSPC, -1),
         std::string(AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC").text8()) + ": No space left on device"},
        {CException(EDQUOT, -1),
         std::string(AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC").text8()) + ": Disk quota exceeded"},
        {CException(EACCES, -1), "Permission denied"},
        {CException(ENOSPC, 7), "7"},
    };
    for (const auto& c : systemCases) {
        const AppException system(c.failure);
        EXPECT_EQ(system.codeText.text8(), std::to_string(c.failure.code));
        EXPECT_EQ(system.message.text8(), c.message);
    }

    const AppException original(109, "Couldn't create a directory");
    const CException& asBase = original;
    const AppException copy(asBase);
    EXPECT_EQ(copy.codeText.text(), u"109");
    EXPECT_EQ(copy.message.text(), u"Couldn't create a directory");

    EXPECT_EQ(original.castTo(kAppExceptionClassId), &original);
    EXPECT_EQ(original.castTo(CException::classId()), &original);
    EXPECT_EQ(original.castTo(unusedClassId()), nullptr);
}

TEST(AppExceptionTest, ErrorText)
{
    const AppException e(109, "Couldn't create a directory");
    const struct {
        const char* prefix;
        const char16_t* expected;
    } cases[] = {
        {"Error creating app document directory",
         u"Error creating app document directory: Couldn't create a directory 109"},
        {"", u"Couldn't create a directory 109"},
        {nullptr, u"Couldn't create a directory 109"},
    };
    for (const auto& c : cases) {
        UString out("old");
        appExceptionText(out, e, c.prefix);
        EXPECT_EQ(out.text(), c.expected);
    }

    UString out;
    appExceptionText(out, AppException(-1, "Got maxLen"), "");
    EXPECT_EQ(out.text(), u"Got maxLen"); // no number for -1, no trailing blank
    appExceptionText(out, AppException(-1, ""), UString("Abort"));
    EXPECT_EQ(out.text(), u"Abort: ");
}

TEST(AppExceptionTest, RaiseKeepsCopyInThreadSlot)
{
    try {
        throwAppException(AppException(111, "first"));
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText.text(), u"111");
    }
    const AppException* slot = lastAppException();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->message.text(), u"first");

    try {
        throwAppException(AppException(124, UString("second")));
    } catch (const CException& e) { // caught as the framework's class too
        EXPECT_EQ(e.code, 124);
        ASSERT_NE(e.castTo(kAppExceptionClassId), nullptr);
    }
    EXPECT_EQ(lastAppException()->message.text(), u"second");

    const AppException* other = reinterpret_cast<const AppException*>(1);
    std::thread([&] { other = lastAppException(); }).join();
    EXPECT_EQ(other, nullptr); // the slot is per thread
}

TEST(AppExceptionTest, RaiseErrorCode)
{
    EXPECT_NO_THROW(raiseErrorCode(0, "InvalidDevMode"));
    try {
        raiseErrorCode(-1, "InvalidDevMode");
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, 128);
        EXPECT_EQ(e.codeText.text(), u"128");
        EXPECT_EQ(e.message.text(), u"InvalidDevMode -1");
    }
}

TEST(AppExceptionTest, RaiseMemoryErrorIfNull)
{
    int x = 0;
    EXPECT_NO_THROW(raiseMemoryErrorIfNull(&x));
    try {
        raiseMemoryErrorIfNull(nullptr, "CharString::ensureSize");
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, 129);
        EXPECT_EQ(e.message.text(), AppLanguage::lookup("ERR_MEMORY").text());
    }
}

TEST(AppExceptionTest, FailWithLastError)
{
    errno = 0;
    EXPECT_NO_THROW(failWithLastError(nullptr));
    EXPECT_NO_THROW(failWithLastError("text"));
    errno = ENOENT;
    try {
        failWithLastError("");
        FAIL();
    } catch (const AppException&) {
        FAIL() << "a framework failure was expected";
    } catch (const CException& e) {
        EXPECT_EQ(e.code, ENOENT);
        EXPECT_EQ(e.messageNumber, -1);
    }
    errno = EACCES;
    try {
        failWithLastError("Error opening file");
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, EACCES);
        EXPECT_EQ(e.codeText.toLong(), EACCES);
        EXPECT_EQ(e.message.text(), u"Error opening file");
    }
}

TEST(AppExceptionTest, PeerEnvelopeVersion)
{
    EXPECT_FALSE(peerSupportsEnvelopeV2(0)); // nothing received yet
    setLastPeerEnvelopeVersion(1);
    EXPECT_FALSE(peerSupportsEnvelopeV2(0));
    setLastPeerEnvelopeVersion(2);
    EXPECT_TRUE(peerSupportsEnvelopeV2(0));
    EXPECT_FALSE(peerSupportsEnvelopeV2(1));
    setLastPeerEnvelopeVersion(0);
}

} // namespace
} // namespace pelrano
