/*
 * Builds the controls of the remote printing settings and stores pointers to them in the dialog,
 * whose other methods fill, show, hide and read them. The layout is a chain: controls take their
 * position from the edges of controls built before them, so the order of creation is part of the
 * layout. The panes nest: the page holds the switch and the account pane, which in turn holds the
 * kind, the account rows, the WebDAV address and the mail server pane. No setting is read here;
 * the text fields are created without a stored value.
 */
#include "app/prefs/page_controls.h"
#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_pages.h"
#include "app/prefs/preferences_template.h"
#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_title_pane.h"

namespace pelrano {

namespace {

constexpr std::int32_t kRelayFieldLimit = 32766;

// An edit field of the relay controls: not required, at most 32766 characters.
CDialogTextFix* makeRelayTextField(CView& pane, CPanorama& content, std::int32_t left, std::int32_t top,
                                   std::int32_t width)
{
    // The control takes width and height before left and top, while this helper takes left, top
    // and width; keep the two orders apart when changing either.
    auto* field = new CDialogTextFix(&pane, &content, width, prefs::kFieldHeight, left, top,
                                     SizingMode::fixed, SizingMode::fixed, false, false, false);
    field->SetConstraints(false, kRelayFieldLimit);
    return field;
}

CPasswordField* makeRelayPasswordField(CView& pane, CPanorama& content, std::int32_t left, std::int32_t top,
                                       std::int32_t width)
{
    auto* field = new CPasswordField(&pane, &content, width, prefs::kFieldHeight, left, top,
                                     SizingMode::fixed, SizingMode::fixed);
    field->SetConstraints(false, kRelayFieldLimit);
    return field;
}

// A mail server port: empty (not set) or 0 to 65535, the range a stored port holds.
CIntegerText* makeMailPortField(CView& pane, CPanorama& content, std::int32_t left, std::int32_t top)
{
    constexpr std::int32_t kHighestPort = 65535;
    // The range is enforced by the field itself, which lets saveRemotePrinting cast the number to
    // 16 bits without losing digits.
    CIntegerText* field = prefs::makeIntegerField(pane, content, left, top, 40, 0, kHighestPort);
    // Not required, because an empty port has a meaning: saveRemotePrinting stores it as 0, and
    // loadRemotePrinting shows the protocol's default for an incoming port of 0.
    field->SetConstraints(false, kRelayFieldLimit);
    return field;
}

// A mail server's row: its caption at the left, the host field, "Port" and the port field, and
// the SSL box 5 higher than the row.
struct MailServerRow {
    const CTextPane* caption = nullptr;
    CDialogTextFix* server = nullptr;
    const CTextPane* portCaption = nullptr;
    CIntegerText* port = nullptr;
    C3DCheckBox* ssl = nullptr;
};
// Lays the row out from left to right, each control 5 after the right edge of the one before.
// Taking a right edge as left plus width: the caption runs from 5 to 155, the host from 160 to
// 350, "Port" from 355 to 420, the port from 425 to 465, and the SSL box starts at 470. Widening
// one control moves all those after it. The row is returned by value; its pointers refer to
// controls created in the pane.
MailServerRow makeMailServerRow(PreferencesDialog& dialog, CPane& pane, CPanorama& content, const char* key,
                                std::int32_t top, std::int32_t sslCommand)
{
    constexpr std::int32_t kBoxRaise = 5;
    MailServerRow row;
    row.caption = prefs::makeLabel(pane, dialog, key, 5, top, 150);
    row.server = makeRelayTextField(pane, content, prefs::rightOf(*row.caption) + 5, top, 190);
    row.portCaption =
        prefs::makeLabel(pane, dialog, "PORT", prefs::rightOf(*row.server) + 5, top, 65, prefs::kAlignRight);
    row.port = makeMailPortField(pane, content, prefs::rightOf(*row.portCaption) + 5, top);
    row.ssl = prefs::makeCheckBox(pane, dialog, "USE_SSL", prefs::rightOf(*row.port) + 5, top - kBoxRaise,
                                  100, sslCommand);
    return row;
}

// The incoming and outgoing mail servers of the IMAP and POP kinds, in their own pane.
void buildMailServerPane(PreferencesDialog& dialog, CPane& pane, CPanorama& content)
{
    // The command is what tells the two SSL boxes apart: executeRelayCommand resets the incoming
    // port for this one and the outgoing port for the other.
    const MailServerRow incoming =
        makeMailServerRow(dialog, pane, content, "INCOMING_SERVER", 5, kIncomingSslCommand);
    dialog.incomingServerField = incoming.server;
    dialog.incomingPortField = incoming.port;
    dialog.incomingSSLBox = incoming.ssl;
    // Hangs below the port caption of the row above and borrows the widths of that row's caption
    // and host field, so the two rows stay aligned when makeMailServerRow changes.
    const CTextPane* user =
        prefs::makeLabel(pane, dialog, "USERNAME", 5, prefs::bottomOf(*incoming.portCaption) + 12,
                         prefs::widthOf(*incoming.caption));
    dialog.incomingUserField = makeRelayTextField(pane, content, prefs::rightOf(*user) + 5,
                                                  prefs::topOf(*user), prefs::widthOf(*incoming.server));

    // Placed from the incoming user row, so the whole outgoing block moves down with anything
    // inserted above it.
    const MailServerRow outgoing = makeMailServerRow(dialog, pane, content, "OUTGOING_SERVER",
                                                     prefs::bottomOf(*user) + 30, kOutgoingSslCommand);
    dialog.outgoingServerField = outgoing.server;
    dialog.outgoingPortField = outgoing.port;
    dialog.outgoingSSLBox = outgoing.ssl;
    // This caption is a check box, not a label: ticking it means the outgoing server wants a
    // login. Its command shows or hides the user name, the password label and the password field
    // built next.
    dialog.outgoingLoginBox =
        prefs::makeCheckBox(pane, dialog, "USERNAME", 5, prefs::bottomOf(*outgoing.portCaption) + 12,
                            prefs::widthOf(*outgoing.caption), kOutgoingLoginCommand);
    dialog.outgoingUserField = makeRelayTextField(pane, content, prefs::rightOf(*dialog.outgoingLoginBox) + 5,
                                                  prefs::topOf(*dialog.outgoingLoginBox), 150);
    dialog.outgoingPasswordLabel =
        prefs::makeLabel(pane, dialog, "PASSWORD", prefs::rightOf(*dialog.outgoingUserField) + 10,
                         prefs::topOf(*dialog.outgoingUserField), 100, prefs::kAlignRight);
    // A password field like the account's own; saveRemotePrinting reads it only while the login
    // box is ticked.
    dialog.outgoingPasswordField =
        makeRelayPasswordField(pane, content, prefs::rightOf(*dialog.outgoingPasswordLabel) + 5,
                               prefs::topOf(*dialog.outgoingPasswordLabel), 120);
    // Off by default: a server that offers no TLS then never receives the logins in clear.
    dialog.plainLoginBox = prefs::makeCheckBox(pane, dialog, "ALLOW_PLAIN_LOGIN", 5,
                                               prefs::bottomOf(*dialog.outgoingLoginBox) + 10, 500, 0);
}

} // namespace

// Needs dialog.generalPage to be built already, since the switch takes its width from that page.
// Afterwards every control that depends on the relay kind exists at once, several in the same
// place; showRelayKindFields must run before the page is readable.
void buildPrintRemotelyPage(PreferencesDialog& dialog, CPane& page, CPanorama& content)
{
    // The menu's id. fillRelayKindPopup gets it back from the popup through GetMenuId, so the
    // number is written in this one place.
    constexpr std::int16_t kRelayKindMenu = 1001;
    // The limits of the check interval in minutes. The upper one must stay within 16 bits, as the
    // draft keeps the value in an int16.
    constexpr std::int32_t kShortestCheck = 1;
    constexpr std::int32_t kLongestCheck = 1000;
    const std::int32_t pageWidth = prefs::widthOf(page);
    Rect pageFrame;
    page.GetFrame(pageFrame);
    const std::int32_t pageHeight = pageFrame.height();

    // The switch and the pane of everything else, shown while it is ticked.
    dialog.remotePrintingCheckBox =
        prefs::makeCheckBox(page, dialog, "REMOTE_PRINTING_VIA_EMAIL_WEBDAV", 5, 30,
                            prefs::rowWidth(*dialog.generalPage), kRemotePrintingCommand);
    // The account pane starts 5 below the switch and takes the rest of the page: on a page 500
    // high with the switch ending at 50, it starts at 55 and is 445 high.
    const std::int32_t paneTop = prefs::bottomOf(*dialog.remotePrintingCheckBox) + 5;
    dialog.relayAccountPane = new CPane(&page, &dialog, pageWidth, pageHeight - paneTop, 0, paneTop,
                                        SizingMode::fixed, SizingMode::fixed);
    dialog.relayAccountPane->SetAcceptsClicks(true);
    // From here on positions count from the account pane's own top left corner, no longer from the
    // page's.
    CPane& pane = *dialog.relayAccountPane;
    const std::int32_t paneWidth = prefs::widthOf(pane);

    dialog.gmailWarningText =
        new CTextPane(&pane, &dialog, paneWidth, 36, 5, 3, SizingMode::fixed, SizingMode::fixed);
    dialog.gmailWarningText->SetFontSize(prefs::kNoteTextSize);
    dialog.gmailWarningText->SetText(AppLanguage::lookup("GMAIL_WARNING"));

    // The kind row: the popup at the left; "Check every", the minutes and "mins" at the right.
    dialog.relayKindPopup =
        new CBroadcastPop(kRelayKindMenu, &pane, &pane, 150, prefs::kPopupHeight, 5,
                          prefs::bottomOf(*dialog.gmailWarningText) + 5, false, false, true);
    // This end of the row is built from right to left. In a pane 600 wide, "mins" starts at 530,
    // the field at 475 and "Check every" at 325, so the group keeps its distance from the right
    // edge whatever the pane's width.
    const CTextPane* minutes = prefs::makeLabel(pane, dialog, "MINUTES_ABREVIATED", paneWidth - 70,
                                                prefs::topOf(*dialog.relayKindPopup), 60);
    dialog.relayCheckIntervalField =
        prefs::makeIntegerField(pane, content, prefs::leftOf(*minutes) - 55, prefs::topOf(*minutes), 50,
                                kShortestCheck, kLongestCheck);
    // The range was given at creation; this adds that the field may be empty and the same text
    // limit as the other relay fields.
    dialog.relayCheckIntervalField->SetConstraints(false, kRelayFieldLimit);
    const CTextPane* checkEvery =
        prefs::makeLabel(pane, dialog, "CHECK_EVERY", prefs::leftOf(*dialog.relayCheckIntervalField) - 150,
                         prefs::topOf(*minutes) + 2, 140, prefs::kAlignRight);
    // Not stored in the dialog: nothing changes the button later, and its press arrives as a
    // command.
    prefs::makePushButton(pane, dialog, "TEST", pageWidth - 100, prefs::bottomOf(*checkEvery) + 10, 80,
                          kTestRelayAccountCommand);

    // The account rows: the address (or the cloud account's id in its place), the password and
    // the test's status, the cloud account's buttons.
    dialog.emailAddressLabel =
        prefs::makeLabel(pane, dialog, "EMAIL_ADDRESS", 5, prefs::bottomOf(*dialog.relayKindPopup) + 12, 150);
    dialog.emailAddressField =
        makeRelayTextField(pane, content, prefs::rightOf(*dialog.emailAddressLabel) + 5,
                           prefs::topOf(*dialog.emailAddressLabel), 250);
    // Starts empty; showCloudAccountId fills it once the kind and the identifier are known.
    dialog.cloudAccountIdText =
        prefs::makePlainLabel(pane, dialog, UString(), 5, prefs::topOf(*dialog.emailAddressLabel), 350);
    dialog.passwordLabel =
        prefs::makeLabel(pane, dialog, "PASSWORD", 5, prefs::bottomOf(*dialog.emailAddressField) + 12,
                         prefs::widthOf(*dialog.emailAddressLabel));
    dialog.accountPasswordField = makeRelayPasswordField(
        pane, content, prefs::rightOf(*dialog.passwordLabel) + 5, prefs::topOf(*dialog.passwordLabel),
        prefs::widthOf(*dialog.emailAddressField));
    // The status takes what is left of the password row, ending 20 before the page's right edge.
    const std::int32_t statusLeft = prefs::rightOf(*dialog.accountPasswordField) + 5;
    // "STATUS" is only a first text. showRelayKindFields hides the pane, and showTestResult
    // replaces the text before showing it.
    dialog.testStatusPane = prefs::makePlainLabel(pane, dialog, UString("STATUS"), statusLeft,
                                                  prefs::topOf(*dialog.passwordLabel),
                                                  pageWidth - statusLeft - 20, prefs::kAlignRight);
    dialog.deleteAccountButton =
        prefs::makePushButton(pane, dialog, "DELETE_ACCOUNT", pageWidth - 190,
                              prefs::bottomOf(*dialog.testStatusPane) + 5, 180, kDeleteRelayAccountCommand);
    // Aligned with the delete button's top, so that button has to be built first.
    dialog.shareAccountButton =
        prefs::makePushButton(pane, dialog, "SHARE_ACCOUNT", 5, prefs::topOf(*dialog.deleteAccountButton),
                              200, kShareRelayAccountCommand);

    // The server settings of the IMAP and POP kinds, and the WebDAV address in their place.
    const std::int32_t serversTop = prefs::bottomOf(*dialog.accountPasswordField) + 15;
    dialog.serverSettingsPane = new CPane(&pane, &dialog, pageWidth, pageHeight - serversTop, 0, serversTop,
                                          SizingMode::fixed, SizingMode::fixed);
    dialog.serverSettingsPane->SetAcceptsClicks(true);
    // A child of the account pane rather than of the server pane: the WebDAV kind shows the
    // address while the server pane over the same area is hidden.
    dialog.urlLabel = prefs::makePlainLabel(pane, dialog, UString("URL"), 5, serversTop, 100);
    dialog.urlField =
        new CDialogTextFix(&pane, &content, 400, prefs::kFieldHeight, prefs::rightOf(*dialog.urlLabel) + 5,
                           serversTop, SizingMode::fixed, SizingMode::fixed, false, false, false);
    // The rows go into the inner pane, so their positions start again near 0 and do not include
    // serversTop.
    buildMailServerPane(dialog, *dialog.serverSettingsPane, content);
}

} // namespace pelrano
