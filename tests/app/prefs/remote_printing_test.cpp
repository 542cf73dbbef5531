// The Print Remotely page of the settings dialog: the relay kind a stored account selects, the
// controls each kind shows, the advanced-settings notice, saving each kind, the Gmail address
// rule, CANCEL keeping the stored account, and the cloud relay account's id, link and deletion.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_template.h"
#include "app/prefs/relay_account.h"
#include "app/support/preferences_fixture.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_popup_menu.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/drawing/drawing_state.h"
#include "framework/support/dialog_driver.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_pane.h"
#include "mail/cloud/cloud_account_link.h"
#include "net/support/net_helpers.h"
#include "settings/preferences.h"
#include "settings/smtp_account.h"

namespace pelrano {
namespace {

using test::DialogDriver;
using Flag = PreferencesFlag;
using test::RecordingLogger;

using test::textOf;
using test::typeInto;

// The user's choice of a kind in the popup (with its change notice).
void chooseRelayKind(PreferencesDialog& dialog, std::int32_t kind)
{
    // Menu items count from 1 and kinds from 0, so the kind that stands first in the popup is item
    // 1.
    dialog.relayKindPopup->GetPopupMenu()->SelectItem(kind + 1, 0, true);
}

// A click on the remote-printing box: its value turns, then its command.
void clickRemotePrinting(PreferencesDialog& dialog)
{
    // Each call turns the box over, so two calls in a row bring it back to where it was, as the
    // CANCEL test does.
    dialog.remotePrintingCheckBox->SetChecked(!dialog.remotePrintingCheckBox->IsChecked());
    dialog.ExecuteCommand(kRemotePrintingCommand);
}

// The alerts the account managers show through the program's alert hook.
std::vector<std::string>& remotePrintingManagerAlerts()
{
    // The hook is handed a plain function, which cannot capture a fixture, so the texts live in a
    // static. It outlasts each test, and SetUp must empty it or one test would count another's
    // alerts.
    static std::vector<std::string> texts;
    return texts;
}

// These texts are kept apart from the alerts list the other checks read, so a test can tell a
// manager's refusal from a notice of the dialog itself.
void recordRemotePrintingManagerAlert(const UString& message)
{
    remotePrintingManagerAlerts().push_back(utf8Of(message));
}

// Replaces the services that would reach outside the dialog with recorders, and holds the answers
// they give. A test changes settings and answers first, opens a dialog through openAt or
// runDialog, then compares the recorders and the settings, in memory or read back through reread.
class RemotePrintingTest : public test::PreferencesDialogTest {
protected:
    void SetUp() override
    {
        // The base goes first, so that what it puts into the services is replaced by the recorders
        // below and not the other way round.
        test::PreferencesDialogTest::SetUp();
        remotePrintingManagerAlerts().clear();
        setAlertHook(recordRemotePrintingManagerAlert);
        // Counts the requests to stop the relays. Tests set the count back to 0 before the step
        // they measure, so that earlier saves do not add to it.
        services.effects.stopRelays = [this] { ++relayStops; };
        services.programLog = &programLog;
        services.setClipboardText = [this](const UString& text) { clipboard.push_back(utf8Of(text)); };
        services.confirm = [this](const UString& question) {
            // The question is kept before the answer goes back, so a declined question is listed
            // too. Questions from askShare join the same list in the order they were asked.
            questions.push_back(utf8Of(question));
            return confirmAnswer;
        };
        services.askShare = [this](const UString& question) {
            questions.push_back(utf8Of(question));
            return shareAnswer;
        };
        // Records the address and reports success; no browser or mail program starts.
        services.openAddress = [this](const std::string& address) {
            opened.push_back(address);
            return true;
        };
        services.remotePrintingHelpPage = "https://m.example.test/help.html#remotePrint";
    }
    void TearDown() override
    {
        // The hook belongs to the program and not to the fixture, so it is taken out before the
        // base goes down and cannot record for a later test.
        setAlertHook(nullptr);
        test::PreferencesDialogTest::TearDown();
    }

    // A dialog at the tab with its controls loaded, as opening it does before it shows.
    std::unique_ptr<PreferencesDialog> openAt(std::int32_t tab)
    {
        // Loading reads the settings as they are now, so a test must finish preparing them before
        // it calls openAt. A dialog opened earlier does not stand in for a new one.
        auto dialog = std::make_unique<PreferencesDialog>(services);
        dialog->ExecuteCommand(tab);
        dialog->loadControls();
        return dialog;
    }
    // Runs a dialog on screen at the tab with the steps, then presses Escape; answers how it
    // ended.
    std::int32_t runDialog(std::int32_t tab,
                           const std::vector<std::function<void(PreferencesDialog&)>>& steps)
    {
        // The steps are queued and run inside dialog.run(), in order. If a step ends the dialog
        // with OK, that is the answer; if the OK is refused, the dialog stays up and the Escape
        // queued last ends it with kCancelCommand. The dialog outlives the driver, whose steps
        // refer to it.
        PreferencesDialog dialog(services);
        dialog.ExecuteCommand(tab);
        DialogDriver driver(*app);
        // Comes before the caller's steps, so whatever they type replaces these values and is not
        // overwritten by them.
        driver.then([&dialog] { enterValidValues(dialog); });
        // The queued lambda copies the step and does not refer to the loop's variable, which is
        // gone by the time the dialog runs it.
        for (const auto& step : steps)
            driver.then([&dialog, step] { step(dialog); });
        driver.then([] { DialogDriver::pressEscape(); });
        return dialog.run();
    }
    std::unique_ptr<Preferences> reread() const
    {
        // Loading into a new object shows what was really stored; the settings in memory would
        // pass a check even if nothing had been written.
        auto read = std::make_unique<Preferences>();
        // An ASSERT would not compile here, because it returns without a value and reread has to
        // return one. A failed load is reported and the caller goes on with the object.
        EXPECT_EQ(read->load(), 1);
        return read;
    }
    // A stored IMAP relay account with its logins, remote printing on.
    void storeImapAccount(const char* host)
    {
        // No port is set, so on new settings it stays 0, and the dialog then shows the default
        // 143. The incoming and outgoing logins differ, so a mix-up between them would show in a
        // check.
        EmailAccountInfo& mail = settings->relayMailAccount;
        mail.setProtocol(EmailAccountInfo::kProtocolIMAP);
        mail.setServer(UString(host));
        mail.setUserName(UString("reader"));
        mail.setPassword(UString("secret"));
        mail.getOutgoing().setUserName(UString("sender"));
        mail.getOutgoing().setPassword(UString("outsecret"));
        mail.getOutgoing().setFromAddress(UString("me@example.test"));
        settings->setFlag(Flag::proxyEmail, 1);
        // A failure here leaves this helper but not the test that called it, which goes on with
        // its next line.
        ASSERT_TRUE(settings->save());
    }

    RecordingLogger programLog;
    int relayStops = 0;
    std::vector<std::string> clipboard;
    std::vector<std::string> questions;
    std::vector<std::string> opened;
    // What the confirm service answers; a test that needs a refusal sets it to false before the
    // command.
    bool confirmAnswer = true;
    // What the share question answers: kOkCommand, or the number of one of its other buttons.
    std::int32_t shareAnswer = kOkCommand;
};

// Loading a kind must leave the login alone, although a user's choice in the popup empties it; the
// CANCEL test covers that other path. Mixing the two would wipe a stored login just by opening the
// page.
TEST_F(RemotePrintingTest, TheStoredAccountSelectsItsKindWithoutClearingIt)
{
    // The mail protocol decides first and the server kind counts where no mail protocol applies.
    // The POP row carries the same server kind 4 as the WebDAV row and still gives POP. For IMAP
    // the host must match a preset exactly: "IMAP.gmail.com" differs in case and loads as plain
    // IMAP. A server kind without a page of its own, such as 7, falls back to the cloud relay.
    const struct {
        const char* name;
        std::uint8_t protocol;
        const char* host;
        std::uint8_t serverKind;
        std::int32_t kind;
    } cases[] = {
        {"AOL preset", EmailAccountInfo::kProtocolIMAP, "imap.aol.com", 0, kRelayKindAOL},
        {"Yahoo preset", EmailAccountInfo::kProtocolIMAP, "imap.mail.yahoo.com", 0, kRelayKindYahoo},
        {"Gmail preset", EmailAccountInfo::kProtocolIMAP, "imap.gmail.com", 40, kRelayKindGmail},
        {"preset in other case", EmailAccountInfo::kProtocolIMAP, "IMAP.gmail.com", 0, kRelayKindIMAP},
        {"own IMAP host", EmailAccountInfo::kProtocolIMAP, "mail.example.test", 0, kRelayKindIMAP},
        {"POP", EmailAccountInfo::kProtocolPOP, "imap.gmail.com", 4, kRelayKindPOP},
        {"cloud relay", 0, "", 40, kRelayKindCloud},
        {"WebDAV", 0, "", 4, kRelayKindWebDAV},
        {"other server kind", 0, "", 7, kRelayKindCloud},
        {"other protocol", EmailAccountInfo::kProtocolOWA, "", 0, kRelayKindCloud},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->relayMailAccount.setProtocol(c.protocol);
        settings->relayMailAccount.setServer(UString(c.host));
        settings->relayMailAccount.setUserName(UString("reader"));
        settings->relayMailAccount.setPassword(UString("secret"));
        // Set in each turn, since the settings object is shared by all rows and would otherwise
        // keep the kind of the row before.
        settings->cloudRelayServer.setKind(c.serverKind);
        auto dialog = openAt(kPrintRemotelyTab);
        EXPECT_EQ(dialog->relayKindIndex(), c.kind);
        EXPECT_EQ(utf8Of(dialog->relayDraft.mail.getUserName()), "reader");
        EXPECT_EQ(utf8Of(dialog->relayDraft.mail.getPassword()), "secret");
        // The draft and the field are checked separately: the draft could hold the password while
        // the page shows an empty field, and a save would then lose it.
        EXPECT_EQ(textOf(dialog->accountPasswordField), "secret");
    }
    // The popup holds the seven kinds; only the first is translated.
    auto dialog = openAt(kPrintRemotelyTab);
    CPopupMenu* menu = dialog->relayKindPopup->GetPopupMenu();
    // Stops the test on a wrong count, since the loop below asks for items 1 to 7 by number.
    ASSERT_EQ(menu->GetItemCount(), 7);
    std::vector<std::string> items;
    for (std::int32_t item = 1; item <= 7; ++item) {
        std::string text;
        menu->GetItemText(item, text);
        items.push_back(text);
    }
    EXPECT_EQ(items,
              (std::vector<std::string>{"Pelrano Cloud", "AOL", "Yahoo", "Gmail", "IMAP", "POP", "WebDAV"}));
    EXPECT_TRUE(alerts.empty()) << "loading shows no notice";
}

TEST_F(RemotePrintingTest, EachKindShowsItsControls)
{
    // Shown: server settings, Gmail notice, URL, address and password, cloud account controls.
    const struct {
        // The row with -1 stands for no kind chosen: the address and password remain, and neither
        // the server settings nor the cloud controls show.
        std::int32_t kind;
        bool servers, notice, url, login, cloud;
    } cases[] = {
        {-1, false, false, false, true, false},
        {kRelayKindCloud, false, false, false, false, true},
        {kRelayKindAOL, false, true, false, true, false},
        {kRelayKindYahoo, false, true, false, true, false},
        {kRelayKindGmail, false, true, false, true, false},
        {kRelayKindIMAP, true, true, false, true, false},
        {kRelayKindPOP, true, true, false, true, false},
        {kRelayKindWebDAV, false, false, true, true, false},
    };
    // One dialog serves all rows, so each kind must also hide what the kind before it had shown.
    // WebDAV after POP, for example, has to take the server settings and the notice away again.
    auto dialog = openAt(kPrintRemotelyTab);
    PreferencesDialog& d = *dialog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Shown on purpose before the call, so that finding it hidden below proves the change of
        // kind hid it.
        d.testStatusPane->Show();
        d.showRelayKindFields(c.kind);
        EXPECT_EQ(d.serverSettingsPane->IsVisible(), c.servers);
        EXPECT_EQ(d.gmailWarningText->IsVisible(), c.notice);
        EXPECT_EQ(d.urlLabel->IsVisible(), c.url);
        EXPECT_EQ(d.urlField->IsVisible(), c.url);
        // The casts give the list one element type; the views are of different classes, and a
        // braced list in a range-for cannot be deduced from mixed pointers.
        for (const CView* view :
             {static_cast<const CView*>(d.emailAddressLabel), static_cast<const CView*>(d.emailAddressField),
              static_cast<const CView*>(d.passwordLabel), static_cast<const CView*>(d.accountPasswordField)})
            EXPECT_EQ(view->IsVisible(), c.login);
        for (const CView* view : {static_cast<const CView*>(d.cloudAccountIdText),
                                  static_cast<const CView*>(d.deleteAccountButton),
                                  static_cast<const CView*>(d.shareAccountButton)})
            EXPECT_EQ(view->IsVisible(), c.cloud);
        EXPECT_FALSE(d.testStatusPane->IsVisible());
    }
    EXPECT_TRUE(alerts.empty()) << "off screen the notice never shows";

    // The outgoing login fields follow their box; the SSL boxes set their default ports.
    d.outgoingLoginBox->SetChecked(false);
    // SetChecked changes the value without the dialog acting on it. The command has to follow, or
    // the fields would stay as they were.
    d.ExecuteCommand(kOutgoingLoginCommand);
    EXPECT_FALSE(d.outgoingUserField->IsVisible());
    EXPECT_FALSE(d.outgoingPasswordField->IsVisible());
    d.outgoingLoginBox->SetChecked(true);
    d.ExecuteCommand(kOutgoingLoginCommand);
    EXPECT_TRUE(d.outgoingPasswordLabel->IsVisible());
    // Runs with SSL first and then without, so the second turn also proves that unticking brings
    // the plain port back over the one the first turn set.
    for (const bool ssl : {true, false}) {
        d.outgoingSSLBox->SetChecked(ssl);
        d.ExecuteCommand(kOutgoingSslCommand);
        EXPECT_EQ(textOf(d.outgoingPortField), ssl ? "465" : "25");
        for (const std::int32_t kind : {kRelayKindIMAP, kRelayKindPOP, kRelayKindWebDAV}) {
            // The kind has to be chosen before the SSL command, because the command picks the port
            // by kind.
            chooseRelayKind(d, kind);
            d.incomingSSLBox->SetChecked(ssl);
            d.ExecuteCommand(kIncomingSslCommand);
            // POP has its own pair, 995 and 110. WebDAV is treated like IMAP and gets 993 or 143,
            // although its page does not show the server settings.
            const char* expected = kind == kRelayKindPOP ? (ssl ? "995" : "110") : (ssl ? "993" : "143");
            EXPECT_EQ(textOf(d.incomingPortField), expected) << kind;
        }
    }
}

// The notice is for the two kinds with free server settings. It belongs to a dialog that is on
// screen, so these cases go through runDialog; openAt would show none.
TEST_F(RemotePrintingTest, TheAdvancedNoticeShowsOncePerDialogOnScreen)
{
    const std::string notice =
        "If you don't want to use the default Gmail settings then you need to know your account "
        "details from your email or WebDAV provider.";
    // In the first row three choices would each qualify, yet one notice is expected. In the
    // second, choosing Gmail first neither shows the notice nor uses it up, so POP still brings
    // it.
    const struct {
        const char* name;
        std::vector<std::int32_t> kinds;
        std::size_t notices;
    } cases[] = {
        {"IMAP, POP, IMAP", {kRelayKindIMAP, kRelayKindPOP, kRelayKindIMAP}, 1},
        {"POP first", {kRelayKindGmail, kRelayKindPOP}, 1},
        {"WebDAV", {kRelayKindWebDAV, kRelayKindCloud, kRelayKindWebDAV}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list belongs to the fixture and gathers across dialogs, so each row empties it to
        // count its own.
        alerts.clear();
        runDialog(kPrintRemotelyTab, {[&](PreferencesDialog& d) {
                      clickRemotePrinting(d);
                      for (std::int32_t kind : c.kinds)
                          chooseRelayKind(d, kind);
                  }});
        // Builds the expected list from a count and a text: 1 gives a list with the notice once, 0
        // an empty list. Any other alert during the run would fail the comparison as well.
        EXPECT_EQ(alerts, std::vector<std::string>(c.notices, notice));
    }
    // A new dialog shows it again.
    alerts.clear();
    runDialog(kPrintRemotelyTab, {[&](PreferencesDialog& d) {
                  clickRemotePrinting(d);
                  chooseRelayKind(d, kRelayKindPOP);
              }});
    EXPECT_EQ(alerts.size(), 1u);
}

// The notice is modal: the page behind it is what the user sees meanwhile, so it must already
// show the chosen kind's rows, without the cloud account's buttons, and the kind's port.
TEST_F(RemotePrintingTest, ThePageBehindTheNoticeShowsTheChosenKind)
{
    for (const std::int32_t kind : {kRelayKindIMAP, kRelayKindPOP}) {
        SCOPED_TRACE(kind);
        // The alert service is replaced before the dialog exists, so it reaches the dialog through
        // this pointer, which the step sets before it chooses a kind.
        PreferencesDialog* shown = nullptr;
        std::vector<std::string> behind;
        // Called in the middle of the popup's change, at the moment the notice would be up, so it
        // captures the page as it stands then. Checking after the choice returned would miss rows
        // that are arranged too late. If no notice came, the list would stay empty and the
        // comparison below would fail.
        services.alert = [&](const char*) {
            const PreferencesDialog& d = *shown;
            const auto seen = [](const CView* view) { return view->IsShownOnScreen() ? "shown" : "hidden"; };
            behind = {seen(d.serverSettingsPane), seen(d.emailAddressField),   seen(d.accountPasswordField),
                      seen(d.passwordLabel),      seen(d.deleteAccountButton), seen(d.shareAccountButton),
                      seen(d.cloudAccountIdText), textOf(d.incomingPortField)};
        };
        runDialog(kPrintRemotelyTab, {[&](PreferencesDialog& d) {
                      shown = &d;
                      clickRemotePrinting(d);
                      chooseRelayKind(d, kind);
                  }});
        // The order matches the list filled in the alert. SSL is not ticked in this run, so the
        // ports are the plain ones, 110 for POP and 143 for IMAP.
        EXPECT_EQ(behind, (std::vector<std::string>{"shown", "shown", "shown", "shown", "hidden", "hidden",
                                                    "hidden", kind == kRelayKindPOP ? "110" : "143"}));
    }
}

// Each kind is edited in one dialog, saved, read back into new settings and then opened in a
// second dialog. The second dialog must find the same kind from the stored data alone and must see
// nothing to change.
TEST_F(RemotePrintingTest, SavingStoresEachKind)
{
    // Pairs what the user types with what must be found after reading back, so one loop can run
    // all kinds.
    struct Case {
        const char* name;
        std::int32_t kind;
        std::function<void(PreferencesDialog&)> edit;
        std::function<void(const Preferences&)> check;
    };
    // For the provider kinds an address and a password are enough. The servers, ports, SSL and the
    // outgoing login are expected to follow from the kind.
    auto typeLogin = [](PreferencesDialog& d) {
        typeInto(d.emailAddressField, "me@gmail.com");
        typeInto(d.accountPasswordField, "pw");
        // Ignored by the provider kinds.
        typeInto(d.incomingServerField, "elsewhere.test");
        typeInto(d.outgoingServerField, "smtp.elsewhere.test");
    };
    // Every value differs from the others and from the defaults, so a field saved to the wrong
    // place is noticed. The SSL boxes are ticked without their command, which would replace 1993
    // and 1465 with the default ports.
    auto typeServers = [](PreferencesDialog& d) {
        typeInto(d.emailAddressField, "me@example.test");
        typeInto(d.accountPasswordField, "pw");
        typeInto(d.incomingServerField, "mail.example.test");
        typeInto(d.incomingPortField, "1993");
        d.incomingSSLBox->SetChecked(true);
        typeInto(d.incomingUserField, "reader");
        typeInto(d.outgoingServerField, "smtp.example.test");
        typeInto(d.outgoingPortField, "1465");
        d.outgoingSSLBox->SetChecked(true);
        d.outgoingLoginBox->SetChecked(true);
        typeInto(d.outgoingUserField, "sender");
        typeInto(d.outgoingPasswordField, "outpw");
    };
    // Makes a check for one provider from its two server names. The names are captured as
    // pointers, which is fine for the literals passed below because those last as long as the
    // program.
    auto preset = [](const char* in, const char* out) {
        return [in, out](const Preferences& s) {
            const EmailAccountInfo& mail = s.relayMailAccount;
            const SMTPAccount& outgoing = mail.getOutgoing();
            EXPECT_EQ(mail.getProtocol(), EmailAccountInfo::kProtocolIMAP);
            EXPECT_EQ(utf8Of(mail.getServer()), in);
            EXPECT_EQ(mail.getPort(), 993);
            EXPECT_EQ(mail.getSSL(), 1);
            EXPECT_EQ(utf8Of(mail.getUserName()), "me@gmail.com");
            EXPECT_EQ(utf8Of(mail.getPassword()), "pw");
            EXPECT_EQ(utf8Of(outgoing.getServer()), out);
            EXPECT_EQ(outgoing.getPort(), 465);
            EXPECT_NE(outgoing.usesAuthentication(), 0);
            EXPECT_TRUE(outgoing.testOption(SMTPAccount::kOptionSSL));
            // The one typed login serves both directions, and the address is also the sender; the
            // page has no separate outgoing login for these kinds.
            EXPECT_EQ(utf8Of(outgoing.getUserName()), "me@gmail.com");
            EXPECT_EQ(utf8Of(outgoing.getPassword()), "pw");
            EXPECT_EQ(utf8Of(outgoing.getFromAddress()), "me@gmail.com");
            EXPECT_EQ(s.testFlag(Flag::proxyEmail), 1);
            EXPECT_EQ(s.testFlag(Flag::proxyCloud), 0);
        };
    };
    auto servers = [](std::uint8_t protocol) {
        return [protocol](const Preferences& s) {
            const EmailAccountInfo& mail = s.relayMailAccount;
            const SMTPAccount& outgoing = mail.getOutgoing();
            EXPECT_EQ(mail.getProtocol(), protocol);
            EXPECT_EQ(utf8Of(mail.getServer()), "mail.example.test");
            EXPECT_EQ(mail.getPort(), 1993);
            EXPECT_EQ(mail.getSSL(), 1);
            EXPECT_EQ(utf8Of(mail.getUserName()), "reader");
            EXPECT_EQ(utf8Of(mail.getPassword()), "pw");
            EXPECT_EQ(utf8Of(outgoing.getFromAddress()), "me@example.test");
            EXPECT_EQ(utf8Of(outgoing.getServer()), "smtp.example.test");
            EXPECT_EQ(outgoing.getPort(), 1465);
            EXPECT_NE(outgoing.usesAuthentication(), 0);
            EXPECT_EQ(utf8Of(outgoing.getUserName()), "sender");
            EXPECT_EQ(utf8Of(outgoing.getPassword()), "outpw");
            EXPECT_TRUE(outgoing.testOption(SMTPAccount::kOptionSSL));
            EXPECT_EQ(s.testFlag(Flag::proxyEmail), 1);
            // A mail relay leaves the cloud server without a kind, so the two ways of relaying are
            // not both set up.
            EXPECT_EQ(s.cloudRelayServer.getKind(), 0);
        };
    };
    const Case cases[] = {
        {"AOL", kRelayKindAOL, typeLogin, preset("imap.aol.com", "smtp.aol.com")},
        {"Yahoo", kRelayKindYahoo, typeLogin, preset("imap.mail.yahoo.com", "smtp.mail.yahoo.com")},
        {"Gmail", kRelayKindGmail, typeLogin, preset("imap.gmail.com", "smtp.gmail.com")},
        {"IMAP", kRelayKindIMAP, typeServers, servers(EmailAccountInfo::kProtocolIMAP)},
        {"POP", kRelayKindPOP, typeServers, servers(EmailAccountInfo::kProtocolPOP)},
        {"WebDAV", kRelayKindWebDAV,
         [](PreferencesDialog& d) {
             // The address field doubles as the WebDAV user name, so plain "davuser" without a
             // domain is accepted.
             typeInto(d.urlField, "https://dav.example.test/relay/");
             typeInto(d.emailAddressField, "davuser");
             typeInto(d.accountPasswordField, "davpw");
         },
         [](const Preferences& s) {
             EXPECT_EQ(s.cloudRelayServer.getKind(), NetworkServer::kKindWebDAV);
             EXPECT_EQ(utf8Of(s.cloudRelayServer.getAddress()), "https://dav.example.test/relay/");
             EXPECT_EQ(utf8Of(s.cloudRelayServer.getUserName()), "davuser");
             EXPECT_EQ(utf8Of(s.cloudRelayServer.getToken()), "davpw");
             EXPECT_TRUE(s.cloudRelayServer.isTokenProtected());
             EXPECT_EQ(utf8Of(s.relayMailAccount.getUserName()), "davuser");
             // Protocol 0 is what lets the next load look at the server kind and find WebDAV; a
             // mail protocol left here would win over it.
             EXPECT_EQ(s.relayMailAccount.getProtocol(), 0);
             EXPECT_EQ(s.testFlag(Flag::proxyCloud), 1);
             EXPECT_EQ(s.testFlag(Flag::proxyEmail), 0);
         }},
        {"cloud relay", kRelayKindCloud,
         [](PreferencesDialog& d) { typeInto(d.emailAddressField, "not stored"); },
         [](const Preferences& s) {
             // Nothing is typed for this kind. Saving makes the identity itself, and the server's
             // user name and token are taken from it.
             EXPECT_EQ(s.relayIdentifier.length(), 32);
             EXPECT_EQ(s.cloudRelayServer.getKind(), NetworkServer::kKindCloudRelay);
             EXPECT_EQ(s.cloudRelayServer.getUserName(), s.relayIdentifier);
             EXPECT_EQ(s.cloudRelayServer.getToken(), s.relayPassPhrase);
             EXPECT_TRUE(s.cloudRelayServer.isTokenProtected());
             EXPECT_EQ(utf8Of(s.cloudRelayServer.getAddress()), "Pelrano Cloud");
             // The text typed into the address field must not reach the stored account, since this
             // kind has no login of its own.
             EXPECT_TRUE(s.relayMailAccount.getUserName().isEmpty());
             EXPECT_EQ(s.testFlag(Flag::proxyCloud), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New settings for each case keep one kind's values from helping the next. The services
        // hold a plain pointer and the assignment destroys the old object, so the pointer has to
        // be set again before a dialog opens.
        settings = std::make_unique<Preferences>();
        services.settings = settings.get();
        bool changed = false;
        {
            auto dialog = openAt(kPrintRemotelyTab);
            clickRemotePrinting(*dialog);
            chooseRelayKind(*dialog, c.kind);
            c.edit(*dialog);
            typeInto(dialog->relayCheckIntervalField, "25");
            // Comes before saveControls and compares with what was stored until now. Its answer
            // tells whether the data the relays run from has changed, and the second dialog below
            // expects false from the same call.
            changed = dialog->saveRemotePrinting();
            dialog->saveControls();
            ASSERT_TRUE(settings->save());
        }
        EXPECT_TRUE(changed);
        const auto read = reread();
        // Checks the copy read back and not the settings in memory, so a value that is set but
        // never written fails here.
        c.check(*read);
        EXPECT_EQ(read->proxyCheckMins, 25);
        // Saving again without an edit changes nothing the relays run from.
        auto again = openAt(kPrintRemotelyTab);
        EXPECT_EQ(again->relayKindIndex(), c.kind);
        EXPECT_FALSE(again->saveRemotePrinting());
    }
    EXPECT_GT(holdOffsSet, 0) << "a save holds the relays' next check off";
}

TEST_F(RemotePrintingTest, ThePlainTextLoginChoiceIsOffByDefaultAndKeepsTheOtherBits)
{
    // Option bits the page does not offer for editing. Saving has to carry them over unchanged, in
    // the mail account as well as in its outgoing part.
    constexpr std::uint64_t kOtherMailBits = 0x8 | 0x20000 | 0x80000;
    constexpr std::uint8_t kOtherSMTPBits = SMTPAccount::kOptionSSL | SMTPAccount::kOptionNoCramMD5;
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        settings = std::make_unique<Preferences>();
        services.settings = settings.get();
        EmailAccountInfo& stored = settings->relayMailAccount;
        stored.setProtocol(EmailAccountInfo::kProtocolIMAP);
        stored.setServer(UString("mail.example.test"));
        stored.setUserName(UString("reader"));
        stored.setPassword(UString("pw"));
        // The stored choice is the opposite of the one about to be made, so both turns are real
        // changes. With allow true the bit starts clear and must be set; with allow false it
        // starts set and must go.
        stored.setOptions(kOtherMailBits | (allow ? 0 : EmailAccountInfo::kOptionPlainLogin));
        stored.getOutgoing().setOptions(kOtherSMTPBits | (allow ? 0 : SMTPAccount::kOptionPlainLogin));
        settings->setFlag(Flag::proxyEmail, 1);
        {
            auto dialog = openAt(kPrintRemotelyTab);
            ASSERT_NE(dialog->plainLoginBox, nullptr);
            EXPECT_EQ(dialog->plainLoginBox->IsChecked(), !allow) << "shows what is stored";
            dialog->plainLoginBox->SetChecked(allow);
            // The one box stands for two stored bits, the mail account's and the outgoing
            // server's, and both are checked after reading back.
            dialog->saveRemotePrinting();
            dialog->saveControls();
            ASSERT_TRUE(settings->save());
        }
        const auto read = reread();
        const EmailAccountInfo& mail = read->relayMailAccount;
        // The whole value is compared, not just the one bit, so a lost neighbour or a stray new
        // bit fails too.
        EXPECT_EQ(mail.getOptions(), kOtherMailBits | (allow ? EmailAccountInfo::kOptionPlainLogin : 0));
        EXPECT_EQ(mail.getOutgoing().getOptions(),
                  kOtherSMTPBits | (allow ? SMTPAccount::kOptionPlainLogin : 0));
    }
    // The loop above ends with stored settings, so new ones are needed to see the box as it is
    // without any account.
    settings = std::make_unique<Preferences>();
    services.settings = settings.get();
    auto fresh = openAt(kPrintRemotelyTab);
    EXPECT_FALSE(fresh->plainLoginBox->IsChecked()) << "off for a new account";
}

TEST_F(RemotePrintingTest, SavingWithTheBoxOffOrTheOutgoingLoginOffKeepsWhatItShould)
{
    // A bit of the account's own state, which the dialog does not show.
    constexpr std::uint64_t kOwnFlag = 0x4;
    // Set before storeImapAccount, which writes the settings, so the bit is part of the stored
    // account from the start. The last check of the test looks for it after three dialogs have
    // saved.
    settings->relayMailAccount.setFlag(kOwnFlag, true);
    storeImapAccount("mail.example.test");
    // IMAP with the outgoing login unticked: the flag goes, the stored login stays.
    {
        auto dialog = openAt(kPrintRemotelyTab);
        ASSERT_EQ(dialog->relayKindIndex(), kRelayKindIMAP);
        EXPECT_EQ(textOf(dialog->incomingPortField), "143") << "port 0 loads as the default";
        dialog->outgoingLoginBox->SetChecked(false);
        // Turning the outgoing login off is saved by saveControls but does not count as a change
        // of the account, so the answer is false.
        EXPECT_FALSE(dialog->saveRemotePrinting()) << "the login and servers are as stored";
        dialog->saveControls();
    }
    const SMTPAccount& outgoing = settings->relayMailAccount.getOutgoing();
    EXPECT_EQ(outgoing.usesAuthentication(), 0);
    EXPECT_EQ(utf8Of(outgoing.getUserName()), "sender");
    EXPECT_EQ(utf8Of(outgoing.getPassword()), "outsecret");

    // The box unticked: both switches off, the logins emptied, the kind and interval stored,
    // and the relays told to stop.
    relayStops = 0;
    {
        // Opened at another page than the remote printing one: the box and the save work without
        // that page being in front.
        auto dialog = openAt(kAdvancedTab);
        clickRemotePrinting(*dialog);
        EXPECT_FALSE(dialog->relayAccountPane->IsVisible());
        // Turning the box off empties the login on the page at once, before anything is saved.
        EXPECT_EQ(textOf(dialog->emailAddressField), "");
        typeInto(dialog->relayCheckIntervalField, "40");
        dialog->saveControls();
    }
    EXPECT_EQ(settings->testFlag(Flag::proxyEmail), 0);
    EXPECT_EQ(settings->testFlag(Flag::proxyCloud), 0);
    EXPECT_EQ(settings->relayMailAccount.getProtocol(), EmailAccountInfo::kProtocolIMAP);
    EXPECT_EQ(utf8Of(settings->relayMailAccount.getServer()), "mail.example.test");
    // The passwords go, but protocol and server stay, so turning remote printing on again finds
    // the old kind and host.
    EXPECT_TRUE(settings->relayMailAccount.getPassword().isEmpty());
    EXPECT_TRUE(settings->relayMailAccount.getOutgoing().getPassword().isEmpty());
    EXPECT_EQ(settings->proxyCheckMins, 40);
    // The first request comes when the box is turned off and the second from saving settings whose
    // relay data changed.
    EXPECT_EQ(relayStops, 2) << "the click and the changed save";

    // Only the interval changed: the relays keep running.
    relayStops = 0;
    {
        auto dialog = openAt(kAdvancedTab);
        typeInto(dialog->relayCheckIntervalField, "41");
        dialog->saveControls();
    }
    EXPECT_EQ(settings->proxyCheckMins, 41);
    EXPECT_EQ(relayStops, 0);
    // The account's own bit has come through all the saves above. The cast is there because
    // getFlags gives a signed number and the constant is an unsigned 64-bit one.
    EXPECT_EQ(settings->relayMailAccount.getFlags(), static_cast<std::int32_t>(kOwnFlag));
}

TEST_F(RemotePrintingTest, TheGmailRuleAppliesOnlyWhileThePageShows)
{
    const std::string rule = "If you are using a Gmail account you need a Gmail email address";
    storeImapAccount("imap.gmail.com");
    const struct {
        const char* name;
        std::int32_t tab;
        const char* address;
        bool refused;
    } cases[] = {
        {"other domain", kPrintRemotelyTab, "me@example.test", true},
        {"a domain only ending alike", kPrintRemotelyTab, "me@notgmail.com", true},
        {"gmail.com", kPrintRemotelyTab, "me@gmail.com", false},
        {"upper-case googlemail.com", kPrintRemotelyTab, "Me@GOOGLEMAIL.COM", false},
        {"another page shows", kGeneralTab, "me@example.test", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        const std::int32_t ending = runDialog(c.tab, {[&](PreferencesDialog& d) {
                                                  // If this fails it leaves just the step, with no
                                                  // address typed and no OK; the queued Escape still
                                                  // closes the dialog and the test goes on.
                                                  ASSERT_EQ(d.relayKindIndex(), kRelayKindGmail);
                                                  typeInto(d.emailAddressField, c.address);
                                                  d.ExecuteCommand(kOkCommand);
                                              }});
        // A refused OK leaves the dialog open, so the Escape that follows ends it with
        // kCancelCommand. An accepted OK ends it before the Escape matters.
        EXPECT_EQ(ending, c.refused ? kCancelCommand : kOkCommand);
        EXPECT_EQ(alerts, c.refused ? std::vector<std::string>{rule} : std::vector<std::string>{});
        // An accepted OK has stored the typed address, so the account is put back before the next
        // row.
        storeImapAccount("imap.gmail.com");
    }
}

TEST_F(RemotePrintingTest, CancelKeepsTheStoredAccountAfterAnyEdit)
{
    storeImapAccount("mail.example.test");
    // Taken after the account is stored and compared at the very end, so a change to any stored
    // setting is noticed, including those not checked one by one.
    const std::string before = settingsBytes();
    const std::int32_t ending = runDialog(kPrintRemotelyTab, {[](PreferencesDialog& d) {
                                              // Choosing a kind by hand empties the address and
                                              // password in the draft; the stored account must not
                                              // follow.
                                              chooseRelayKind(d, kRelayKindPOP);
                                              EXPECT_EQ(textOf(d.emailAddressField), "");
                                              // The emptied login: the test's own check refuses it.
                                              d.ExecuteCommand(kTestRelayAccountCommand);
                                              // Off and on again: turning the box off clears the
                                              // login on the page, which is one more edit CANCEL
                                              // has to drop.
                                              clickRemotePrinting(d);
                                              clickRemotePrinting(d);
                                          }});
    EXPECT_EQ(ending, kCancelCommand);
    const std::vector<std::string>& refusals = remotePrintingManagerAlerts();
    ASSERT_EQ(refusals.size(), 1u);
    // The user name comes from the server settings, which keep theirs; the password was emptied.
    EXPECT_NE(refusals[0].find("no Password"), std::string::npos) << refusals[0];
    const EmailAccountInfo& mail = settings->relayMailAccount;
    EXPECT_EQ(mail.getProtocol(), EmailAccountInfo::kProtocolIMAP);
    EXPECT_EQ(utf8Of(mail.getUserName()), "reader");
    EXPECT_EQ(utf8Of(mail.getPassword()), "secret");
    EXPECT_EQ(utf8Of(mail.getOutgoing().getPassword()), "outsecret");
    EXPECT_EQ(settings->testFlag(Flag::proxyEmail), 1);
    EXPECT_EQ(settings->cloudRelayServer.getKind(), 0);
    // Trying kinds in the popup must not create a cloud identity, since that would outlast the
    // cancelled dialog.
    EXPECT_TRUE(settings->relayIdentifier.isEmpty());
    EXPECT_EQ(settingsBytes(), before);
}

TEST_F(RemotePrintingTest, TheCloudAccountIdIsEverySecondCharacter)
{
    // Counting from 0, the characters at odd places are shown: 1, 3, 5, 7, 9, b, d, f from the
    // first sixteen and the same from the second, so 32 characters give an ID of 16.
    settings->relayIdentifier = "0123456789abcdef0123456789abcdef";
    const struct {
        std::uint8_t kind;
        const char* shown;
    } cases[] = {
        {NetworkServer::kKindCloudRelay, "Account ID: 13579bdf13579bdf"},
        {NetworkServer::kKindWebDAV, ""},
    };
    for (const auto& c : cases) {
        settings->cloudRelayServer.setKind(c.kind);
        auto dialog = openAt(kPrintRemotelyTab);
        EXPECT_EQ(textOf(dialog->cloudAccountIdText), c.shown);
    }
    // Without an identifier the line is wholly empty, without even its "Account ID: " label.
    EXPECT_EQ(utf8Of(cloudAccountIdLine(NetworkServer::kKindCloudRelay, UString())), "");
}

TEST_F(RemotePrintingTest, ShareCopiesANewLinkAndStoresTheIdentityAtOnce)
{
    settings->cloudRelayServer.setKind(NetworkServer::kKindCloudRelay);
    ASSERT_TRUE(settings->save());
    auto dialog = openAt(kPrintRemotelyTab);
    clickRemotePrinting(*dialog);
    // OK, then HELP (101), then EMAIL (102).
    for (const std::int32_t answer : {kOkCommand, std::int32_t{101}, std::int32_t{102}}) {
        // The answer is set before the command, which asks the question and acts on the reply
        // before it returns.
        shareAnswer = answer;
        dialog->ExecuteCommand(kShareRelayAccountCommand);
    }
    // A link is copied whichever button is pressed, so three shares leave three entries.
    ASSERT_EQ(clipboard.size(), 3u);
    for (const std::string& link : clipboard)
        EXPECT_EQ(link.rfind("plcloud://a/", 0), 0u) << link;
    EXPECT_NE(clipboard[0], clipboard[1]) << "two shares give two links";
    EXPECT_EQ(questions.front(),
              "The Pelrano Cloud account token has been copied to the clipboard. You can share or email "
              "this token with your other devices. You should only share this token securely.");
    // HELP opened the help page, EMAIL a new mail with another link.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "https://m.example.test/help.html#remotePrint");
    EXPECT_EQ(opened[1].rfind("mailto:?subject=Email%20to%20myself&body=", 0), 0u) << opened[1];
    EXPECT_EQ(opened[1].find(clipboard[2].substr(12)), std::string::npos);
    EXPECT_EQ(textOf(dialog->cloudAccountIdText).rfind("Account ID: ", 0), 0u);

    // The identity was written at once, although the dialog is never saved.
    dialog.reset();
    const auto read = reread();
    EXPECT_EQ(read->relayIdentifier.length(), 32);
    EXPECT_EQ(read->relayIdentifier, settings->relayIdentifier);
    EXPECT_EQ(read->relayPassPhrase, settings->relayPassPhrase);
}

TEST_F(RemotePrintingTest, DeleteAccountForgetsTheIdentityOnlyWhenTheRelayDeletedIt)
{
    // A row gives the user's answer, the server kind and the relay's reply, then whether the
    // identity must survive. A null log text means the row may log nothing at all.
    struct Case {
        const char* name;
        bool confirmed;
        std::uint8_t kind;
        bool relayDeletes;
        bool identityKept;
        const char* logged;
    };
    const Case cases[] = {
        {"cancelled", false, NetworkServer::kKindCloudRelay, true, true, nullptr},
        {"deleted", true, NetworkServer::kKindCloudRelay, true, false, "Cloud relay account deleted"},
        {"refused", true, NetworkServer::kKindCloudRelay, false, true,
         "Cloud relay account not deleted: refused"},
        {"not the cloud relay", true, NetworkServer::kKindWebDAV, true, false, "removed from this computer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each turn, because the "deleted" row and the WebDAV row leave the settings
        // without the identity they started with.
        settings->ensureRelayIdentity();
        // A copy, since the settings' own identifier may be replaced before it is compared.
        const UString identifier = settings->relayIdentifier;
        settings->cloudRelayServer.setKind(c.kind);
        settings->setFlag(Flag::proxyCloud, 1);
        ASSERT_TRUE(settings->save());
        std::vector<std::string> deletions;
        // Stands in for the relay and replies inside the call, so the whole outcome is in place
        // when the command returns. The text passed along is the reason that appears in the log of
        // the refused row.
        services.deleteCloudAccount = [&](const NetworkServer& server,
                                          std::function<void(bool, const UString&)> done) {
            deletions.push_back(utf8Of(server.getUserName()));
            done(c.relayDeletes, UString("refused"));
        };
        confirmAnswer = c.confirmed;
        alerts.clear();
        programLog.lines.clear();
        auto dialog = openAt(kPrintRemotelyTab);
        dialog->ExecuteCommand(kDeleteRelayAccountCommand);

        // The relay is asked just for a confirmed deletion of a cloud account. With WebDAV the
        // identity is dropped on this computer without a request.
        const bool relayAsked = c.confirmed && c.kind == NetworkServer::kKindCloudRelay;
        EXPECT_EQ(deletions,
                  relayAsked ? std::vector<std::string>{utf8Of(identifier)} : std::vector<std::string>{});
        // Checked in memory here and in the stored copy on the next line, so forgetting it in one
        // place alone fails.
        EXPECT_EQ(settings->relayIdentifier == identifier, c.identityKept);
        EXPECT_EQ(reread()->relayIdentifier == identifier, c.identityKept);
        const bool forgotten = !c.identityKept;
        EXPECT_EQ(dialog->remotePrintingCheckBox->IsChecked(), !forgotten);
        EXPECT_EQ(settings->testFlag(Flag::proxyCloud), forgotten ? 0 : 1);
        // Of the four rows the refused one alone expects an alert; a cancelled question and a
        // successful deletion are silent.
        EXPECT_EQ(alerts.size(), c.confirmed && !c.relayDeletes ? 1u : 0u);
        if (c.logged != nullptr)
            EXPECT_TRUE(programLog.hasContaining(c.logged));
        else
            EXPECT_TRUE(programLog.lines.empty());
    }
    EXPECT_EQ(questions.front(),
              "Do you want to delete this Pelrano Cloud account and all the account data? All "
              "devices using this account will be disconnected.");
}

// The relay may answer after the dialog closed: the deletion still forgets the stored identity
// and is logged, and the closed dialog is left alone.
TEST_F(RemotePrintingTest, ADeletionAnsweredAfterTheDialogClosedStillForgetsTheIdentity)
{
    settings->ensureRelayIdentity();
    const UString identifier = settings->relayIdentifier;
    settings->cloudRelayServer.setKind(NetworkServer::kKindCloudRelay);
    settings->setFlag(Flag::proxyCloud, 1);
    ASSERT_NE(settings->save(), 0);
    std::function<void(bool, const UString&)> answer;
    // Keeps the reply function instead of calling it, which leaves the deletion pending while the
    // test closes the dialog.
    services.deleteCloudAccount = [&](const NetworkServer&, std::function<void(bool, const UString&)> done) {
        answer = std::move(done);
    };
    confirmAnswer = true;
    auto dialog = openAt(kPrintRemotelyTab);
    dialog->ExecuteCommand(kDeleteRelayAccountCommand);
    // Calling an empty std::function throws, so the test stops here if the deletion was never
    // requested.
    ASSERT_TRUE(answer);
    dialog.reset();
    // Emptied after closing, so the line found below must come from the late reply.
    programLog.lines.clear();

    answer(true, UString());
    EXPECT_NE(settings->relayIdentifier, identifier);
    EXPECT_NE(reread()->relayIdentifier, identifier);
    EXPECT_TRUE(programLog.hasContaining("Cloud relay account deleted"));
}

TEST(RelayAccountTexts, TheLinkMailIsEncodedByteForByte)
{
    // The subject and body come from translated texts, so the language is fixed before they are
    // compared.
    AppLanguage::shared().setLanguage("en-us");
    // Spaces become %20 and line breaks %0a, with lower-case hex digits. In the link ':' becomes
    // %3a, '/' %2f and '+' %2b, while letters, digits and the full stop stay as they are.
    EXPECT_EQ(
        cloudLinkMailAddress(UString("plcloud://a/Xy+z/9")),
        "mailto:?subject=Email%20to%20myself&body=%0a%0aSend%20this%20email%20to%20your%20iPhone%20or%20iPad%"
        "20to"
        "%20access%20Remote%20Printing%20inside%20our%20app.%20Copy%20or%20click%20on%20the%20link%20below%"
        "20on"
        "%20your%20iPhone%20or%20iPad.%0a%0aplcloud%3a%2f%2fa%2fXy%2bz%2f9%0a%0aKeep%20this%20token%20secure."
        "%0a%0a");
}

TEST(RelayAccountTexts, GmailAddresses)
{
    const struct {
        const char* address;
        bool gmail;
    } cases[] = {
        {"me@gmail.com", true},       {"Me@GoogleMail.COM", true},
        {"me@gmail.com.evil", false}, {"me@mygmail.com", false},
        {"@gmail.com", false},        {"gmail.com", false},
        {"me@example.test", false},   {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isGmailAddress(UString(c.address)), c.gmail) << c.address;
}

TEST(RelayAccountTexts, LoginArgumentsAreHiddenInProtocolLogs)
{
    // Arguments are hidden on sent lines, marked S:, and just where the word stands as the
    // command, with or without a tag before it. "a3 SELECT LOGIN" has LOGIN as an argument and
    // stays, as does the received 250-AUTH line. The command keeps its case, and PASS without an
    // argument gets no stars.
    const struct {
        const char* line;
        const char* logged;
    } cases[] = {
        {"0.1 S: a1 LOGIN reader secret", "0.1 S: a1 LOGIN ***"},
        {"0.1 S: PASS secret", "0.1 S: PASS ***"},
        {"0.1 S: AUTH PLAIN AHJlYWRlcgBzZWNyZXQ=", "0.1 S: AUTH ***"},
        {"0.1 S: a2 authenticate PLAIN", "0.1 S: a2 authenticate ***"},
        {"0.1 S: USER reader", "0.1 S: USER reader"},
        {"0.1 R: 250-AUTH LOGIN PLAIN", "0.1 R: 250-AUTH LOGIN PLAIN"},
        {"0.1 S: a3 SELECT LOGIN", "0.1 S: a3 SELECT LOGIN"},
        {"0.1 S: PASS", "0.1 S: PASS"},
    };
    // The rows are also joined into one text and its expected form, so the logger below is tested
    // with lines to hide and lines to keep mixed together.
    std::string log;
    std::string masked;
    for (const auto& c : cases) {
        EXPECT_EQ(utf8Of(maskLoginArguments(UString(c.line))), c.logged);
        log += std::string(c.line) + "\r\n";
        masked += std::string(c.logged) + "\r\n";
    }
    // A whole log, line by line, through the logger.
    RecordingLogger target;
    // Passes the masked text on to the target through a pointer, so the target is declared first
    // and outlives it.
    MaskedLoginLog logger(&target);
    logger.log(UString(log.c_str()));
    // One call must arrive as one entry with its line ends intact; splitting the text to mask it
    // must not show in the result.
    ASSERT_EQ(target.lines.size(), 1u);
    EXPECT_EQ(target.lines[0], masked);
}

} // namespace
} // namespace pelrano
