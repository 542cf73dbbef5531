#include "mail/smtp/smtp_address.h"

#include <gtest/gtest.h>

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "mail/smtp/email_sender_job.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

TEST(SmtpAddress, EnvelopeArgumentsCarryTheAddressAlone)
{
    const struct {
        const char* text;
        const char* argument;
    } rows[] = {
        {"bob@example.org", ":<bob@example.org>"},
        {"Bob Smith <bob@example.org>", ":<bob@example.org>"},
        {"\"Smith, Bob\" bob@example.org", ":<bob@example.org>"},
        {"<bob@example.org>", ":<bob@example.org>"},
        {"", ":<>"},
    };
    for (const auto& row : rows) {
        UString out;
        EXPECT_EQ(utf8Of(envelopeArgument(out, UString(row.text))), row.argument) << row.text;
    }
}

TEST(SmtpAddress, TextsThatCouldBreakACommandLineAreRefusedByName)
{
    AppLanguage::shared().setLanguage("en-us");
    const struct {
        std::string text;
        bool recipient;
        bool refused;
        const char* shown;
    } rows[] = {
        {"bob@example.org", true, false, ""},
        {"Bob <bob@example.org>", false, false, ""},
        {"someone", false, false, ""}, // a sender without an address is the server's to judge
        {"someone", true, true, ": someone"},
        {"", true, true, ": "},
        {"bob@example.org\r\nRCPT TO:<eve@example.org>", true, true,
         ": bob@example.org\\r\\nRCPT TO:<eve@example.org>"},
        {"bob@example.org\nDATA", false, true, "\\nDATA"},
    };
    for (const auto& row : rows) {
        const UString text(row.text.c_str());
        try {
            checkEnvelopeText(text, row.recipient);
            EXPECT_FALSE(row.refused) << row.text;
        } catch (const AppException& failure) {
            EXPECT_TRUE(row.refused) << row.text;
            const std::string message = utf8Of(failure.message);
            EXPECT_EQ(message.rfind(utf8Of(AppLanguage::lookup("SMTP_INVALID_ADDRESS")), 0), 0u) << message;
            EXPECT_NE(message.find(row.shown), std::string::npos) << message;
            EXPECT_EQ(message.find('\r'), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST(SmtpAddress, ARefusedRecipientQueuesNothing)
{
    test::TempFolder files;
    int opened = 0;
    EmailSenderJob job(UString(), [&](DataFileSource& source) {
        source.open(files.ufile("m" + std::to_string(++opened) + ".txt"), 1, true, true);
    });
    StringList recipients;
    recipients.add("ok@example.org");
    recipients.add("bad@example.org\r\nQUIT");
    DataBuffer data;
    data.appendBytes("Subject: x\r\n\r\n", 14);
    EXPECT_THROW(job.addMessage(recipients, data), AppException);
    EXPECT_TRUE(job.queue()->isEmpty());
    EXPECT_EQ(opened, 0) << "no temporary file was made";
    recipients.deleteAt(1);
    job.addMessage(recipients, data);
    ASSERT_EQ(job.queue()->count(), 1);
    recipients.get(0)->clear();
    data.clear();
    EXPECT_EQ(utf8Of(*job.queue()->front().recipients.get(0)), "ok@example.org") << "the job keeps copies";
    EXPECT_EQ(job.queue()->front().messageData.length(), 14);
}

} // namespace
} // namespace pelrano
