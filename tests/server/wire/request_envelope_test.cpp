// Requests with enciphered credentials, success and error answers.
#include <gtest/gtest.h>

#include "core/crypto/base64.h"
#include "core/text/app_language.h"
#include "server/support/server_test_support.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/error_response.h"
#include "server/wire/request_envelope.h"
#include "server/wire/response_envelope.h"

namespace pelrano::testing {
namespace {

class RequestEnvelopeTest : public ::testing::Test {
protected:
    // Writes the envelope as a frame and parses the frame's XML part back.
    template <class T> std::unique_ptr<T> roundTrip(EnvelopeCore& envelope)
    {
        EnvelopeFactory factory = testFactory();
        factory.registerType("print", [] { return std::make_unique<RequestEnvelope>("print"); });
        const std::string frame = writeFrame(envelope, false, false, PeerFlags(), temp.opener());
        std::int32_t xmlLength = 0;
        for (int i = 4; i < 8; ++i)
            xmlLength = (xmlLength << 8) | static_cast<std::uint8_t>(frame[static_cast<std::size_t>(i)]);
        EnvelopeParser parser(factory, nullptr);
        auto parsed = parser.parseEnvelope(frame.data() + 8, xmlLength);
        return std::unique_ptr<T>(dynamic_cast<T*>(parsed.release()));
    }

    TestTempFiles temp;
};

TEST_F(RequestEnvelopeTest, CredentialsTravelEncipheredInTheTimestamp)
{
    struct Case {
        std::u16string user;
        std::u16string password;
        bool hasTimestamp;
        std::u16string userBack;
        std::u16string passwordBack;
    };
    const Case cases[] = {
        {u"", u"", false, u"", u""},
        {u"anna", u"", true, u"anna", u""},
        {u"anna", u"s3cret", true, u"anna", u"s3cret"},
        {u"J\u00F6rg", u"p\u00E4ss", true, u"J\u00F6rg", u"p\u00E4ss"},
        {u"bob", u"line1\nline2", true, u"bob", u"line1"},
    };
    for (const Case& c : cases) {
        RequestEnvelope request("print");
        UString user(c.user.c_str());
        UString password(c.password.c_str());
        user.setCodePage(kCodePageUTF8);
        password.setCodePage(kCodePageUTF8);
        request.setCredentials(user, password);
        DataBuffer xml;
        request.writeHeader(xml, PeerFlags());
        const std::string text = bytesOf(xml);
        EXPECT_EQ(text.find("<timestamp>") != std::string::npos, c.hasTimestamp);
        // The plain texts never appear in the XML.
        if (!c.password.empty()) {
            EXPECT_EQ(text.find("s3cret"), std::string::npos);
        }
        auto back = roundTrip<RequestEnvelope>(request);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->getUserName().text(), c.userBack);
        EXPECT_EQ(back->getPassword().text(), c.passwordBack);
    }
}

TEST_F(RequestEnvelopeTest, TimestampFollowsTheIdAndNeedsIt)
{
    RequestEnvelope request("print");
    request.setCredentials(UString("anna"), UString("pw"));
    DataBuffer xml;
    request.writeHeader(xml, PeerFlags());
    const std::string text = bytesOf(xml);
    EXPECT_LT(text.find("<id>"), text.find("<timestamp>"));
    EXPECT_EQ(text.rfind("</timestamp></header>"), text.size() - 21);

    // Read under another id, the timestamp does not give the credentials back. A wrong key nearly
    // always fails the padding check; about once in 256 keys the padding happens to pass and the
    // text is garbage instead.
    const std::size_t start = text.find("<timestamp>") + 11;
    const UString timestamp(text.substr(start, text.find("</timestamp>") - start).c_str());
    RequestEnvelope other("print");
    other.readElement(UString("id"), UString("another id"));
    bool refused = false;
    try {
        other.readElement(UString("timestamp"), timestamp);
    } catch (const CException&) {
        refused = true;
    }
    EXPECT_TRUE(refused || other.getUserName().text() != u"anna" || other.getPassword().text() != u"pw");
}

TEST_F(RequestEnvelopeTest, CopyKeepsTheTargetsPassword)
{
    RequestEnvelope source("print");
    source.setCredentials(UString("anna"), UString("theirs"));
    source.setVersion(2);
    RequestEnvelope target("print");
    target.setCredentials(UString("bob"), UString("mine"));
    target.copyFrom(source);
    EXPECT_EQ(target.getUserName(), UString("anna"));
    EXPECT_EQ(target.getPassword(), UString("mine"));
    EXPECT_EQ(target.getVersion(), 2);
}

TEST_F(RequestEnvelopeTest, ErrorFromAnExceptionAndFromARefusal)
{
    LogCapture log;
    const AppException failure(107, AppLanguage::lookup("ERR_INVALID_REQUEST_TYPE"));
    ErrorResponse fromException(failure);
    EXPECT_EQ(log.lines().back(), "ErrorResponse:107, 107");
    DataBuffer xml;
    fromException.writeHeader(xml, PeerFlags());
    EXPECT_NE(bytesOf(xml).find("<statusMessage>107</statusMessage><detail>107</detail><userMessage>Request "
                                "type unknown</userMessage></header>"),
              std::string::npos);
    auto back = roundTrip<ErrorResponse>(fromException);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getStatusMessage(), UString("107"));
    EXPECT_EQ(back->getDetail(), UString("Request type unknown"));
    EXPECT_TRUE(back->getUserMessage().isEmpty());

    ErrorResponse refusal("Server busy");
    EXPECT_EQ(log.lines().back(), "ErrorResponse:Server busy");
    xml.clear();
    refusal.writeHeader(xml, PeerFlags());
    EXPECT_NE(bytesOf(xml).find("<statusMessage>Server busy</statusMessage><detail></detail>"),
              std::string::npos);
    auto busy = roundTrip<ErrorResponse>(refusal);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->getStatusMessage(), UString("Server busy"));
    EXPECT_EQ(busy->getDetail(), UString("Server busy"));
}

TEST_F(RequestEnvelopeTest, SuccessAnswersHaveOnlyTheHeader)
{
    SuccessResponse success;
    auto back = roundTrip<SuccessResponse>(success);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getType(), UString("success"));
    EXPECT_EQ(back->getVersion(), 2);
    EXPECT_EQ(back->getId(), success.getId());
}

} // namespace
} // namespace pelrano::testing
