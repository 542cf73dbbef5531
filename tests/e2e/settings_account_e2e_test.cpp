// The settings dialog's TEST of the relay account against real servers: the program's Dovecot
// (IMAP over STARTTLS and POP) with the SMTP sink for the mail kinds, and nginx's WebDAV folder
// (dav_server.sh) for the WebDAV kind. The status line ends green with "Tested OK" or red with
// "Test failed"; no password reaches the program log. The wrong IMAP password goes last, since
// Dovecot then delays that address's later logins.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/preferences_dialog.h"
#include "app/preferences_template.h"
#include "app/prefs/relay_account.h"
#include "app/support/preferences_fixture.h"
#include "core/threads/mev_callback.h"
#include "e2e/private_dav_server.h"
#include "e2e/private_dovecot.h"
#include "e2e/private_smtp_sink.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/drawing/drawing_state.h"
#include "framework/views/c_title_pane.h"
#include "net/sockets/tls_binding.h"
#include "net/support/net_helpers.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "settings/preferences.h"
#include "settings/smtp_account.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using e2e::DavServer;
using e2e::PrivateDovecot;
using e2e::PrivateSmtpSink;
using test::textOf;
using test::typeInto;

constexpr const char* kMailUser = "relay@example.test";
constexpr const char* kMailPassword = "relaypass7";
constexpr const char* kDavUser = "labuser";
constexpr const char* kDavPassword = "labpass1";

PrivateSmtpSink& relaySink()
{
    return e2e::sharedSmtpSink(PELRANO_E2E_DATA_DIR "/smtp_sink.py");
}

class RelayDovecot : public testing::Environment {
public:
    void SetUp() override
    {
        PrivateDovecot::Options options;
        options.users = {{kMailUser, kMailPassword}};
        options.implicitTLS = false;
        // The reader logs in with LOGIN, whose arguments the program log must not show.
        options.cramMD5 = false;
        server = std::make_unique<PrivateDovecot>();
        server->start(options);
    }
    void TearDown() override { server.reset(); }
    static inline std::unique_ptr<PrivateDovecot> server;
};
testing::Environment* const relayDovecot = testing::AddGlobalTestEnvironment(new RelayDovecot);

// The logins Dovecot accepted so far.
std::size_t dovecotLogins()
{
    const std::string log = RelayDovecot::server->log();
    std::size_t count = 0;
    for (std::size_t at = log.find("Login: user=<"); at != std::string::npos;
         at = log.find("Login: user=<", at + 1))
        ++count;
    return count;
}

class SettingsAccountE2E : public test::PreferencesDialogTest {
protected:
    void SetUp() override
    {
        test::PreferencesDialogTest::SetUp();
        for (const std::string* reason : {&RelayDovecot::server->skipReason(), &relaySink().skipReason()}) {
            if (!reason->empty())
                GTEST_SKIP() << *reason;
        }
        test::writeWholeFile(authorities.file("ca.pem"), test::readWholeFile(RelayDovecot::server->caFile()) +
                                                             test::readWholeFile(relaySink().caFile()));
        setTLSTrustLocation(authorities.file("ca.pem"), "");
        services.loop = &app->GetEventLoop();
        services.programLog = &programLog;
    }
    void TearDown() override
    {
        setTLSTrustLocation("", "");
        test::PreferencesDialogTest::TearDown();
    }

    // A mail relay account in the settings: the incoming server of the protocol over STARTTLS,
    // the sink's main listener with its login.
    void storeMailAccount(std::uint8_t protocol)
    {
        EmailAccountInfo& mail = settings->relayMailAccount;
        mail.setProtocol(protocol);
        mail.setServer("localhost");
        mail.setPort(static_cast<std::uint16_t>(protocol == EmailAccountInfo::kProtocolPOP
                                                    ? RelayDovecot::server->pop3Port()
                                                    : RelayDovecot::server->imapPort()));
        mail.setSSL(0);
        mail.setUserName(UString(kMailUser));
        mail.setPassword(UString(kMailPassword));
        SMTPAccount& outgoing = mail.getOutgoing();
        outgoing.setServer("localhost");
        outgoing.setPort(relaySink().port("main"));
        outgoing.setFromAddress("relay@example.test");
        outgoing.setUseAuthentication(1);
        outgoing.setUserName(UString(PrivateSmtpSink::kUser));
        outgoing.setPassword(UString(PrivateSmtpSink::kPassword));
        settings->setFlag(PreferencesFlag::proxyEmail, 1);
    }
    std::unique_ptr<PreferencesDialog> openDialog()
    {
        auto dialog = std::make_unique<PreferencesDialog>(services);
        dialog->ExecuteCommand(kPrintRemotelyTab);
        dialog->loadControls();
        return dialog;
    }
    // Presses TEST and waits for the status line's result.
    std::string testToEnd(PreferencesDialog& dialog, int presses = 1)
    {
        for (int i = 0; i < presses; ++i)
            dialog.ExecuteCommand(kTestRelayAccountCommand);
        const auto result = [&] {
            const std::string text = textOf(dialog.testStatusPane);
            return dialog.testStatusPane->IsVisible() && (text == "Tested OK" || text == "Test failed");
        };
        EXPECT_TRUE(test::stepUntil(
            app->GetEventLoop(),
            [&] {
                runPendingCallbacks(0);
                return result();
            },
            std::chrono::seconds(120)))
            << textOf(dialog.testStatusPane) << "\n"
            << RelayDovecot::server->log();
        return textOf(dialog.testStatusPane);
    }
    static ColourValue green() { return makeRGB(0, 180, 100); }
    static ColourValue red() { return makeRGB(255, 0, 0); }
    // No password of the tests in the program log.
    void expectNoPasswordLogged() const
    {
        for (const std::string& line : programLog.lines) {
            for (const char* secret : {kMailPassword, PrivateSmtpSink::kPassword, kDavPassword, "wrongpass"})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }

    test::TempFolder authorities;
    test::RecordingLogger programLog;
};

TEST_F(SettingsAccountE2E, RightLoginsTestOKForIMAPAndPOP)
{
    for (const std::uint8_t protocol : {EmailAccountInfo::kProtocolIMAP, EmailAccountInfo::kProtocolPOP}) {
        SCOPED_TRACE(static_cast<int>(protocol));
        storeMailAccount(protocol);
        const std::size_t commandsBefore = relaySink().commands().size();
        auto dialog = openDialog();
        EXPECT_EQ(dialog->relayKindIndex(),
                  protocol == EmailAccountInfo::kProtocolPOP ? kRelayKindPOP : kRelayKindIMAP);
        typeInto(dialog->incomingUserField, kMailUser);
        EXPECT_EQ(testToEnd(*dialog), "Tested OK");
        EXPECT_EQ(dialog->testStatusPane->GetColorValue(), green());
        const std::vector<std::string> commands = relaySink().commands();
        EXPECT_GT(commands.size(), commandsBefore) << "the outgoing login followed";
    }
    expectNoPasswordLogged();
}

TEST_F(SettingsAccountE2E, ARefusedSMTPLoginFailsTheTest)
{
    storeMailAccount(EmailAccountInfo::kProtocolIMAP);
    auto dialog = openDialog();
    typeInto(dialog->outgoingPasswordField, "wrongpass");
    EXPECT_EQ(testToEnd(*dialog), "Test failed");
    EXPECT_EQ(dialog->testStatusPane->GetColorValue(), red());
    EXPECT_TRUE(programLog.hasContaining("AUTH")) << "the failed run's protocol log";
    expectNoPasswordLogged();
}

TEST_F(SettingsAccountE2E, TestAgainWhileOneRunsStartsNoSecondLogin)
{
    storeMailAccount(EmailAccountInfo::kProtocolIMAP);
    auto dialog = openDialog();
    const std::size_t before = dovecotLogins();
    EXPECT_EQ(testToEnd(*dialog, 2), "Tested OK");
    // Dovecot's log process writes the line a little later.
    EXPECT_TRUE(e2e::waitFor([&] { return dovecotLogins() > before; }));
    EXPECT_EQ(dovecotLogins(), before + 1) << RelayDovecot::server->log();
}

TEST_F(SettingsAccountE2E, WebDAVListsOnlyTheFolderAndAWrongPasswordFails)
{
    DavServer server("nginx");
    ASSERT_TRUE(server.ready()) << server.log();
    // A refused log-in ends before the listing.
    const struct {
        const char* password;
        const char* result;
        int listings;
    } cases[] = {{kDavPassword, "Tested OK", 1}, {"wrongpass", "Test failed", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        settings->cloudRelayServer.setKind(kRelayServerWebDAV);
        settings->cloudRelayServer.setAddress(UString(server.url().c_str()));
        settings->relayMailAccount.setProtocol(0);
        settings->relayMailAccount.getOutgoing().setFromAddress(kDavUser);
        settings->setFlag(PreferencesFlag::proxyCloud, 1);
        auto dialog = openDialog();
        ASSERT_EQ(dialog->relayKindIndex(), kRelayKindWebDAV);
        typeInto(dialog->accountPasswordField, c.password);
        const int listingsBefore = server.accessLines({"PROPFIND /dav/ "});
        EXPECT_EQ(testToEnd(*dialog), c.result) << server.log();
        // nginx writes its access line after the reply.
        EXPECT_TRUE(e2e::waitFor(
            [&] { return server.accessLines({"PROPFIND /dav/ "}) - listingsBefore >= c.listings; }));
        EXPECT_EQ(server.accessLines({"PROPFIND /dav/ "}) - listingsBefore, c.listings);
    }
    EXPECT_EQ(server.accessLines({"MKCOL"}), 0);
    expectNoPasswordLogged();
}

TEST_F(SettingsAccountE2E, AWrongIMAPPasswordFailsBeforeAnySMTPConnection)
{
    storeMailAccount(EmailAccountInfo::kProtocolIMAP);
    const std::size_t commandsBefore = relaySink().commands().size();
    auto dialog = openDialog();
    typeInto(dialog->accountPasswordField, "wrongpass");
    EXPECT_EQ(testToEnd(*dialog), "Test failed");
    EXPECT_EQ(dialog->testStatusPane->GetColorValue(), red());
    EXPECT_EQ(relaySink().commands().size(), commandsBefore) << "no SMTP connection";
    EXPECT_TRUE(programLog.hasContaining("LOGIN ***")) << testing::PrintToString(programLog.lines);
    expectNoPasswordLogged();
}

} // namespace
} // namespace pelrano
