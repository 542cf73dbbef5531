#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/prefs/length_fields.h"
#include "app/prefs/relay_account.h"
#include "app/prefs/saved_settings_effects.h"
#include "core/text/ustring.h"
#include "core/threads/life_token.h"
#include "framework/dialogs/c_dialog_director.h"
#include "net/accounts/file_system_accessor.h"

namespace pelrano {

class AppsTable;
class C3DButton;
class C3DCheckBox;
class C3DCheckRadioButton;
class CBroadcastPop;
class CDecimalText;
class CDialogText;
class CDialogTextFix;
class CIntegerText;
class CPane;
class CPasswordField;
class CTextPane;
class CView;
class EventLoop;
class Logger;
class Preferences;
class SettingsAccountReader;
class SettingsAccountSender;

// What the settings dialog needs of the program around it; start-up's real services in the
// program, fakes in tests.
struct PreferencesServices {
    // The settings the dialog edits and saves (SAVE writes them with Preferences::save).
    Preferences* settings = nullptr;
    // The path of the log file the program writes now.
    std::string logFilePath;
    // The service's data folder (ending in "/"), or empty when there is none.
    std::function<std::string()> serviceDataFolder;
    // Opens a local file with the desktop's application (shellOpenFile); false when it failed
    // (the opener has told the user why).
    std::function<bool(const std::string&)> openFile;
    // An alert in the user's language; it writes the one log line of what it shows.
    std::function<void(const char*)> alert;
    // Lifts the relays' hold-off while the dialog was open; run on every ending. May be empty.
    std::function<void()> resetCheckTimer;
    // Holds the relays' next check off for a while (a save of the relay settings); the dialog's
    // ending lifts it (resetCheckTimer). May be empty.
    std::function<void()> holdOffRelayChecks;
    // What a save carries out beyond the settings object (tray, service, listener, log-on
    // entry, relays, main window); hasService also fills the run-as-service box.
    SettingsEffectHooks effects;
    // The folder picker: starts at `folder` (UTF-8) and replaces it by the folder the user
    // picks; false when the user cancelled. Empty: CHOOSE does nothing.
    std::function<bool(std::string& folder)> chooseFolder;
    // Asks the updater for a check at its next idle pass. May be empty.
    std::function<void()> requestUpdateCheck;

    // The relay account's tests run on this loop (null: the application's) and log to this
    // logger (null: nothing is logged). The program log in the program.
    EventLoop* loop = nullptr;
    Logger* programLog = nullptr;
    // Puts a text on the clipboard (the clip manager's). May be empty.
    std::function<void(const UString&)> setClipboardText;
    // OK and Cancel: true for OK. Empty: false.
    std::function<bool(const UString& question)> confirm;
    // The account link's question: OK (100), "HELP" (101) or "EMAIL" (102). Empty: 100.
    std::function<std::int32_t(const UString& text)> askShare;
    // Opens a web or mailto address with the desktop's opener. May be empty.
    std::function<bool(const std::string& address)> openAddress;
    // The remote-printing section of the help page; empty: none to open.
    std::string remotePrintingHelpPage;
    // Deletes the cloud relay account's data on the relay (the server record is a copy); `done`
    // runs once from the event loop with whether the relay deleted it, and why not. Empty: the
    // relay cannot be reached.
    std::function<void(const NetworkServer& server,
                       std::function<void(bool deleted, const UString& reason)> done)>
        deleteCloudAccount;
};

// The settings dialog: six pages built by PreferencesTemplate, one visible at a time, switched
// by the tab commands 3000-3005 (kTabRowOrder) only when Validate passes. SAVE (100) ends it
// after validation and writes the settings file once; CANCEL (101) and the close box (4, after
// validation) end it without writing. "Log" (3019) opens the program's log file, "Service Log"
// (3020) the service data folder's logService.txt: "Error getting log file path" without that
// folder, "Error displaying log file" when the file cannot be read.
//
// Lifetime: made and destroyed by showPreferencesDialog; its window and panes are the
// framework's and go with it; the page pointers are not owning. Main thread.
class PreferencesDialog : public CDLOGExtraDir, public AccountTestDialog {
public:
    explicit PreferencesDialog(PreferencesServices services);
    ~PreferencesDialog() override;

    void ExecuteCommand(std::int32_t command) override;
    // Passes while the window is not on screen (the opening tab is never refused); otherwise
    // the fields must pass their own checks (a refused one's page comes forward), the custom
    // port must be 1 to 65535 while its box is ticked ("INVALID_SERVER_PORT_RANGE", the focus in
    // the field), and while ADVANCED shows, running as a service excludes compatibility printing
    // ("SERVICE_COMPAT_TEST").
    bool Validate() override;

    // Check boxes broadcast 'CON0' here: the custom-port and password boxes show and hide
    // their fields (preferences_controls.cpp).
    void DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info) override;

    // Fills every control that exists from the settings (preferences_controls.cpp). Shows no
    // message; only an empty server name changes the settings (it becomes the host name).
    void loadControls();
    // Copies the controls into the settings, then carries out the effects (applySavedSettings).
    void saveControls();
    // Copies the controls into the settings (the language into the translation service too)
    // and answers what the copy changed, for the effects; carries out nothing else.
    SavedSettingsChange storeControls();
    // Shows `sharedFolder` (the settings' shared-files folder while it is empty) in
    // sharedFolderText, cut to "..." and its last three parts when it has more.
    void showSharedFolder();
    // ADD (3021): the file-type field's type joins the helper applications (addHelperFileType),
    // the field is emptied and the table rebuilt; an empty field gets the "ENTER_FILE_TYPE"
    // alert, a type the list holds changes nothing (the field keeps its text).
    void addFileType();
    // The length fields: millimetres shown in the locale's unit, and read back.
    void showLength(CDecimalText& field, double millimetres, LengthKind kind);
    double readLength(CDecimalText& field) const;

    // The shared folder being edited; empty: the default folder.
    UString sharedFolder;
    // Whether lengths show in millimetres (set by loadControls from the measurement locale).
    bool metricUnits = true;

    // Fills the controls and runs the dialog modally. SAVE saves the controls, the settings file
    // and then carries out what they change; when the file cannot be written the dialog stays
    // open with every edit in its controls while the settings and the program stay as they were
    // (CANCEL then leaves them so), and an alert and the log say why. Returns the command that
    // ended it.
    std::int32_t run();

    // The page of a tab command, null for any other command.
    CPane* pageOf(std::int32_t command) const;
    // The tab command of the visible page, 0 when none is visible.
    std::int32_t visibleTab() const;

    CPane* generalPage = nullptr;
    CPane* advancedPage = nullptr;
    CPane* sharingPage = nullptr;
    CPane* printRemotelyPage = nullptr;
    CPane* imagesPage = nullptr;
    CPane* applicationsPage = nullptr;
    C3DButton* serviceLogButton = nullptr;

    // The controls that loading, saving and the commands reach, set by the page builders
    // (preferences_pages.h); the window owns them.
    // General page.
    CIntegerText* contactFontSizeField = nullptr;
    CIntegerText* textFontSizeField = nullptr;
    CTextPane* defaultMarginsUnitText = nullptr;
    // Images page.
    CTextPane* imagePrintSizeUnitText = nullptr;
    CTextPane* imageMarginsUnitText = nullptr;
    // General page.
    CDecimalText* defaultMarginTopField = nullptr;
    CDecimalText* defaultMarginLeftField = nullptr;
    CDecimalText* defaultMarginRightField = nullptr;
    CDecimalText* defaultMarginBottomField = nullptr;
    CDialogTextFix* serverNameField = nullptr;
    CBroadcastPop* languagePopup = nullptr;
    // Images page.
    C3DCheckRadioButton* imagesPrintedPortraitRadio = nullptr;
    C3DCheckRadioButton* imagesPrintedLandscapeRadio = nullptr;
    CDecimalText* imagePrintSizeField = nullptr;
    CDecimalText* imageMarginTopField = nullptr;
    CDecimalText* imageMarginLeftField = nullptr;
    CDecimalText* imageMarginRightField = nullptr;
    CDecimalText* imageMarginBottomField = nullptr;
    CDecimalText* imageScalingField = nullptr;
    C3DCheckBox* fillPageCustomMarginCheckBox = nullptr;
    // Advanced page.
    C3DCheckBox* useCustomPortCheckBox = nullptr;
    CIntegerText* serverPortField = nullptr;
    C3DCheckBox* manuallyPrintDocumentsCheckBox = nullptr;
    C3DCheckBox* manualPrintExternalDocsCheckBox = nullptr;
    C3DCheckBox* printPreviewCheckBox = nullptr;
    C3DCheckBox* deleteManualDocsAfterPrintCheckBox = nullptr;
    C3DCheckBox* systemTrayCheckBox = nullptr;
    C3DCheckBox* startAtBootCheckBox = nullptr;
    C3DCheckBox* runAsServiceCheckBox = nullptr;
    C3DCheckBox* compatibilityPrintingModeCheckBox = nullptr;
    // Sharing page.
    C3DCheckBox* passwordProtectedCheckBox = nullptr;
    CPasswordField* passwordField = nullptr;
    C3DCheckBox* allowPasswordSaveDeviceCheckBox = nullptr;
    CTextPane* doesNotApplyProxyText = nullptr;
    // Advanced page.
    C3DCheckBox* autoCheckForUpdatesCheckBox = nullptr;
    C3DCheckBox* downloadUpdatesCheckBox = nullptr;
    C3DCheckBox* showTwitterNewsCheckBox = nullptr;
    // General page.
    C3DCheckBox* printContactNotesCheckBox = nullptr;
    // Sharing page.
    CTextPane* sharedFolderText = nullptr;
    C3DCheckBox* allowUsersDeleteFilesCheckBox = nullptr;
    C3DCheckBox* enableClipboardSharingCheckBox = nullptr;
    C3DCheckBox* openClipItemsCheckBox = nullptr;
    C3DCheckBox* allowFileSharingCheckBox = nullptr;
    C3DButton* chooseButton = nullptr;
    // Print Remotely page: the switch, the pane it shows, the relay kind and check interval.
    C3DCheckBox* remotePrintingCheckBox = nullptr;
    CPane* relayAccountPane = nullptr;
    CTextPane* gmailWarningText = nullptr;
    CBroadcastPop* relayKindPopup = nullptr;
    CIntegerText* relayCheckIntervalField = nullptr;
    // The relay account's rows.
    CTextPane* emailAddressLabel = nullptr;
    CDialogTextFix* emailAddressField = nullptr;
    CTextPane* cloudAccountIdText = nullptr;
    CTextPane* passwordLabel = nullptr;
    CPasswordField* accountPasswordField = nullptr;
    CTextPane* testStatusPane = nullptr;
    C3DButton* deleteAccountButton = nullptr;
    C3DButton* shareAccountButton = nullptr;
    // The mail servers of the IMAP and POP kinds, and the WebDAV address.
    CPane* serverSettingsPane = nullptr;
    CTextPane* urlLabel = nullptr;
    CDialogTextFix* urlField = nullptr;
    CDialogTextFix* incomingServerField = nullptr;
    CIntegerText* incomingPortField = nullptr;
    C3DCheckBox* incomingSSLBox = nullptr;
    CDialogTextFix* incomingUserField = nullptr;
    CDialogTextFix* outgoingServerField = nullptr;
    CIntegerText* outgoingPortField = nullptr;
    C3DCheckBox* outgoingSSLBox = nullptr;
    C3DCheckBox* outgoingLoginBox = nullptr;
    CDialogTextFix* outgoingUserField = nullptr;
    CTextPane* outgoingPasswordLabel = nullptr;
    CPasswordField* outgoingPasswordField = nullptr;
    // Both servers may receive the logins in clear when they offer no TLS.
    C3DCheckBox* plainLoginBox = nullptr;
    // Apps page.
    CDialogTextFix* fileTypeField = nullptr;
    AppsTable* appsTable = nullptr;

    // The settings the dialog edits.
    Preferences* settings() const { return m_services.settings; }

    // --- The Print Remotely page's relay account (prefs/remote_printing.cpp) -------------------
    // Every change goes to relayDraft, which SAVE commits (saveControls) and CANCEL drops; only
    // a cloud relay identity made by SAVE, TEST or SHARE, and one DELETE_ACCOUNT removed, reach
    // the settings (and their file) at once.

    // Fills the page from the settings (relayDraft copied first); no change handling runs.
    void loadRemotePrinting();
    // The seven kinds, the cloud relay's translated.
    void fillRelayKindPopup();
    // Marks the kind of relayDraft in the popup without a change notice.
    void selectRelayKind();
    // The kind index (item less 1) of the popup; -1 when none is chosen.
    std::int32_t relayKindIndex() const;
    // Shows the controls of the kind (-1: none), the advanced-settings notice once per dialog
    // for IMAP and POP while the server settings show on screen, and hides the status line.
    void showRelayKindFields(std::int32_t kind);
    // Command 3010: the account pane follows the box; ticked selects the cloud relay, unticked
    // clears the relay account; then the relays stop.
    void remotePrintingToggled();
    // Empties the logins of relayDraft's mail account (incoming and outgoing) and the page's
    // login fields and account id line.
    void clearRelayAccount();
    // The popup's choice: the login cleared, the kind's controls, the kind stored in relayDraft,
    // the incoming port's default, the account id line.
    void relayKindChanged();
    void storeRelayKind();
    // Writes the page into relayDraft (a cloud relay identity is made and stored at once) and
    // holds the relays' next check off. True when the relay account, as the settings hold it,
    // would change by committing the draft (server, address, login, switches; not the
    // interval).
    bool saveRemotePrinting();
    void showCloudAccountId();
    // DELETE_ACCOUNT (3008), SHARE_ACCOUNT (3009) and the share question's answers.
    void confirmDeleteCloudAccount();
    void shareCloudAccount();
    void mailCloudAccountLink();
    void openRemotePrintingHelp();
    // TEST (3007), and what the test managers call back.
    void testAccount();
    void testOutgoingAccount() override;
    void showTestResult(bool passed) override;

    RelayAccountDraft relayDraft;
    bool advancedNoticeShown = false;

private:
    // SAVE: the controls into the settings, the settings file, then the effects. False, after
    // the alert and the log line, when the file could not be written: the settings (and the
    // language) are then put back as they were before, and no effect is carried out.
    [[nodiscard]] bool saveSettings();
    bool m_saved = false;
    // The Print Remotely page's commands (3007-3010, 3012-3014); false for any other.
    bool executeRelayCommand(std::int32_t command);
    // The Gmail address rule while the page shows the Gmail kind; false after its alert.
    bool validateRelayAddress();
    // Makes the cloud relay identity where there is none, and stores it at once.
    void ensureCloudIdentity();
    // Clears the local identity and the switch after a deletion.
    void forgetCloudAccount();
    void showIncomingPortDefault();

    void showTab(std::int32_t command);
    // The tab command `delta` places on along the tab row from the visible page, round the end.
    std::int32_t steppedTab(int delta) const;
    void openLog(const std::string& path);
    // The commands of the pages' controls (CHOOSE, CHECK_NOW, the service, update, clipboard and
    // file sharing boxes, RESET_WARNINGS, ADD); false for any other command.
    bool executeControlCommand(std::int32_t command);
    // The framework's check of the text fields but the port's (validateSettings checks it);
    // a refused field on a hidden page brings that page forward.
    bool validateFields();
    // Checks 3 to 5: the port, the relay address, service with compatibility printing.
    bool validateSettings();
    // Shows the page that holds the view (when it lies on one) and hides the others.
    void bringPageForward(CView& view);
    void chooseSharedFolder();
    // The four manual and preview boxes take clicks, and the service log button hides, exactly
    // while the run-as-service box is clear.
    void updateServiceDependents();
    // Selects the field's text; while the window shows, the field also becomes the target.
    void selectForTyping(CDialogText& field);
    void showPortField(bool ticked);
    void showPasswordFields(bool ticked);

    PreferencesServices m_services;
    LengthFields m_lengths{true};
    // The test log: the program log with the log-in arguments hidden.
    MaskedLoginLog m_testLog{nullptr};
    // The account test's managers, made by the first test that needs each (after relayDraft,
    // whose records they use, so that they go first).
    std::unique_ptr<SettingsAccountReader> m_accountReader;
    std::unique_ptr<SettingsAccountSender> m_accountSender;
    std::unique_ptr<SettingsProxyAccessor> m_proxyAccessor;
    // Tells a deletion's answer whether the dialog is still there.
    LifeToken m_life;
};

// A shared folder as the SHARING page shows it: up to three parts (split at "/") as they are,
// a deeper one as "..." and its last three parts ("/a/b/c/d" is ".../b/c/d").
std::string sharedFolderShown(const std::string& path);

// The opening tab of a command that opens the settings dialog: the application's settings
// command 1001 (menu, tray, status page) GENERAL, 5014 (transfer page) SHARING, 5013
// (print-remotely page) PRINT_REMOTELY; 0 for any other command.
std::int32_t preferencesTabOf(std::int32_t command);
// The program's services: its log file, the service's data folder, the desktop's opener and
// the application's alert.
PreferencesServices programPreferencesServices(Preferences* settings);

// Opens the settings dialog at a tab command (3000-3005) and runs it to its end. While one is
// open a further request brings that one to the front and shows nothing new. Main thread.
void showPreferencesDialog(std::int32_t tabCommand, const PreferencesServices& services);
// The open settings dialog, or null.
PreferencesDialog* openPreferencesDialog();

} // namespace pelrano
