// The settings dialog's TEST of the relay account against real servers: the program's Dovecot
// (IMAP over STARTTLS and POP) with the SMTP sink for the mail kinds, and nginx's WebDAV folder
// (dav_server.sh) for the WebDAV kind, the cloud relay peer (cloud_relay_peer.py) for the cloud
// kind's TEST and DELETE_ACCOUNT. The status line ends green with "Tested OK" or red with
// "Test failed"; no password reaches the program log. The wrong IMAP password goes last, since
// Dovecot then delays that address's later logins.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_template.h"
#include "app/prefs/relay_account.h"
#include "app/support/preferences_fixture.h"
#include "core/threads/mev_callback.h"
#include "e2e/private_cloud_peer.h"
#include "e2e/private_dav_server.h"
#include "e2e/private_dovecot.h"
#include "e2e/private_smtp_sink.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/drawing/drawing_state.h"
#include "framework/views/c_title_pane.h"
#include "mail/cloud/pelrano_cloud_protocol.h"
#include "mail/relay/relay_print_server_manager.h"
#include "mail/support/recording_cloud_actions.h"
#include "net/accounts/file_system_accessor.h"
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

// The same pair is given to Dovecot as its account and to the settings as the login, so both sides
// agree as long as they share these constants. The password is also searched for in the program
// log, so it has to be a string that would not turn up there by chance.
constexpr const char* kMailUser = "relay@example.test";
constexpr const char* kMailPassword = "relaypass7";
// DavServer is started without being told these, so they have to match the account it accepts. The
// user name reaches the dialog through the outgoing from address, the password by typing.
constexpr const char* kDavUser = "labuser";
constexpr const char* kDavPassword = "labpass1";

// The sink is shared between tests and its command list is treated as cumulative: a test takes the
// size beforehand and compares against that, not against zero.
PrivateSmtpSink& relaySink()
{
    return e2e::sharedSmtpSink(PELRANO_E2E_DATA_DIR "/smtp_sink.py");
}

// Starts one Dovecot before the first test and ends it after the last. The server is static so
// that fixtures can reach it without holding the environment object.
class RelayDovecot : public testing::Environment {
public:
    void SetUp() override
    {
        PrivateDovecot::Options options;
        options.users = {{kMailUser, kMailPassword}};
        // Goes with setSSL(0) in storeMailAccount: the account connects to the plain ports and
        // turns to TLS from there.
        options.implicitTLS = false;
        // The reader logs in with LOGIN, whose arguments the program log must not show.
        options.cramMD5 = false;
        server = std::make_unique<PrivateDovecot>();
        // A failed start is not reported here. The object stays in place, and
        // SettingsAccountE2E::SetUp asks it for startError() and skipReason() before a test uses
        // it.
        server->start(options);
    }
    void TearDown() override { server.reset(); }
    static inline std::unique_ptr<PrivateDovecot> server;
};
// Initialising this variable is what registers the environment, before the tests run. GoogleTest
// takes ownership of the object, so it must not be deleted here.
testing::Environment* const relayDovecot = testing::AddGlobalTestEnvironment(new RelayDovecot);

// The dialog on the PRINT_REMOTELY page with the program log recorded, and its TEST run to the end.
class RelayAccountDialogE2E : public test::PreferencesDialogTest {
protected:
    void SetUp() override
    {
        test::PreferencesDialogTest::SetUp();
        // The services have to be complete before openDialog, which hands them to the dialog's
        // constructor; the loop comes from the app, so the base SetUp goes first.
        services.loop = &app->GetEventLoop();
        services.programLog = &programLog;
    }
    void TearDown() override
    {
        // Cleared so that the next test does not start with this one's authorities, which may lie
        // in this fixture's own temporary folder.
        setTLSTrustLocation("", "");
        test::PreferencesDialogTest::TearDown();
    }

    // The account has to be in the settings before this call, since loadControls brings it into
    // the controls. What a test types afterwards overrides a single field, such as one wrong
    // password in an otherwise right account.
    std::unique_ptr<PreferencesDialog> openDialog()
    {
        auto dialog = std::make_unique<PreferencesDialog>(services);
        dialog->ExecuteCommand(kPrintRemotelyTab);
        dialog->loadControls();
        return dialog;
    }
    // Steps the loop until `done` holds (two minutes at most).
    bool runUntil(const std::function<bool()>& done)
    {
        return test::stepUntil(
            app->GetEventLoop(),
            [&] {
                // Pending callbacks run before the check, so that the condition sees what they
                // changed in the same step.
                runPendingCallbacks(0);
                return done();
            },
            e2e::kPatience);
    }
    // Presses TEST and waits for the status line's result.
    std::string testToEnd(PreferencesDialog& dialog, int presses = 1)
    {
        // The presses are all sent before the loop is stepped again, so with two of them the
        // second arrives before the first run's result has been waited for.
        for (int i = 0; i < presses; ++i)
            dialog.ExecuteCommand(kTestRelayAccountCommand);
        // Both conditions are needed: a hidden pane or any other text counts as still running.
        // After a timeout the test goes on, and the text returned then also fails the caller's
        // comparison.
        EXPECT_TRUE(runUntil([&] {
            const std::string text = textOf(dialog.testStatusPane);
            return dialog.testStatusPane->IsVisible() && (text == "Tested OK" || text == "Test failed");
        })) << textOf(dialog.testStatusPane)
            << "\n"
            << serverLog();
        return textOf(dialog.testStatusPane);
    }
    // What the server under test logged, for failure messages.
    virtual std::string serverLog() const { return {}; }
    static ColourValue green() { return makeRGB(0, 180, 100); }
    static ColourValue red() { return makeRGB(255, 0, 0); }
    // None of these secrets in the program log.
    void expectNotLogged(const std::vector<std::string>& secrets) const
    {
        // Looks for the secret as a substring anywhere in a line, so it is also caught inside a
        // longer protocol line. An empty secret would match at position 0 of any line, so pass
        // none.
        for (const std::string& line : programLog.lines) {
            for (const std::string& secret : secrets)
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }

    test::TempFolder authorities;
    test::RecordingLogger programLog;
};

class SettingsAccountE2E : public RelayAccountDialogE2E {
protected:
    void SetUp() override
    {
        RelayAccountDialogE2E::SetUp();
        PELRANO_NEED_PEER(RelayDovecot::server->startError(), RelayDovecot::server->skipReason());
        PELRANO_NEED_PEER(relaySink().startError(), relaySink().skipReason());
        // One TEST of a mail account talks to both Dovecot and the sink, but the trust location
        // takes a single file, so the two authorities are joined into one PEM file.
        test::writeWholeFile(authorities.file("ca.pem"), test::readWholeFile(RelayDovecot::server->caFile()) +
                                                             test::readWholeFile(relaySink().caFile()));
        setTLSTrustLocation(authorities.file("ca.pem"), "");
    }
    std::string serverLog() const override { return RelayDovecot::server->log(); }

    // A mail relay account in the settings: the incoming server of the protocol over STARTTLS,
    // the sink's main listener with its login.
    void storeMailAccount(std::uint8_t protocol)
    {
        EmailAccountInfo& mail = settings->relayMailAccount;
        mail.setProtocol(protocol);
        mail.setServer("localhost");
        // The port has to follow the protocol: POP gets pop3Port(), anything else imapPort().
        mail.setPort(static_cast<std::uint16_t>(protocol == EmailAccountInfo::kProtocolPOP
                                                    ? RelayDovecot::server->pop3Port()
                                                    : RelayDovecot::server->imapPort()));
        mail.setSSL(0);
        mail.setUserName(UString(kMailUser));
        mail.setPassword(UString(kMailPassword));
        // A reference into the mail account, so the changes below land in the settings.
        SMTPAccount& outgoing = mail.getOutgoing();
        outgoing.setServer("localhost");
        outgoing.setPort(relaySink().port("main"));
        outgoing.setFromAddress("relay@example.test");
        outgoing.setUseAuthentication(1);
        // The outgoing login differs from the incoming one, so a test can spoil either password
        // and know which server refused.
        outgoing.setUserName(UString(PrivateSmtpSink::kUser));
        outgoing.setPassword(UString(PrivateSmtpSink::kPassword));
        settings->setFlag(PreferencesFlag::proxyEmail, 1);
    }
    // No password of the tests in the program log.
    void expectNoPasswordLogged() const
    {
        expectNotLogged({kMailPassword, PrivateSmtpSink::kPassword, kDavPassword, "wrongpass"});
    }
};

TEST_F(SettingsAccountE2E, RightLoginsTestOKForIMAPAndPOP)
{
    for (const std::uint8_t protocol : {EmailAccountInfo::kProtocolIMAP, EmailAccountInfo::kProtocolPOP}) {
        SCOPED_TRACE(static_cast<int>(protocol));
        storeMailAccount(protocol);
        // Taken anew for each protocol, because the IMAP round has already added its commands when
        // the POP round starts.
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
    // The incoming password stays right, so the failure can come only from the outgoing login.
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
    const std::size_t before = RelayDovecot::server->logins().size();
    EXPECT_EQ(testToEnd(*dialog, 2), "Tested OK");
    // Waits for the one expected login, then compares exactly: with 2 logins before, the list must
    // hold 3, and a second run that had logged in by then would make it 4.
    EXPECT_EQ(RelayDovecot::server->awaitLogins(before + 1).size(), before + 1)
        << RelayDovecot::server->log();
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
        settings->cloudRelayServer.setKind(NetworkServer::kKindWebDAV);
        settings->cloudRelayServer.setAddress(UString(server.url().c_str()));
        // With no mail protocol set, the kind of cloudRelayServer decides what the dialog shows;
        // the assertion on relayKindIndex checks this before anything is typed.
        settings->relayMailAccount.setProtocol(0);
        settings->relayMailAccount.getOutgoing().setFromAddress(kDavUser);
        settings->setFlag(PreferencesFlag::proxyCloud, 1);
        auto dialog = openDialog();
        ASSERT_EQ(dialog->relayKindIndex(), kRelayKindWebDAV);
        typeInto(dialog->accountPasswordField, c.password);
        // The access log runs on through both cases. The right password takes the count from 0 to
        // 1, the wrong one must leave it at 1, hence the difference and not the total.
        const int listingsBefore = server.accessLines({"PROPFIND /dav/ "});
        EXPECT_EQ(testToEnd(*dialog), c.result) << server.log();
        // nginx writes its access line after the reply.
        EXPECT_TRUE(e2e::waitFor(
            [&] { return server.accessLines({"PROPFIND /dav/ "}) - listingsBefore >= c.listings; }));
        EXPECT_EQ(server.accessLines({"PROPFIND /dav/ "}) - listingsBefore, c.listings);
    }
    // Covers both cases: testing a WebDAV account creates no folder, unlike the cloud kind, whose
    // test begins with createDir.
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
    // The incoming login is tried first and its refusal ends the run, so the sink's command count
    // must not move.
    EXPECT_EQ(relaySink().commands().size(), commandsBefore) << "no SMTP connection";
    // Shows that the LOGIN command did reach the log with its arguments masked; without it, the
    // password check below would also pass on an empty log.
    EXPECT_TRUE(programLog.hasContaining("LOGIN ***")) << testing::PrintToString(programLog.lines);
    expectNoPasswordLogged();
}

// The cloud kind against the relay peer, whose host comes from the protocol constants the peer
// installs. The peer knows "relay-one" with "first pass phrase"; another pass phrase is refused.
class SettingsCloudE2E : public RelayAccountDialogE2E {
protected:
    // One peer serves the whole suite. The proxy variables are removed before it starts, so that a
    // proxy set in the caller's environment does not come between the program and the peer.
    static void SetUpTestSuite()
    {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        s_peer = new e2e::CloudPeer(PELRANO_CLOUD_PEER);
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        RelayAccountDialogE2E::SetUp();
        // A fatal failure here skips the test body, but TearDown still runs, so TearDown must cope
        // with a protocol that was not yet registered.
        ASSERT_TRUE(s_peer->ready()) << s_peer->log();
        setTLSTrustLocation(test::testCertificates().caFile, "");
        registerCloudRelayProtocol(actions);
        // Answers yes to the dialog's question, so that the delete command goes ahead without a
        // user.
        services.confirm = [](const UString&) { return true; };
        services.deleteCloudAccount = [this](const NetworkServer& server,
                                             std::function<void(bool, const UString&)> done) {
            deleteCloudAccount(app->GetEventLoop(), server, std::move(done));
        };
    }
    void TearDown() override
    {
        // The protocol was registered with this fixture's actions, so the registration is taken
        // out while they still exist.
        registerFileSystemProtocolMaker(NetworkServer::kKindCloudRelay, nullptr);
        RelayAccountDialogE2E::TearDown();
    }
    std::string serverLog() const override { return s_peer->log(); }

    // The cloud kind with the relay identity in the settings, as SAVE stores it.
    void storeCloudAccount(const char* passPhrase)
    {
        settings->cloudRelayServer.setKind(NetworkServer::kKindCloudRelay);
        settings->cloudRelayServer.setAddress(UString("Pelrano Cloud"));
        settings->relayMailAccount.setProtocol(0);
        settings->setFlag(PreferencesFlag::proxyCloud, 1);
        settings->relayIdentifier = UString("relay-one");
        settings->relayPassPhrase = UString(passPhrase);
    }
    // The requests the peer received from `from` on: "action:path:verdict" each.
    std::vector<std::string> requestsFrom(std::size_t from) const
    {
        // Reads a string value from a request line by text search, which needs exactly one space
        // after the colon. A missing field gives "-", an empty one an empty string: action dirList
        // with an empty path and verdict ok becomes "dirList::ok".
        const auto field = [](const std::string& line, const std::string& name) {
            const std::string key = "\"" + name + "\": \"";
            const std::size_t at = line.find(key);
            if (at == std::string::npos)
                return std::string("-");
            const std::size_t start = at + key.size();
            return line.substr(start, line.find('"', start) - start);
        };
        std::vector<std::string> seen;
        const std::vector<std::string> all = s_peer->requests();
        for (std::size_t i = from; i < all.size(); ++i)
            seen.push_back(field(all[i], "action") + ":" + field(all[i], "path") + ":" +
                           field(all[i], "verdict"));
        return seen;
    }

    static inline e2e::CloudPeer* s_peer = nullptr;
    test::RecordingCloudActions actions;
};

TEST_F(SettingsCloudE2E, TestCreatesTheFolderThenListsItAndAWrongPassPhraseFails)
{
    const struct {
        const char* passPhrase;
        const char* result;
        std::vector<std::string> requests;
    } cases[] = {
        {"first pass phrase", "Tested OK", {"createDir:Pelrano:ok", "dirList::ok"}},
        // The refused folder creation ends the test before the listing.
        {"not the pass phrase", "Test failed", {"createDir:Pelrano:pass"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passPhrase);
        storeCloudAccount(c.passPhrase);
        auto dialog = openDialog();
        ASSERT_EQ(dialog->relayKindIndex(), kRelayKindCloud);
        const std::size_t before = s_peer->requests().size();
        EXPECT_EQ(testToEnd(*dialog), c.result);
        EXPECT_EQ(dialog->testStatusPane->GetColorValue(),
                  std::string(c.result) == "Tested OK" ? green() : red());
        // Compares the whole list, so an extra request, a missing one or a changed order fails
        // too.
        EXPECT_EQ(requestsFrom(before), c.requests);
    }
    expectNotLogged({"first pass phrase", "not the pass phrase"});
}

TEST_F(SettingsCloudE2E, DeleteAccountDeletesTheRootOnceAndKeepsTheIdentityWhenRefused)
{
    const struct {
        const char* passPhrase;
        const char* verdict;
        const char* logged;
        bool identityKept;
    } cases[] = {
        {"not the pass phrase", "pass", "Cloud relay account not deleted: ", true},
        {"first pass phrase", "ok", "Cloud relay account deleted", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passPhrase);
        // Stored again for each case, because a successful deletion clears the identity from the
        // settings.
        storeCloudAccount(c.passPhrase);
        alerts.clear();
        // The wait below ends on "Cloud relay account", which both outcomes log. A line left from
        // the first case would end the second wait at once.
        programLog.lines.clear();
        auto dialog = openDialog();
        const std::size_t before = s_peer->requests().size();
        dialog->ExecuteCommand(kDeleteRelayAccountCommand);
        EXPECT_TRUE(runUntil([&] { return programLog.hasContaining("Cloud relay account"); }))
            << s_peer->log();
        // Tells the outcomes apart: "Cloud relay account deleted" is not contained in "Cloud relay
        // account not deleted: ".
        EXPECT_TRUE(programLog.hasContaining(c.logged)) << testing::PrintToString(programLog.lines);
        // Exactly one request for the root is expected, so a refused deletion must not be tried
        // again.
        EXPECT_EQ(requestsFrom(before), std::vector<std::string>{std::string("deleteDir:/:") + c.verdict});
        // A refusal is shown to the user in one alert; a success is only logged.
        EXPECT_EQ(alerts.size(), c.identityKept ? 1u : 0u) << testing::PrintToString(alerts);
        EXPECT_EQ(settings->relayIdentifier == UString("relay-one"), c.identityKept);
        // The check box follows the identity: still on after a refusal, off once the account is
        // gone.
        EXPECT_EQ(dialog->remotePrintingCheckBox->IsChecked(), c.identityKept);
    }
    expectNotLogged({"first pass phrase", "not the pass phrase"});
}

} // namespace
} // namespace pelrano
