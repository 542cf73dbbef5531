#include "mail/accounts/email_account_sender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/app_language.h"
#include "mail/smtp/email_sender_job.h"
#include "mail/smtp/email_sender_login_job.h"
#include "mail/support/recording_reader.h"
#include "net/accounts/file_system_accessor.h"
#include "net/support/account_test_support.h"
#include "platform/event_loop.h"
#include "settings/smtp_account.h"

namespace pelrano {
namespace {

using test::RecordedAlerts;

// A sender whose engines record how they were built and talk to no server.
class RecordingAccountSender : public EmailAccountSender {
public:
    using EmailAccountSender::EmailAccountSender;

    std::vector<std::string> built;

protected:
    std::unique_ptr<ProtocolJobManager> makeSMTPSender(const SMTPEngineSettings& s) override
    {
        built.push_back(
            s.host + ":" + std::to_string(s.port) + " ssl=" + std::to_string(s.useSSL) +
            " ics=" + std::to_string(s.useICS) + " tls=" + std::to_string(s.tlsMode) +
            " nopipe=" + std::to_string(s.noPipelining) + " nocram=" + std::to_string(s.noCramMD5) +
            " oauth=" + std::to_string(s.oauthAllowed) + " interactive=" + std::to_string(s.interactive));
        return std::make_unique<test::RecordingReader>(loop());
    }
};

class SenderTestDialog : public AccountTestDialog {
public:
    void showTestResult(bool passed) override { events.push_back(passed ? "passed" : "failed"); }
    void testOutgoingAccount() override { events.push_back("test outgoing"); }
    std::vector<std::string> events;
};

std::unique_ptr<EmailSenderJob> senderJob(const char* address)
{
    return std::make_unique<EmailSenderJob>(UString(address), [](DataFileSource&) {});
}

class EmailAccountSenderTest : public testing::Test {
protected:
    EmailAccountSenderTest()
    {
        AppLanguage::shared().setLanguage("en-us");
        smtp.setServer("smtp.example.org");
        smtp.setPort(587);
        smtp.setFromAddress("me@example.org");
    }
    static std::string text(const char* key) { return utf8Of(AppLanguage::lookup(key)); }

    EventLoop loop;
    SMTPAccount smtp;
};

TEST_F(EmailAccountSenderTest, BuildsANewEngineWithTheAccountsOptionsForEveryRun)
{
    const struct {
        std::uint8_t options;
        bool quiet;
        const char* built;
    } rows[] = {
        {0, false, "smtp.example.org:587 ssl=0 ics=0 tls=0 nopipe=0 nocram=0 oauth=1 interactive=1"},
        {0x1, true, "smtp.example.org:587 ssl=1 ics=0 tls=0 nopipe=0 nocram=0 oauth=1 interactive=0"},
        {0x4, false, "smtp.example.org:587 ssl=0 ics=1 tls=0 nopipe=0 nocram=0 oauth=1 interactive=1"},
        {0x8, false, "smtp.example.org:587 ssl=0 ics=0 tls=1 nopipe=0 nocram=0 oauth=1 interactive=1"},
        {0x20, false, "smtp.example.org:587 ssl=0 ics=0 tls=0 nopipe=1 nocram=0 oauth=1 interactive=1"},
        {0x40 | 0x10, false,
         "smtp.example.org:587 ssl=0 ics=0 tls=0 nopipe=0 nocram=1 oauth=1 interactive=1"},
        {SMTPAccount::kOptionPlainLogin, false,
         "smtp.example.org:587 ssl=0 ics=0 tls=0 nopipe=0 nocram=0 oauth=1 interactive=1"},
    };
    for (const auto& row : rows) {
        smtp.setOptions(row.options);
        RecordingAccountSender sender(loop, smtp, nullptr);
        sender.setQuiet(row.quiet);
        auto job = std::make_unique<NothingJob>();
        ProtocolJob* caller = job.get();
        ASSERT_TRUE(sender.runJob(std::move(job)));
        EXPECT_EQ(sender.engine()->plainLoginAllowed(), (row.options & SMTPAccount::kOptionPlainLogin) != 0);
        ProtocolJob* login = sender.engine()->getCurrentJob();
        ASSERT_NE(dynamic_cast<EmailSenderLoginJob*>(login), nullptr);
        EXPECT_EQ(login->getNext(), caller);
        ASSERT_NE(caller->getNext(), nullptr);
        EXPECT_TRUE(caller->getNext()->isLogout());
        // A second run does not join the first: it gets an engine of its own.
        ASSERT_TRUE(sender.runJob(std::make_unique<NothingJob>()));
        EXPECT_EQ(sender.built, std::vector<std::string>(2, row.built));
    }
}

TEST_F(EmailAccountSenderTest, ASenderAddressIsNeededAndItsLackAlwaysShown)
{
    const struct {
        const char* name;
        const char* server;
        const char* accountFrom;
        const char* jobFrom; // null: a job of another class
        std::string alert;   // empty: the run starts
    } rows[] = {
        {"the job's own address", "smtp.example.org", "", "job@example.org", ""},
        {"the account's address for a job without one", "smtp.example.org", "me@example.org", "", ""},
        {"the account's address for another job", "smtp.example.org", "me@example.org", nullptr, ""},
        {"no address anywhere", "smtp.example.org", "", "", text("EMAIL_SMTP_FROM_INVALID")},
        {"no address for another job", "smtp.example.org", "", nullptr, text("EMAIL_SMTP_FROM_INVALID")},
        {"no server comes first", "", "", "", text("EMAIL_SERVER_REQUIRED") + " : Work"},
    };
    for (const auto& row : rows) {
        RecordedAlerts alerts;
        smtp.setServer(row.server);
        smtp.setFromAddress(row.accountFrom);
        RecordingAccountSender sender(loop, smtp, nullptr);
        sender.setQuiet(true);
        sender.setMessageSuffix(UString(" : Work"));
        std::unique_ptr<ProtocolJob> job;
        if (row.jobFrom != nullptr)
            job = senderJob(row.jobFrom);
        else
            job = std::make_unique<NothingJob>();
        EXPECT_EQ(sender.runJob(std::move(job)), row.alert.empty()) << row.name;
        EXPECT_EQ(sender.hasJobManager(), row.alert.empty()) << row.name;
        EXPECT_EQ(RecordedAlerts::texts(),
                  row.alert.empty() ? std::vector<std::string>() : std::vector<std::string>({row.alert}))
            << row.name;
    }
}

TEST_F(EmailAccountSenderTest, TheSettingsSenderShowsTheTestsResult)
{
    SenderTestDialog dialog;
    {
        SettingsAccountSender sender(loop, smtp, nullptr, dialog);
        ASSERT_TRUE(sender.runJob(std::make_unique<NothingJob>()));
        sender.closeManager();
    }
    EXPECT_EQ(dialog.events, std::vector<std::string>({"failed"}));
}

TEST_F(EmailAccountSenderTest, ClassifiesSendFailuresInOrder)
{
    const struct {
        const char* name;
        bool authentication;
        const char* message;
        const char* log;
        const char* detail;
        const char* key;
        AccountErrorKind kind;
    } cases[] = {
        {"relay with a login", true, "554 Relay access denied", "", "relayDenied", "EMAIL_RELAY_DENIED", 9},
        {"relay without a login", false, "550 relay denied", "", "authSMTP", "EMAIL_RELAY_DENIED_AUTH", 2},
        {"a host that may not send", true, "550 you must connect FROM an allowed host", "", "relayDenied",
         "EMAIL_RELAY_DENIED", 9},
        {"from and author", false, "553 sender not AUTHORIZED to send from this address", "", "authSMTP",
         "EMAIL_RELAY_DENIED_AUTH", 2},
        {"relay wins over a refused sender", true, "SendAsDeniedException: relay", "", "relayDenied",
         "EMAIL_RELAY_DENIED", 9},
        {"not one of your addresses", true, "553 From address is not one of your addresses", "", "wrongFrom",
         "EMAIL_SEND_INVALID_FROM", 8},
        {"send as denied", false, "sendasdeniedexception", "", "wrongFrom", "EMAIL_SEND_INVALID_FROM", 8},
        {"a 530 in the log", false, "boom", "S: MAIL FROM:<a@b>\nR: 530 5.7.0 Authentication required",
         "authSMTP", "EMAIL_RELAY_DENIED_AUTH", 2},
        {"the 530 is matched as written", false, "boom", "r: 530 x", "", nullptr, 0},
        {"no user name supplied", true, "No username supplied for outgoing email server", "", "authSMTP",
         "EMAIL_RELAY_DENIED_AUTH", 2},
        {"none: the base's word stands", false, "Connection refused", "R: 250 OK", "wrongPort",
         "EMAIL_SERVER_WRONG_ERROR", 5},
        {"none: the mail rules' word stands", true, "535 Login failed", "", "auth",
         "READER_INVALID_USER_OR_PASSWORD_ERR", 2},
    };
    for (const auto& row : cases) {
        smtp.setUseAuthentication(row.authentication ? 1 : 0);
        RecordingAccountSender sender(loop, smtp, nullptr);
        DataBuffer log;
        log.appendBytes(row.log, static_cast<std::int64_t>(std::strlen(row.log)));
        UString detail;
        UString words;
        const AccountErrorKind kind =
            sender.classifyError(detail, words, UString(row.message), log, nullptr, true);
        EXPECT_EQ(utf8Of(detail), row.detail) << row.name;
        EXPECT_EQ(utf8Of(words), row.key != nullptr ? text(row.key) : std::string()) << row.name;
        EXPECT_EQ(int(kind), int(row.kind)) << row.name;
    }
}

} // namespace
} // namespace pelrano
