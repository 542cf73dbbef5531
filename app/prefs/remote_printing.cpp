// The settings dialog's Print Remotely page: the relay kinds and the controls each shows, loading
// and saving the relay account (into the dialog's copy of the relay settings), the cloud relay
// account's id, deletion and link, and the account test.
#include <memory>

#include "app/prefs/page_controls.h"
#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_template.h"
#include "app/prefs/relay_account.h"
#include "app/window_settings.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_popup_menu.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/drawing/drawing_state.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/c_pane.h"
#include "mail/accounts/email_account_reader.h"
#include "mail/accounts/email_account_sender.h"
#include "mail/accounts/mail_provider_presets.h"
#include "mail/cloud/cloud_account_link.h"
#include "net/accounts/network_server_status_ui.h"
#include "net/protocol/file_system_jobs.h"
#include "settings/preferences.h"
#include "settings/smtp_account.h"

namespace pelrano {

namespace {

using prefs::fieldNumber;
using prefs::fieldText;
using prefs::setFieldNumber;
using prefs::setFieldText;
using prefs::tick;
using prefs::ticked;

// The popup's fixed item texts after the translated first one.
constexpr const char* kRelayKindNames[] = {"AOL", "Yahoo", "Gmail", "IMAP", "POP", "WebDAV"};
// The display address of the cloud relay and the program's folder on it.
constexpr const char* kCloudRelayAddress = "Pelrano Cloud";
constexpr const char* kCloudRelayFolder = "Pelrano";

// testAccount sets the running colour and style before a job starts; showTestResult sets the
// result's when it ends.
constexpr ColourValue kTestRunningColour = makeRGB(0, 0, 0);
constexpr ColourValue kTestPassedColour = makeRGB(0, 180, 100);
constexpr ColourValue kTestFailedColour = makeRGB(255, 0, 0);
constexpr std::uint8_t kTestRunningStyle = 0;
constexpr std::uint8_t kTestResultStyle = 1;

// The share question's answers.
constexpr std::int32_t kShareHelpAnswer = 101;
constexpr std::int32_t kShareMailAnswer = 102;

// A cloud relay question with "^0" replaced by the cloud relay's name.
UString cloudRelayQuestion(const char* key)
{
    // The placeholder is replaced after the lookup, so each translation can put the name where its
    // grammar wants it.
    UString text = AppLanguage::lookup(key);
    text.replaceAll("^0", AppLanguage::lookup("NETWORK_TYPE_PELRANO_CLOUD"), false);
    return text;
}

// The local cloud relay identity and both relay switches cleared, and the settings file written.
void forgetRelayIdentity(Preferences& settings)
{
    settings.resetRelayIdentity();
    // save() logs why it failed; the dialog's OK saves again and tells the user when it cannot.
    static_cast<void>(settings.save());
}

} // namespace

// Fills the popup so that item number = RelayKind + 1: the cloud relay first, then the fixed
// names. Their order must follow the enumeration, since selectRelayKind and relayKindIndex convert
// by adding or subtracting 1.
void PreferencesDialog::fillRelayKindPopup()
{
    if (relayKindPopup == nullptr)
        return;
    if (CBartender* bartender = CBartender::instance()) {
        const std::int16_t menuId = relayKindPopup->GetMenuId();
        // The old items go first, so that filling the popup again, for instance after a second
        // load, does not double them.
        bartender->RemoveMenuItems(menuId, 0, 0);
        bartender->InsertItem(-1, utf8Of(AppLanguage::lookup("NETWORK_TYPE_PELRANO_CLOUD")), menuId, 0);
        std::int32_t position = 1;
        for (const char* name : kRelayKindNames)
            bartender->InsertItem(-1, name, menuId, position++);
    }
}

void PreferencesDialog::selectRelayKind()
{
    if (relayKindPopup == nullptr)
        return;
    // Menu items count from 1 and kinds from 0: Gmail, kind 3, is item 4.
    if (CPopupMenu* menu = relayKindPopup->GetPopupMenu())
        menu->SelectItem(relayKindOf(relayDraft.mail, relayDraft.server) + 1, 0, false);
}

// Gives -1 when there is no popup or menu, or when the current item is outside 1 to 7. Callers
// pass that on unchecked: storeRelayKindInto then clears both kinds, and showRelayKindFields
// treats it as a kind with a login.
std::int32_t PreferencesDialog::relayKindIndex() const
{
    CPopupMenu* menu = relayKindPopup != nullptr ? relayKindPopup->GetPopupMenu() : nullptr;
    if (menu == nullptr)
        return -1;
    const std::int32_t item = menu->GetCurrentItem();
    return item >= 1 && item <= kRelayKindCount ? item - 1 : -1;
}

// Sets the visibility of every control that depends on the kind, so it can be called from any
// earlier state. For Gmail, the address, the password and the warning appear, while the server
// pane, the URL and the cloud controls go.
void PreferencesDialog::showRelayKindFields(std::int32_t kind)
{
    const bool serverKind = kind == kRelayKindIMAP || kind == kRelayKindPOP;
    showViewIf(serverSettingsPane, serverKind);
    showViewIf(gmailWarningText, kind >= kRelayKindAOL && kind <= kRelayKindPOP);
    showViewIf(urlLabel, kind == kRelayKindWebDAV);
    showViewIf(urlField, kind == kRelayKindWebDAV);
    const bool login = kind != kRelayKindCloud;
    for (CView* view : std::initializer_list<CView*>{emailAddressLabel, emailAddressField, passwordLabel,
                                                     accountPasswordField})
        showViewIf(view, login);
    for (CView* view :
         std::initializer_list<CView*>{cloudAccountIdText, deleteAccountButton, shareAccountButton})
        showViewIf(view, kind == kRelayKindCloud);
    // Hidden for every kind, since a result on display belongs to the account tested before the
    // change.
    showViewIf(testStatusPane, false);
    // The server settings of IMAP and POP need the provider's details: said once per dialog,
    // last, so that the page behind the alert already shows the kind's controls.
    if (!advancedNoticeShown && (serverKind || kind == kRelayKindWebDAV) && serverSettingsPane != nullptr &&
        serverSettingsPane->IsShownOnScreen()) {
        // Set before the alert is raised, so that a call arriving while the alert is open does not
        // raise it again.
        advancedNoticeShown = true;
        if (m_services.alert)
            m_services.alert(utf8Of(AppLanguage::lookup("PROXY_EMAIL_ADVANCED_SETTINGS")).c_str());
    }
}

// Copies the stored settings into the draft and fills the controls from the draft. Without
// settings or a built page it does nothing, and the draft keeps its former values.
void PreferencesDialog::loadRemotePrinting()
{
    if (relayKindPopup == nullptr || m_services.settings == nullptr)
        return;
    relayDraft.loadFrom(*m_services.settings);
    const EmailAccountInfo& mail = relayDraft.mail;
    const SMTPAccount& outgoing = mail.getOutgoing();

    tick(remotePrintingCheckBox, relayDraft.mailOn || relayDraft.cloudOn);
    setFieldText(emailAddressField, outgoing.getFromAddress());
    setFieldText(accountPasswordField, mail.getPassword());
    setFieldNumber(relayCheckIntervalField, relayDraft.checkMins);

    setFieldText(incomingServerField, mail.getServer());
    tick(incomingSSLBox, mail.getSSL() != 0);
    // A stored port of 0 means not set, and the field then shows the usual port for the protocol
    // with or without SSL. The outgoing port below is shown as stored.
    setFieldNumber(incomingPortField, mail.getPort() != 0
                                          ? mail.getPort()
                                          : defaultMailPort(mail.getSSL() != 0, mail.getProtocol()));
    setFieldText(incomingUserField, mail.getUserName());
    setFieldText(outgoingServerField, outgoing.getServer());
    setFieldNumber(outgoingPortField, outgoing.getPort());
    tick(outgoingLoginBox, outgoing.usesAuthentication() != 0);
    setFieldText(outgoingUserField, outgoing.getUserName());
    setFieldText(outgoingPasswordField, outgoing.getPassword());
    tick(outgoingSSLBox, outgoing.testOption(SMTPAccount::kOptionSSL));
    tick(plainLoginBox, mail.testOption(EmailAccountInfo::kOptionPlainLogin));
    setFieldText(urlField, relayDraft.server.getAddress());

    // The order matters from here: the popup needs its items before one can be selected, the
    // account pane must be visible before showRelayKindFields asks whether its part is on screen,
    // and relayKindIndex reads the selection just made.
    fillRelayKindPopup();
    showViewIf(relayAccountPane, ticked(remotePrintingCheckBox));
    selectRelayKind();
    // Runs the login box's own command to bring the outgoing user and password fields in line with
    // the tick set above.
    executeRelayCommand(kOutgoingLoginCommand);
    showRelayKindFields(relayKindIndex());
    showCloudAccountId();
}

// Expects the box to have its new state already. Ticking it starts with the cloud relay, whatever
// kind was chosen before; unticking it wipes the logins. The relays are stopped in both cases, if
// the hook is set.
void PreferencesDialog::remotePrintingToggled()
{
    const bool on = ticked(remotePrintingCheckBox);
    showViewIf(relayAccountPane, on);
    if (on) {
        if (CPopupMenu* menu = relayKindPopup != nullptr ? relayKindPopup->GetPopupMenu() : nullptr)
            menu->SelectItem(kRelayKindCloud + 1, 0, false);
        showRelayKindFields(kRelayKindCloud);
    } else {
        clearRelayAccount();
    }
    if (m_services.effects.stopRelays)
        m_services.effects.stopRelays();
}

// Empties the login values in the draft and in the fields together: saveRemotePrinting reads the
// fields back, so a value left there would return. Server names, ports and the check boxes stay as
// they are.
void PreferencesDialog::clearRelayAccount()
{
    EmailAccountInfo& mail = relayDraft.mail;
    mail.setUserName(UString());
    mail.setPassword(UString());
    mail.getOutgoing().setUserName(UString());
    mail.getOutgoing().setPassword(UString());
    if (cloudAccountIdText != nullptr)
        cloudAccountIdText->SetText(UString());
    for (CAbstractText* field : std::initializer_list<CAbstractText*>{
             emailAddressField, accountPasswordField, outgoingUserField, outgoingPasswordField, urlField})
        setFieldText(field, UString());
}

// Takes the kind from the popup, so the draft follows what the user sees selected.
void PreferencesDialog::storeRelayKind()
{
    storeRelayKindInto(relayKindIndex(), relayDraft.mail, relayDraft.server);
}

void PreferencesDialog::showIncomingPortDefault()
{
    // The protocol comes from the draft, not from the popup, so storeRelayKind has to run first
    // after a change of kind.
    setFieldNumber(incomingPortField, defaultMailPort(ticked(incomingSSLBox), relayDraft.mail.getProtocol()));
}

void PreferencesDialog::relayKindChanged()
{
    // The kind's values first: the controls shown last may bring the alert, behind which the
    // page must read as the new kind (its port among them).
    clearRelayAccount();
    // Ahead of the next two calls because both read the draft: the port needs the new protocol and
    // the account id the new server kind. Going from IMAP to POP without this step would show the
    // IMAP port.
    storeRelayKind();
    showIncomingPortDefault();
    showCloudAccountId();
    showRelayKindFields(relayKindIndex());
}

void PreferencesDialog::ensureCloudIdentity()
{
    Preferences* stored = m_services.settings;
    if (stored == nullptr)
        return;
    // Has to be asked before the next call, which fills in the missing parts. An identity that was
    // already complete causes no write to disk.
    const bool missing = stored->relayIdentifier.isEmpty() || stored->relayPassPhrase.isEmpty();
    stored->ensureRelayIdentity();
    // Its link may be handed out before the dialog is saved, so it must not be lost.
    // save() logs why it failed; the dialog's OK saves again and tells the user when it cannot.
    if (missing)
        static_cast<void>(stored->save());
}

// Reads the controls into the draft and tells whether the account or its switches now differ from
// the stored settings. The stored relay account itself is left alone, but choosing the cloud relay
// can create and save the identity. Testing and sharing call this too, so it must bear being run
// repeatedly before the dialog is confirmed.
bool PreferencesDialog::saveRemotePrinting()
{
    if (relayKindPopup == nullptr)
        return false;
    EmailAccountInfo& mail = relayDraft.mail;
    SMTPAccount& outgoing = mail.getOutgoing();
    NetworkServer& server = relayDraft.server;

    // What the relays run from now: the stored settings (the draft when there are none).
    const Preferences* stored = m_services.settings;
    // Without settings this refers to the draft that is about to change, so the values below are
    // copied out before anything is written.
    const EmailAccountInfo& storedMail = stored != nullptr ? stored->relayMailAccount : mail;
    const UString mailServerBefore = storedMail.getServer();
    const UString userBefore = storedMail.getUserName();
    const UString passwordBefore = storedMail.getPassword();
    const UString addressBefore =
        stored != nullptr ? stored->cloudRelayServer.getAddress() : server.getAddress();
    const bool mailOnBefore =
        stored != nullptr ? stored->testFlag(PreferencesFlag::proxyEmail) != 0 : relayDraft.mailOn;
    const bool cloudOnBefore =
        stored != nullptr ? stored->testFlag(PreferencesFlag::proxyCloud) != 0 : relayDraft.cloudOn;

    // Both switches start from off, and at most one is turned on again, so mail and cloud relaying
    // are never both on after a save.
    relayDraft.mailOn = false;
    relayDraft.cloudOn = false;
    // Must come before the server's kind is read below: with WebDAV selected, the server gets that
    // kind and cloudOn is set; with Gmail it gets 0 and mailOn is set.
    storeRelayKind();
    if (ticked(remotePrintingCheckBox)) {
        const std::uint8_t kind = server.getKind();
        (kind == NetworkServer::kKindCloudRelay || kind == NetworkServer::kKindWebDAV ? relayDraft.cloudOn
                                                                                      : relayDraft.mailOn) =
            true;
    } else {
        clearRelayAccount();
    }

    const std::int32_t kind = relayKindIndex();
    // Read after the possible clearRelayAccount, so with the switch off both are empty and an
    // empty login is stored.
    const UString address = fieldText(emailAddressField);
    const UString password = fieldText(accountPasswordField);
    // The cloud relay has no address or password field on show; its login comes from the identity
    // further down.
    if (kind != kRelayKindCloud) {
        outgoing.setFromAddress(address);
        mail.setUserName(address);
        mail.setPassword(password);
    }
    // The field's range of 1 to 1000 fits the 16 bits.
    if (relayCheckIntervalField != nullptr)
        relayDraft.checkMins = static_cast<std::int16_t>(relayCheckIntervalField->GetValue());

    // For a provider the user enters only an address and a password: the servers come from the
    // presets, and the same login serves both directions.
    if (kind == kRelayKindAOL || kind == kRelayKindYahoo || kind == kRelayKindGmail) {
        applyIncomingServerPreset(mail, relayProviderHost(kind));
        applyProviderPreset(mail);
        outgoing.setUserName(address);
        outgoing.setPassword(password);
    } else if (mail.getProtocol() == EmailAccountInfo::kProtocolIMAP ||
               mail.getProtocol() == EmailAccountInfo::kProtocolPOP) {
        std::int32_t port = 0;
        // Free accounts take everything from the server pane. An empty or absent port field gives
        // 0, which loadRemotePrinting turns into the default.
        mail.setServer(fieldText(incomingServerField));
        mail.setPort(incomingPortField != nullptr && fieldNumber(*incomingPortField, port)
                         ? static_cast<std::uint16_t>(port)
                         : 0);
        mail.setSSL(ticked(incomingSSLBox) ? 1 : 0);
        // Replaces the address stored as user name above, since a free account's login name may
        // differ from its address.
        mail.setUserName(fieldText(incomingUserField));
        outgoing.setServer(fieldText(outgoingServerField));
        // The variable still holds the incoming port; without the reset, an absent outgoing field
        // would store that one.
        port = 0;
        if (outgoingPortField != nullptr)
            fieldNumber(*outgoingPortField, port);
        outgoing.setPort(port);
        if (ticked(outgoingLoginBox)) {
            outgoing.setUseAuthentication(1);
            outgoing.setUserName(fieldText(outgoingUserField));
            outgoing.setPassword(fieldText(outgoingPasswordField));
        } else {
            outgoing.setUseAuthentication(0);
        }
        outgoing.setOption(SMTPAccount::kOptionSSL, ticked(outgoingSSLBox));
        // One box drives the option on both the incoming and the outgoing account, so the two must
        // be set together.
        mail.setOption(EmailAccountInfo::kOptionPlainLogin, ticked(plainLoginBox));
        outgoing.setOption(SMTPAccount::kOptionPlainLogin, ticked(plainLoginBox));
    } else if (server.getKind() == NetworkServer::kKindCloudRelay) {
        // The identity has to exist before its two parts are copied into the server as user name
        // and token.
        ensureCloudIdentity();
        if (m_services.settings != nullptr) {
            server.setUserName(m_services.settings->relayIdentifier);
            server.setToken(m_services.settings->relayPassPhrase, true);
        }
        // A display name rather than a network address; a change from or to the cloud relay thus
        // shows up in the address comparison at the end.
        server.setAddress(UString(kCloudRelayAddress));
        showCloudAccountId();
    } else if (server.getKind() == NetworkServer::kKindWebDAV) {
        // WebDAV reuses the address and password fields for its login, and only the URL has a
        // field of its own.
        server.setAddress(fieldText(urlField));
        server.setUserName(address);
        server.setToken(password, true);
    }

    // Called on every save, whether or not anything changed and also when the save comes from a
    // test.
    if (m_services.holdOffRelayChecks)
        m_services.holdOffRelayChecks();
    // Compares with the values noted at the start. Unticking the switch while the mail relay was
    // on gives true, because mailOn went from true to false even if all the texts are equal.
    return mail.getServer() != mailServerBefore || server.getAddress() != addressBefore ||
           mail.getUserName() != userBefore || mail.getPassword() != passwordBefore ||
           relayDraft.mailOn != mailOnBefore || relayDraft.cloudOn != cloudOnBefore;
}

void PreferencesDialog::showCloudAccountId()
{
    if (cloudAccountIdText == nullptr || m_services.settings == nullptr)
        return;
    // The kind comes from the draft but the identifier from the stored settings, so the line
    // follows the popup once storeRelayKind has run.
    cloudAccountIdText->SetText(
        cloudAccountIdLine(relayDraft.server.getKind(), m_services.settings->relayIdentifier));
}

// Only a Gmail account that is switched on and visible is checked, so an address on a hidden page
// cannot block the dialog. False means that the address was refused, with an alert if the hook is
// set.
bool PreferencesDialog::validateRelayAddress()
{
    if (relayKindIndex() != kRelayKindGmail || !ticked(remotePrintingCheckBox) ||
        !remotePrintingCheckBox->IsShownOnScreen())
        return true;
    if (isGmailAddress(fieldText(emailAddressField)))
        return true;
    if (m_services.alert)
        m_services.alert(utf8Of(AppLanguage::lookup("EMAIL_PROXY_NOT_GMAIL_ADDRESS")).c_str());
    return false;
}

void PreferencesDialog::forgetCloudAccount()
{
    relayDraft.mailOn = false;
    relayDraft.cloudOn = false;
    // Unticked before the call below, which reads the box and so takes the branch that clears the
    // account and stops the relays.
    tick(remotePrintingCheckBox, false);
    remotePrintingToggled();
    showCloudAccountId();
}

// Without settings or a way to ask, nothing is deleted. After a yes, the account is removed from
// the relay first and the local identity only once that has succeeded, as the identity is what the
// deletion logs in with.
void PreferencesDialog::confirmDeleteCloudAccount()
{
    Preferences* stored = m_services.settings;
    if (stored == nullptr || !m_services.confirm ||
        !m_services.confirm(cloudRelayQuestion("ASK_DELETE_PL_CLOUD_ACCOUNT")))
        return;
    Logger* log = m_services.programLog;
    // Nothing on the relay to delete: the local identity goes at once.
    if (relayDraft.server.getKind() != NetworkServer::kKindCloudRelay || stored->relayIdentifier.isEmpty()) {
        forgetRelayIdentity(*stored);
        forgetCloudAccount();
        if (log != nullptr)
            log->log("Cloud relay account removed from this computer");
        return;
    }
    // A copy, so the request carries the stored identity without altering the draft, which stays
    // usable if the deletion fails.
    NetworkServer server(relayDraft.server);
    server.setUserName(stored->relayIdentifier);
    server.setToken(stored->relayPassPhrase, true);
    // The answer may come after the dialog closed: the settings outlive it, the dialog may not.
    auto done = [this, life = m_life.watch(), stored, log, alert = m_services.alert](bool deleted,
                                                                                     const UString& reason) {
        if (deleted) {
            if (log != nullptr)
                log->log("Cloud relay account deleted");
            // Done even if the dialog has closed: the account is gone from the relay, so its
            // identity must not stay in the settings.
            forgetRelayIdentity(*stored);
            // Guards the use of the captured dialog pointer; forgetCloudAccount touches its
            // controls and draft.
            if (life.alive())
                forgetCloudAccount();
            return;
        }
        UString line("Cloud relay account not deleted: ");
        line += reason;
        if (log != nullptr)
            log->log(line);
        // The captured copy of the hook is used, because the dialog's own services may be gone by
        // now.
        if (alert) {
            UString text = cloudRelayQuestion("CLOUD_ACCOUNT_NOT_DELETED");
            text.replaceAll("^1", reason, false);
            alert(utf8Of(text).c_str());
        }
    };
    // With no means of reaching the relay, this goes through the same failure path as a refused
    // deletion, so the user is told and the identity is kept.
    if (!m_services.deleteCloudAccount) {
        done(false, UString("the cloud relay cannot be reached"));
        return;
    }
    m_services.deleteCloudAccount(server, done);
}

void PreferencesDialog::shareCloudAccount()
{
    // Brings the draft's kind in line with the popup and, for the cloud relay, makes sure that an
    // identity exists for the link. The result does not matter here.
    saveRemotePrinting();
    Preferences* stored = m_services.settings;
    if (stored == nullptr || relayDraft.server.getKind() != NetworkServer::kKindCloudRelay)
        return;
    // Making the link can fail with an exception; the user then sees the reason and the question
    // is not asked.
    try {
        const UString link = makeCloudAccountLink(stored->relayIdentifier, stored->relayPassPhrase);
        // Copied before the question, so the link is on the clipboard whatever the answer is.
        if (m_services.setClipboardText)
            m_services.setClipboardText(link);
    } catch (const AppException& failure) {
        if (m_services.alert)
            m_services.alert(utf8Of(failure.message).c_str());
        return;
    }
    // Without the hook the answer is a plain OK, which opens neither the help nor a mail.
    const std::int32_t answer =
        m_services.askShare ? m_services.askShare(cloudRelayQuestion("SHARE_PL_CLOUD_ACCOUNT")) : kOkCommand;
    if (answer == kShareHelpAnswer)
        openRemotePrintingHelp();
    else if (answer == kShareMailAnswer)
        mailCloudAccountLink();
}

void PreferencesDialog::mailCloudAccountLink()
{
    const Preferences* stored = m_services.settings;
    if (stored == nullptr || !m_services.openAddress)
        return;
    try {
        // The link is made anew from the stored identity rather than taken from the clipboard,
        // which may have changed since.
        m_services.openAddress(
            cloudLinkMailAddress(makeCloudAccountLink(stored->relayIdentifier, stored->relayPassPhrase)));
    } catch (const AppException& failure) {
        if (m_services.alert)
            m_services.alert(utf8Of(failure.message).c_str());
    }
}

void PreferencesDialog::openRemotePrintingHelp()
{
    if (m_services.openAddress && !m_services.remotePrintingHelpPage.empty())
        m_services.openAddress(m_services.remotePrintingHelpPage);
}

// Checks the entries, saves them to the draft and runs a job on the manager for the selected kind.
// The call only starts the test; the outcome appears through showTestResult.
void PreferencesDialog::testAccount()
{
    if (testStatusPane == nullptr || !Validate())
        return;
    // Without this the test would use the values from the last load or save instead of those on
    // the screen.
    saveRemotePrinting();
    EventLoop& loop =
        m_services.loop != nullptr ? *m_services.loop : CApplication::instance()->GetEventLoop();
    // A maker rather than an object, because a status display is handed over to a manager and is
    // needed only when one is created. It refers to the dialog's status pane and log, which must
    // outlive it.
    auto sink = [this] {
        return std::make_unique<EmailAccountManagerStatusUISettings>(*testStatusPane, m_testLog);
    };

    const std::int32_t kind = relayKindIndex();
    ProtocolAccountManager* manager = nullptr;
    std::unique_ptr<ProtocolJob> job;
    // The managers are created at the first test and kept in the dialog, so a later press finds a
    // test still running and does not start a second one.
    if (kind == kRelayKindCloud || kind == kRelayKindWebDAV) {
        if (!m_proxyAccessor)
            m_proxyAccessor = std::make_unique<SettingsProxyAccessor>(loop, relayDraft.server, sink(), *this);
        auto listing = std::make_unique<TestWebDAVJob>(UString());
        if (relayDraft.server.getKind() == NetworkServer::kKindCloudRelay) {
            // On the cloud relay the program's folder is created before the listing, which is
            // appended as a following job. A WebDAV folder is the user's own, so there the listing
            // runs alone.
            job = std::make_unique<CreateDirectoryJob>(UString(kCloudRelayFolder), false);
            job->appendJob(std::move(listing), false);
        } else {
            job = std::move(listing);
        }
        manager = m_proxyAccessor.get();
    } else {
        if (!m_accountReader)
            m_accountReader = std::make_unique<SettingsAccountReader>(loop, relayDraft.mail, sink(), *this);
        job = std::make_unique<NothingJob>();
        manager = m_accountReader.get();
    }
    // One test per manager at a time: pressing TEST again while it runs starts nothing.
    if (manager->hasJobManager())
        return;
    // Reached only when no test is running, so a second press does not disturb the display. The
    // old result is hidden until the new one arrives.
    testStatusPane->SetColorValue(kTestRunningColour);
    testStatusPane->SetStyle(kTestRunningStyle);
    testStatusPane->Hide();
    try {
        // A job that cannot be started ends in an alert, and the status pane stays hidden.
        manager->runJob(std::move(job));
    } catch (const AppException& failure) {
        if (m_services.alert)
            m_services.alert(utf8Of(failure.message).c_str());
    }
}

// Neither validates nor saves, so the draft must already hold the entries, as it does after
// testAccount. The sender is created once and kept, and a running test is not doubled.
void PreferencesDialog::testOutgoingAccount()
{
    if (testStatusPane == nullptr)
        return;
    if (!m_accountSender) {
        EventLoop& loop =
            m_services.loop != nullptr ? *m_services.loop : CApplication::instance()->GetEventLoop();
        m_accountSender = std::make_unique<SettingsAccountSender>(
            loop, relayDraft.mail.getOutgoing(),
            std::make_unique<EmailAccountManagerStatusUISettings>(*testStatusPane, m_testLog), *this);
    }
    if (m_accountSender->hasJobManager())
        return;
    m_accountSender->runJob(std::make_unique<NothingJob>());
}

void PreferencesDialog::showTestResult(bool passed)
{
    if (testStatusPane == nullptr)
        return;
    // Text, style and colour are set before the pane is shown, so the new verdict never appears in
    // the look of the former one.
    testStatusPane->SetText(AppLanguage::lookup(passed ? "TESTED_OK" : "TEST_FAILED"));
    testStatusPane->SetStyle(kTestResultStyle);
    testStatusPane->SetColorValue(passed ? kTestPassedColour : kTestFailedColour);
    testStatusPane->Show();
}

// True means that the command belonged to the relay controls and has been dealt with, even if it
// changed nothing; false leaves it to the caller.
bool PreferencesDialog::executeRelayCommand(std::int32_t command)
{
    switch (command) {
    case kTestRelayAccountCommand:
        testAccount();
        return true;
    case kDeleteRelayAccountCommand:
        confirmDeleteCloudAccount();
        return true;
    case kShareRelayAccountCommand:
        shareCloudAccount();
        return true;
    case kRemotePrintingCommand:
        remotePrintingToggled();
        return true;
    // Follows the present state of the box instead of flipping it, so loadRemotePrinting can run
    // it just to bring the fields in line.
    case kOutgoingLoginCommand: {
        const bool login = ticked(outgoingLoginBox);
        showViewIf(outgoingUserField, login);
        showViewIf(outgoingPasswordLabel, login);
        showViewIf(outgoingPasswordField, login);
        return true;
    }
    case kOutgoingSslCommand:
        // Replaces whatever port was there, including one typed by hand, as it belonged to the
        // other connection type. The incoming box below does the same.
        setFieldNumber(outgoingPortField, defaultSMTPPort(ticked(outgoingSSLBox)));
        return true;
    case kIncomingSslCommand:
        showIncomingPortDefault();
        return true;
    default:
        return false;
    }
}

} // namespace pelrano
