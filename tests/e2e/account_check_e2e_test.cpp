// The mail account checks against the program's Dovecot and SMTP sink: the settings test of an
// IMAP and a POP account (incoming over STARTTLS, then outgoing), and the words a user gets for
// a server that wants TLS, a sink that wants a login or relays for nobody, a name that points to
// an address nobody answers, and a wrong password. The wrong password goes last: Dovecot then
// delays later logins from the same address.
//
// The address nobody answers needs the namespace that account_netns.sh makes (a host name in a
// private hosts file, its address dropped by nft); without it that case is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/text/app_language.h"
#include "core/threads/mev_callback.h"
#include "e2e/private_dovecot.h"
#include "e2e/private_smtp_sink.h"
#include "mail/accounts/email_account_reader.h"
#include "mail/accounts/email_account_sender.h"
#include "mail/smtp/email_sender_job.h"
#include "net/accounts/file_system_accessor.h"
#include "net/sockets/tls_binding.h"
#include "net/support/account_test_support.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "settings/email_account_info.h"
#include "settings/smtp_account.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using e2e::PrivateDovecot;
using e2e::PrivateSmtpSink;
using test::RecordingStatusUI;

// A user name in the form of an address: the reader notes in its log when it is not one, and
// that note turns a refused login into a refused user name.
constexpr const char* kMailUser = "lab@example.test";
constexpr const char* kMailPassword = "labpass1";

PrivateSmtpSink& checkSink()
{
    return e2e::sharedSmtpSink(PELRANO_E2E_DATA_DIR "/smtp_sink.py");
}

// The Dovecot of the checks (plain logins allowed) and one on 127.0.0.2 that takes no login
// from an unsecured client (plain logins refused, no CRAM-MD5).
class CheckDovecots : public testing::Environment {
public:
    void SetUp() override
    {
        PrivateDovecot::Options options;
        options.users = {{kMailUser, kMailPassword}};
        open = std::make_unique<PrivateDovecot>();
        open->start(options);
        strict = std::make_unique<PrivateDovecot>();
        options.cramMD5 = false;
        options.address = "127.0.0.2";
        options.plaintextAuth = false;
        options.implicitTLS = false;
        strict->start(options);
    }
    void TearDown() override
    {
        open.reset();
        strict.reset();
    }
    static inline std::unique_ptr<PrivateDovecot> open;
    static inline std::unique_ptr<PrivateDovecot> strict;
};
testing::Environment* const checkDovecots = testing::AddGlobalTestEnvironment(new CheckDovecots);

// What the settings dialog does with an account test: the outgoing test after a passed incoming
// one (a SettingsAccountSender with a NothingJob), and the result's words.
class DialogOfTheTest : public AccountTestDialog {
public:
    DialogOfTheTest(EventLoop& loop, SMTPAccount& smtp, std::vector<std::string>& events)
        : m_loop(loop), m_smtp(smtp), m_events(events)
    {
    }
    void showTestResult(bool passed) override
    {
        result = utf8Of(AppLanguage::lookup(passed ? "TESTED_OK" : "TEST_FAILED"));
    }
    void testOutgoingAccount() override
    {
        m_events.push_back("test outgoing");
        sender = std::make_unique<SettingsAccountSender>(
            m_loop, m_smtp, std::make_unique<RecordingStatusUI>(m_events), *this);
        if (!sender->runJob(std::make_unique<NothingJob>()))
            showTestResult(false);
    }

    std::string result;
    std::unique_ptr<SettingsAccountSender> sender;

private:
    EventLoop& m_loop;
    SMTPAccount& m_smtp;
    std::vector<std::string>& m_events;
};

// A reader that notes the kind of each failure and gives its engines a short time-out.
class KindNotingReader : public EmailAccountReader {
public:
    using EmailAccountReader::EmailAccountReader;
    AccountErrorKind classifyError(UString& detail, UString& text, const UString& message, DataBuffer& log,
                                   const AppException* error, bool connected) override
    {
        kinds.push_back(EmailAccountReader::classifyError(detail, text, message, log, error, connected));
        return kinds.back();
    }
    std::vector<int> kinds;
    std::int32_t timeout = 0;

protected:
    std::unique_ptr<ProtocolJobManager> makePOPReader(const char* host, std::uint16_t port,
                                                      const POPReader::Options& options) override
    {
        auto reader = EmailAccountReader::makePOPReader(host, port, options);
        if (timeout > 0)
            reader->setTimeout(timeout);
        return reader;
    }
};

class AccountCheckE2E : public testing::Test {
protected:
    void SetUp() override
    {
        AppLanguage::shared().setLanguage("en-us");
        PELRANO_NEED_PEER(CheckDovecots::open->startError(), CheckDovecots::open->skipReason());
        PELRANO_NEED_PEER(CheckDovecots::strict->startError(), CheckDovecots::strict->skipReason());
        PELRANO_NEED_PEER(checkSink().startError(), checkSink().skipReason());
        // Both authorities: Dovecot's certificate and the sink's.
        test::writeWholeFile(authorities.file("ca.pem"), test::readWholeFile(CheckDovecots::open->caFile()) +
                                                             test::readWholeFile(checkSink().caFile()));
        setTLSTrustLocation(authorities.file("ca.pem"), "");
        smtp.setServer("localhost");
        smtp.setPort(checkSink().port("main"));
        smtp.setFromAddress("labuser@example.test");
        smtp.setUseAuthentication(1);
        smtp.setUserName(UString(PrivateSmtpSink::kUser));
        smtp.setPassword(UString(PrivateSmtpSink::kPassword));
    }
    void TearDown() override { setTLSTrustLocation("", ""); }

    void setAccount(std::uint8_t protocol, const char* server, int port, const char* password = kMailPassword)
    {
        account.setName(UString("Lab"));
        account.setProtocol(protocol);
        account.setServer(server);
        account.setPort(static_cast<std::uint16_t>(port));
        account.setSSL(0);
        account.setUserName(kMailUser);
        account.setPassword(UString(password));
    }

    // Runs a NothingJob through the manager until its run has ended.
    bool runToEnd(ProtocolAccountManager& manager)
    {
        if (!manager.runJob(std::make_unique<NothingJob>()))
            return false;
        return test::stepUntil(
            loop,
            [&] {
                runPendingCallbacks(0);
                return !manager.hasJobManager();
            },
            e2e::kPatience);
    }

    // The first error the status sink was told ("error:<detail>:<text>"), or "".
    std::string firstError() const
    {
        for (const std::string& event : events) {
            if (event.starts_with("error:"))
                return event;
        }
        return "";
    }

    test::TempFolder authorities;
    EventLoop loop;
    EmailAccountInfo account;
    SMTPAccount smtp;
    std::vector<std::string> events;
};

TEST_F(AccountCheckE2E, TheSettingsTestPassesForIMAPAndPOPOverSTARTTLS)
{
    for (const std::uint8_t protocol : {EmailAccountInfo::kProtocolIMAP, EmailAccountInfo::kProtocolPOP}) {
        events.clear();
        const int port = protocol == EmailAccountInfo::kProtocolIMAP ? CheckDovecots::open->imapPort()
                                                                     : CheckDovecots::open->pop3Port();
        setAccount(protocol, "localhost", port);
        DialogOfTheTest dialog(loop, smtp, events);
        SettingsAccountReader reader(loop, account, std::make_unique<RecordingStatusUI>(events), dialog);
        ASSERT_TRUE(runToEnd(reader)) << int(protocol);
        ASSERT_NE(dialog.sender, nullptr) << int(protocol) << ": " << firstError();
        ASSERT_TRUE(test::stepUntil(
            loop,
            [&] {
                runPendingCallbacks(0);
                return !dialog.result.empty();
            },
            e2e::kPatience));
        EXPECT_EQ(dialog.result, utf8Of(AppLanguage::lookup("TESTED_OK"))) << firstError();
        EXPECT_EQ(firstError(), "");
    }
}

TEST_F(AccountCheckE2E, AServerThatWantsTLSFromAnAccountThatForbidsItAsksForSSL)
{
    setAccount(EmailAccountInfo::kProtocolIMAP, "127.0.0.2", CheckDovecots::strict->imapPort());
    account.setOptions(EmailAccountReader::kOptionNoStartTLS);
    KindNotingReader reader(loop, account, std::make_unique<RecordingStatusUI>(events));
    ASSERT_TRUE(runToEnd(reader));
    EXPECT_TRUE(firstError().starts_with("error:useSSL:")) << firstError();
    EXPECT_EQ(reader.kinds, std::vector<int>({EmailAccountReader::kKindUseSSL}));
}

TEST_F(AccountCheckE2E, SinkRefusalsAreWordedByTheAccountsLogin)
{
    const struct {
        const char* name;
        const char* listener;
        bool authentication;
        const char* detail;
        const char* key;
    } rows[] = {
        {"a login wanted, none given", "main", false, "authSMTP", "EMAIL_RELAY_DENIED_AUTH"},
        {"relaying refused without a login", "relay", false, "authSMTP", "EMAIL_RELAY_DENIED_AUTH"},
        {"relaying refused after a login", "relay", true, "relayDenied", "EMAIL_RELAY_DENIED"},
    };
    for (const auto& row : rows) {
        events.clear();
        smtp.setPort(checkSink().port(row.listener));
        smtp.setUseAuthentication(row.authentication ? 1 : 0);
        test::TempFolder files;
        int counter = 0;
        auto job = std::make_unique<EmailSenderJob>(UString(), [&](DataFileSource& source) {
            source.open(files.ufile("m" + std::to_string(++counter) + ".txt"), 1, true, true);
        });
        StringList recipients;
        recipients.add(UString("bob@example.test"));
        DataBuffer message;
        const std::string bytes = "Subject: check\r\n\r\nbody\r\n";
        message.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        job->addMessage(recipients, message);
        EmailAccountSender sender(loop, smtp, std::make_unique<RecordingStatusUI>(events));
        ASSERT_TRUE(sender.runJob(std::move(job))) << row.name;
        ASSERT_TRUE(test::stepUntil(
            loop,
            [&] {
                runPendingCallbacks(0);
                return !sender.hasJobManager();
            },
            e2e::kPatience))
            << row.name;
        const std::string expected =
            std::string("error:") + row.detail + ":" + utf8Of(AppLanguage::lookup(row.key));
        EXPECT_TRUE(firstError().starts_with(expected)) << row.name << ": " << firstError();
    }
}

TEST_F(AccountCheckE2E, APOPAccountOnAnIMAPNameThatNobodyAnswersIsTheWrongServer)
{
    const char* host = std::getenv("PELRANO_DROPPED_HOST");
    if (host == nullptr)
        GTEST_SKIP() << "needs the private network namespace of account_netns.sh";
    setAccount(EmailAccountInfo::kProtocolPOP, host, 110);
    KindNotingReader reader(loop, account, std::make_unique<RecordingStatusUI>(events));
    reader.timeout = 2;
    ASSERT_TRUE(runToEnd(reader));
    EXPECT_TRUE(firstError().starts_with("error:serverWrongIMAP:" +
                                         utf8Of(AppLanguage::lookup("EMAIL_SERVER_WRONG_ERROR"))))
        << firstError();
    EXPECT_EQ(reader.kinds, std::vector<int>({kAccountErrorWrongServer}));
}

// Last: Dovecot delays the address's later logins after it.
TEST_F(AccountCheckE2E, AWrongPasswordIsARefusedLoginAndStaysOutOfTheLog)
{
    const char* wrong = "wrong-pass-7";
    setAccount(EmailAccountInfo::kProtocolIMAP, "localhost", CheckDovecots::open->imapPort(), wrong);
    KindNotingReader reader(loop, account, std::make_unique<RecordingStatusUI>(events));
    ASSERT_TRUE(runToEnd(reader));
    // The session was upgraded: its log shows STARTTLS, and still the login is what failed.
    EXPECT_TRUE(firstError().starts_with("error:auth:")) << firstError();
    EXPECT_EQ(reader.kinds.front(), kAccountErrorLoginRefused);
    EXPECT_NE(RecordingStatusUI::lastLog.find("STARTTLS"), std::string::npos) << RecordingStatusUI::lastLog;
    EXPECT_EQ(RecordingStatusUI::lastLog.find(wrong), std::string::npos);
    for (const std::string& event : events)
        EXPECT_EQ(event.find(wrong), std::string::npos) << event;
}

} // namespace
} // namespace pelrano
