// The pages of the settings dialog as their builders
// leave them, nothing loaded: the golden dumps (places, members, commands, next handlers,
// ranges), where the boxes and buttons send their commands, the keyboard walk through the
// pages, and each field's own check of what is typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include <QString>

#include "app/prefs/apps_table.h"
#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_template.h"
#include "app/support/preferences_fixture.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_3d_tab.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/memory/c_list.h"
#include "framework/support/dialog_driver.h"
#include "framework/support/render_compare.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_scroll_pane.h"
#include "framework/views/c_title_pane.h"
#include "framework/views/view_dump.h"
#include "framework/windows/keyboard_walk.h"

namespace pelrano {
namespace {

using test::DialogDriver;
using test::PreferencesDialogTest;

// Ties a page's tab command to the short name that goes into its golden file name, its picture
// name and failure messages.
struct PageCase {
    const char* name;
    std::int32_t tab;
};
// Listed in tab row order. The keyboard walk test moves forward along kTabRowOrder from one entry
// to the next and never back, so an entry placed before its predecessor in the row would send that
// search past the end of the row.
constexpr PageCase kBuiltPages[] = {{"general", kGeneralTab},
                                    {"images", kImagesTab},
                                    {"advanced", kAdvancedTab},
                                    {"sharing", kSharingTab},
                                    {"print_remotely", kPrintRemotelyTab},
                                    {"apps", kAppsTab}};

// Makes one map entry from a member pointer and its own spelling, so renaming a member of the
// dialog also changes the names in the golden dumps. It relies on the dialog parameter being
// called d.
#define PAGE_MEMBER(m)                                                                                       \
    {                                                                                                        \
        d.m, #m                                                                                              \
    }
// The keys are the addresses of this one dialog's controls, so a map is of use only with the
// dialog it was made from. A control left out here appears as "-" in a page dump and as "?" in a
// keyboard walk. The last entry reads through appsTable, so the Apps table must already be built.
std::map<const CView*, std::string> memberNames(const PreferencesDialog& d)
{
    return {PAGE_MEMBER(contactFontSizeField),
            PAGE_MEMBER(textFontSizeField),
            PAGE_MEMBER(defaultMarginsUnitText),
            PAGE_MEMBER(imagePrintSizeUnitText),
            PAGE_MEMBER(imageMarginsUnitText),
            PAGE_MEMBER(defaultMarginTopField),
            PAGE_MEMBER(defaultMarginLeftField),
            PAGE_MEMBER(defaultMarginRightField),
            PAGE_MEMBER(defaultMarginBottomField),
            PAGE_MEMBER(serverNameField),
            PAGE_MEMBER(languagePopup),
            PAGE_MEMBER(imagesPrintedPortraitRadio),
            PAGE_MEMBER(imagesPrintedLandscapeRadio),
            PAGE_MEMBER(imagePrintSizeField),
            PAGE_MEMBER(imageMarginTopField),
            PAGE_MEMBER(imageMarginLeftField),
            PAGE_MEMBER(imageMarginRightField),
            PAGE_MEMBER(imageMarginBottomField),
            PAGE_MEMBER(imageScalingField),
            PAGE_MEMBER(fillPageCustomMarginCheckBox),
            PAGE_MEMBER(useCustomPortCheckBox),
            PAGE_MEMBER(serverPortField),
            PAGE_MEMBER(manuallyPrintDocumentsCheckBox),
            PAGE_MEMBER(manualPrintExternalDocsCheckBox),
            PAGE_MEMBER(printPreviewCheckBox),
            PAGE_MEMBER(deleteManualDocsAfterPrintCheckBox),
            PAGE_MEMBER(systemTrayCheckBox),
            PAGE_MEMBER(startAtBootCheckBox),
            PAGE_MEMBER(runAsServiceCheckBox),
            PAGE_MEMBER(compatibilityPrintingModeCheckBox),
            PAGE_MEMBER(passwordProtectedCheckBox),
            PAGE_MEMBER(passwordField),
            PAGE_MEMBER(allowPasswordSaveDeviceCheckBox),
            PAGE_MEMBER(doesNotApplyProxyText),
            PAGE_MEMBER(autoCheckForUpdatesCheckBox),
            PAGE_MEMBER(downloadUpdatesCheckBox),
            PAGE_MEMBER(showTwitterNewsCheckBox),
            PAGE_MEMBER(printContactNotesCheckBox),
            PAGE_MEMBER(sharedFolderText),
            PAGE_MEMBER(allowUsersDeleteFilesCheckBox),
            PAGE_MEMBER(enableClipboardSharingCheckBox),
            PAGE_MEMBER(openClipItemsCheckBox),
            PAGE_MEMBER(allowFileSharingCheckBox),
            PAGE_MEMBER(chooseButton),
            PAGE_MEMBER(remotePrintingCheckBox),
            PAGE_MEMBER(relayAccountPane),
            PAGE_MEMBER(gmailWarningText),
            PAGE_MEMBER(relayKindPopup),
            PAGE_MEMBER(relayCheckIntervalField),
            PAGE_MEMBER(emailAddressLabel),
            PAGE_MEMBER(emailAddressField),
            PAGE_MEMBER(cloudAccountIdText),
            PAGE_MEMBER(passwordLabel),
            PAGE_MEMBER(accountPasswordField),
            PAGE_MEMBER(testStatusPane),
            PAGE_MEMBER(deleteAccountButton),
            PAGE_MEMBER(shareAccountButton),
            PAGE_MEMBER(serverSettingsPane),
            PAGE_MEMBER(urlLabel),
            PAGE_MEMBER(urlField),
            PAGE_MEMBER(incomingServerField),
            PAGE_MEMBER(incomingPortField),
            PAGE_MEMBER(incomingSSLBox),
            PAGE_MEMBER(incomingUserField),
            PAGE_MEMBER(outgoingServerField),
            PAGE_MEMBER(outgoingPortField),
            PAGE_MEMBER(outgoingSSLBox),
            PAGE_MEMBER(outgoingLoginBox),
            PAGE_MEMBER(outgoingUserField),
            PAGE_MEMBER(outgoingPasswordLabel),
            PAGE_MEMBER(outgoingPasswordField),
            PAGE_MEMBER(fileTypeField),
            PAGE_MEMBER(appsTable),
            {d.appsTable->removeButton, "appsTable->removeButton"}};
}
#undef PAGE_MEMBER

// The controls of a page below its tab row, in build order; a plain pane that groups controls
// comes before its own controls.
void addControls(const CView& enclosure, std::int32_t first, std::vector<CView*>& out)
{
    // The list may be null for a view without subviews; the loop condition tests that before it
    // asks for the item count.
    CList<CView>* list = enclosure.GetSubviews();
    // Items are numbered from 1 up to and including GetNumItems(). The first argument applies to
    // this level alone; nested panes are read from their item 1.
    for (std::int32_t i = first; list != nullptr && i <= list->GetNumItems(); ++i) {
        CView* view = list->ItemAt(i);
        out.push_back(view);
        // Compares the exact type, since a cast would also match the classes derived from CPane
        // and pull the inner parts of scroll panes and other composite controls into the list.
        if (typeid(*view) == typeid(CPane))
            addControls(*view, 1, out);
    }
}
std::vector<CView*> pageControls(const CPane& page)
{
    std::vector<CView*> out;
    // Item 1 of a page is its tab row, so collecting starts at item 2.
    addControls(page, 2, out);
    return out;
}

// A dynamic_cast also succeeds for a base class, so a class has to be tested before any class it
// derives from. With C3DButton asked first, a check box or radio button derived from it would be
// dumped as a plain button.
std::string kindOf(const CView& view)
{
    if (dynamic_cast<const CPasswordField*>(&view) != nullptr)
        return "CPasswordField";
    if (dynamic_cast<const CDecimalText*>(&view) != nullptr)
        return "CDecimalText";
    if (dynamic_cast<const CIntegerText*>(&view) != nullptr)
        return "CIntegerText";
    if (dynamic_cast<const CDialogTextFix*>(&view) != nullptr)
        return "CDialogTextFix";
    if (dynamic_cast<const CBroadcastPop*>(&view) != nullptr)
        return "CBroadcastPop";
    if (dynamic_cast<const C3DCheckRadioButton*>(&view) != nullptr)
        return "C3DCheckRadioButton";
    if (dynamic_cast<const C3DCheckBox*>(&view) != nullptr)
        return "C3DCheckBox";
    if (dynamic_cast<const C3DButton*>(&view) != nullptr)
        return "C3DButton";
    if (dynamic_cast<const CTextPane*>(&view) != nullptr)
        return "CTextPane";
    if (dynamic_cast<const CScrollPane*>(&view) != nullptr)
        return "CScrollPane";
    // The exact type again: a cast would label any unlisted kind of pane CPane, where now it falls
    // through to "?" and stands out in the golden dump.
    if (typeid(view) == typeid(CPane))
        return "CPane";
    return "?";
}

// One line a control: kind, member, place in the page, size, next handler, what it shows and
// sends, its marks (checks, ranges) and a label's alignment and text size; then the page's
// view tree as the framework dumps it.
std::string pageDump(const PreferencesDialog& dialog, const CPane& page)
{
    const std::map<const CView*, std::string> members = memberNames(dialog);
    // The view that holds the page; controls whose commands go there are dumped with next=content.
    const CBureaucrat* content = page.GetEnclosure();
    std::string out;
    for (CView* view : pageControls(page)) {
        // The result is used below without a null test, so whatever a page holds, at any level
        // that pageControls reaches, has to be a CPane.
        const auto* pane = dynamic_cast<const CPane*>(view);
        Rect frame;
        view->GetFrame(frame);
        const CBureaucrat* next = view->GetNextHandler();
        // The first match wins. A control placed straight on the page and handing on to it reads
        // "page", although the page is its enclosure too; "enclosure" is therefore left for
        // controls inside a grouping pane, and "other" takes the rest, a null handler included.
        const char* nextName = next == &dialog                                             ? "dialog"
                               : next == content                                           ? "content"
                               : next == &page                                             ? "page"
                               : next == static_cast<const CBureaucrat*>(dialog.appsTable) ? "appsTable"
                               : next == view->GetEnclosure()                              ? "enclosure"
                                                                                           : "other";
        const auto found = members.find(view);
        // The two sizing values are written side by side without a separator: horizontal 1 and
        // vertical 2 read "sizing=12". A control without an entry in the member map, such as a
        // plain label, gets "-" for its name.
        out += kindOf(*view) + " " + (found != members.end() ? found->second : "-") + " at=(" +
               std::to_string(pane->GetFramePosition().h) + "," + std::to_string(pane->GetFramePosition().v) +
               ") size=" + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) +
               " next=" + nextName +
               " sizing=" + std::to_string(static_cast<int>(pane->GetHorizontalSizing())) +
               std::to_string(static_cast<int>(pane->GetVerticalSizing()));
        // The cast finds an interface that a control may or may not implement; one without it gets
        // no text or command in its line, and marks are added only when there are some.
        if (const auto* facts = dynamic_cast<const ViewDumpFacts*>(view)) {
            out += " text=\"" + facts->DumpText() + "\" command=" + std::to_string(facts->DumpCommand());
            if (!facts->DumpMarks().empty())
                out += " " + facts->DumpMarks();
        }
        if (const auto* title = dynamic_cast<const CTitlePane*>(view))
            out += " align=" + std::to_string(title->GetAlignment()) +
                   " size=" + std::to_string(title->GetFontSize());
        // Asks the control alone and not its enclosures, which is what shownInPage is for, so the
        // line of a grouping pane has to be read along with those of its controls.
        out += view->IsVisible() ? "\n" : " hidden\n";
    }
    // A blank line parts the list of controls from the view tree, and both are compared as one
    // golden text.
    return out + "\n" + dumpViewTree(page);
}

// Adds nothing to the shared fixture except a suite name of its own for these tests.
class PreferencesPagesTest : public PreferencesDialogTest {};

TEST_F(PreferencesPagesTest, EachPageDumpMatchesItsGoldenOne)
{
    PreferencesDialog dialog(services);
    for (const PageCase& c : kBuiltPages) {
        // One dialog serves all pages, so each page is brought to the front before it is dumped.
        dialog.ExecuteCommand(c.tab);
        CPane& page = *dialog.pageOf(c.tab);
        // Taken before the window is shown, so that nothing showing it may change gets into the
        // compared text.
        const std::string dump = pageDump(dialog, page);
        // The page name completes the file name: "general" is compared with settings_general.txt.
        test::expectGolden(std::string("settings_") + c.name + ".txt", dump);
        // The window is shown for the picture only and hidden again before the next page is
        // dumped.
        dialog.GetWindow()->Show();
        test::saveWindowPicture(*dialog.GetWindow(),
                                QStringLiteral("settings_%1").arg(QString::fromLatin1(c.name)));
        dialog.GetWindow()->Hide();
    }
}

// The dialog's command handler, recording what reaches it; page commands still switch pages.
class RecordingDialog : public PreferencesDialog {
public:
    using PreferencesDialog::PreferencesDialog;
    void ExecuteCommand(std::int32_t command) override
    {
        // pageOf returns a page for tab commands and null for others, which tells the two kinds
        // apart. A command that is not a tab's is recorded and goes no further, so a click in
        // these tests does not set off the work behind its button.
        if (pageOf(command) != nullptr) {
            PreferencesDialog::ExecuteCommand(command);
            return;
        }
        commands.push_back(command);
    }
    // In order of arrival, repeats included; the test empties it before each page.
    std::vector<std::int32_t> commands;
};

// A click on each box and button of a page, in build order: the commands that reach the dialog.
TEST_F(PreferencesPagesTest, EveryBoxAndButtonSendsItsCommandToTheDialog)
{
    RecordingDialog dialog(services);
    // The commands are compared as a whole and in order, so a control that is added, moved or
    // newly starts to send changes the result. The empty lists for General and Images say that
    // their boxes and radios toggle without telling the dialog.
    const struct {
        std::int32_t tab;
        std::vector<std::int32_t> commands;
    } cases[] = {
        {kGeneralTab, {}},
        {kImagesTab, {}},
        {kAdvancedTab, {kRunAsServiceCommand, kAutoCheckForUpdatesCommand, kCheckNowCommand}},
        {kSharingTab,
         {kAllowFileSharingCommand, kChooseSharedFolderCommand, kClipboardSharingCommand,
          kResetWarningsCommand}},
        {kPrintRemotelyTab,
         {kRemotePrintingCommand, kTestRelayAccountCommand, kDeleteRelayAccountCommand,
          kShareRelayAccountCommand, kIncomingSslCommand, kOutgoingSslCommand, kOutgoingLoginCommand}},
        // REMOVE's command goes to the table.
        {kAppsTab, {kAddHelperAppCommand}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        dialog.commands.clear();
        // The controls are reached through their page and clicked by a direct call, so neither the
        // page nor the control has to be visible.
        for (CView* view : pageControls(*dialog.pageOf(c.tab))) {
            auto* button = dynamic_cast<C3DButton*>(view);
            if (button == nullptr)
                continue;
            auto* box = dynamic_cast<C3DCheckBox*>(view);
            // Stays false for a plain button, which has no state; the toggle check below is
            // skipped for it.
            const bool was = box != nullptr && box->IsChecked();
            button->DoCommand();
            if (box != nullptr) {
                // This holds for the radio buttons too because nothing is loaded: neither one is
                // on when its turn comes, so the click turns it on. A radio that was already on
                // would stay on and fail here.
                EXPECT_NE(box->IsChecked(), was) << button->DumpText() << ": a click toggles the box";
            }
        }
        EXPECT_EQ(dialog.commands, c.commands);
    }

    // The orientation radios: the selected one sends nothing and stays on; the other takes over.
    C3DCheckRadioButton& portrait = *dialog.imagesPrintedPortraitRadio;
    C3DCheckRadioButton& landscape = *dialog.imagesPrintedLandscapeRadio;
    // The loop clicks the radios in build order, portrait and then landscape, so landscape is left
    // on. The test stops here if not, as the clicks that follow assume that state.
    ASSERT_TRUE(landscape.IsChecked()) << "clicked last above";
    dialog.commands.clear();
    landscape.DoCommand();
    EXPECT_TRUE(landscape.IsChecked());
    EXPECT_FALSE(portrait.IsChecked());
    portrait.DoCommand();
    EXPECT_TRUE(portrait.IsChecked());
    EXPECT_FALSE(landscape.IsChecked());
    // Covers both clicks, the one on the selected radio and the one that changes the choice.
    EXPECT_TRUE(dialog.commands.empty());
}

// What the keyboard walk calls a control: a button's title, else its member name.
std::string stopName(const PreferencesDialog& dialog, CView* view)
{
    // Lost focus becomes a word in the list of stops, so a walk that drops out shows up at its
    // exact position in the comparison.
    if (view == nullptr)
        return "none";
    // The window's buttons and the tabs are not in the member map, so buttons go by their title.
    // Titles follow the language, so names expected here are right for English only.
    if (const auto* button = dynamic_cast<const C3DButton*>(view))
        return button->DumpText();
    const std::map<const CView*, std::string> members = memberNames(dialog);
    const auto found = members.find(view);
    return found != members.end() ? found->second : "?";
}

// Whether the view and every enclosure up to the page are visible.
bool shownInPage(const CView& view, const CView& page)
{
    // The page itself is left out of the test, so the answer does not depend on whether it is in
    // front. That lets expectedStops work out pages that are still behind another one.
    for (const CView* at = &view; at != nullptr && at != &page; at = at->GetEnclosure()) {
        if (!at->IsVisible())
            return false;
    }
    return true;
}

// The stops the keyboard walk makes on a page once it shows: the window's buttons, the tabs,
// then every control of the page that loading left shown, in build order.
std::vector<std::string> expectedStops(const PreferencesDialog& dialog, std::int32_t tab)
{
    // The part of the walk common to all pages, in walk order and with the English titles: three
    // window buttons, then six tabs.
    std::vector<std::string> want = {"Save",    "Cancel",         "Log", "General", "Images", "Advanced",
                                     "Sharing", "Print Remotely", "Apps"};
    const CPane& page = *dialog.pageOf(tab);
    // Visibility is tested but not whether a control is enabled, so a caller must load settings
    // under which the visible controls can take the focus; otherwise this list names stops the
    // walk passes over.
    for (CView* view : pageControls(page)) {
        // The table stops in its scroll pane; REMOVE waits for a selected row.
        if (const auto* list = dynamic_cast<const CScrollPane*>(view))
            view = list->GetPanorama();
        if (view == dialog.appsTable->removeButton || !shownInPage(*view, page))
            continue;
        // Picks what can take the focus: things that can be pressed, text fields and the apps
        // table. Labels and grouping panes drop out.
        if (dynamic_cast<KeyboardPressable*>(view) != nullptr ||
            dynamic_cast<CDialogText*>(view) != nullptr || view == dialog.appsTable)
            want.push_back(stopName(dialog, view));
    }
    return want;
}

// Ctrl+PageDown brings each page; Tab then stops once at every control of the page shown, in
// build order, after the window's buttons and the page's tabs.
TEST_F(PreferencesPagesTest, TheWalkStopsOnceAtEveryControlOfEachPage)
{
    // Settings under which loading shows and enables every control: a custom port, a password
    // and file sharing on, an IMAP relay account with its own outgoing login.
    settings->serverPort = 8081;
    // The settings are filled in before loadControls runs, since loading decides from them which
    // controls are shown.
    settings->password = "secret";
    settings->setFlag(PreferencesFlag::allowFileSharing, 0);
    settings->setFlag(PreferencesFlag::proxyEmail, 1);
    settings->relayMailAccount.setProtocol(EmailAccountInfo::kProtocolIMAP);
    settings->relayMailAccount.getOutgoing().setUseAuthentication(1);
    PreferencesDialog dialog(services);
    enterValidValues(dialog);
    dialog.ExecuteCommand(kGeneralTab);
    dialog.loadControls();
    // The steps given to the driver are queued here and play while dialog.run() is active. What
    // they fill in can therefore be read only after run returns, and they capture the tab by value
    // because the loop variable is gone by then.
    DialogDriver driver(*app);
    std::map<std::int32_t, std::vector<std::string>> walked;
    std::map<std::int32_t, std::vector<std::string>> expected;
    // Follows the page that will be in front at this point of the queue; the dialog itself still
    // shows General while the steps are being queued.
    std::int32_t shownTab = kGeneralTab;
    for (const PageCase& c : kBuiltPages) {
        std::vector<std::string>& want = expected[c.tab];
        // Worked out after loading and before the dialog runs, from what loading left visible.
        want = expectedStops(dialog, c.tab);
        // Along the tab row to the page (past the Print Remotely page, walked elsewhere).
        while (shownTab != c.tab) {
            driver.then([] { DialogDriver::press(Qt::Key_PageDown, Qt::ControlModifier); });
            // Each press moves one place along the tab row, so the count of queued presses equals
            // the distance to the wanted page.
            shownTab = *(std::find(kTabRowOrder.begin(), kTabRowOrder.end(), shownTab) + 1);
        }
        // From no focus round the whole walk once.
        driver.then([&dialog] { keyboard_walk::setFocus(*dialog.GetWindow(), nullptr); });
        // With the walk's focus cleared and the window itself as command target, the first Tab
        // lands on the first stop, Save.
        driver.then([&dialog] { dialog.GetWindow()->BecomeTarget(true); });
        // One press more than there are stops, to see the walk come round to Save again: 12 stops
        // take 13 presses. The bound is read before the extra entries are appended to want below.
        for (std::size_t i = 0; i < want.size() + 1; ++i) {
            driver.then([] { DialogDriver::press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")); });
            // The focus is read in a step of its own, after the press has been handled.
            driver.then([&dialog, &walked, tab = c.tab] {
                walked[tab].push_back(stopName(dialog, keyboard_walk::focus(*dialog.GetWindow())));
            });
        }
        // After the full round the same page must still be in front, which shows that Tab moved
        // over the tabs without switching pages.
        driver.then([&dialog, &walked, tab = c.tab] {
            walked[tab].push_back(dialog.visibleTab() == tab ? "shown" : "not shown");
            // Dumps the view that holds the pages, not just this page, so a focus mark left behind
            // on another page is counted as well.
            const std::string dump = dumpViewTree(*dialog.pageOf(tab)->GetEnclosure());
            std::size_t marks = 0;
            // Counts the marks by searching on from one character past the last hit until nothing
            // more is found.
            for (std::size_t at = dump.find("F title="); at != std::string::npos;
                 at = dump.find("F title=", at + 1))
                ++marks;
            walked[tab].push_back("F marks: " + std::to_string(marks));
        });
        // These three entries follow the order in which the steps record theirs: the wrapped stop,
        // the page state, then the number of marks.
        want.push_back(want.front()); // round the end
        want.push_back("shown");
        want.push_back("F marks: 1");
    }
    // Has to be the last step: Escape closes the dialog, which ends run with the cancel command.
    driver.then([] { DialogDriver::pressEscape(); });
    EXPECT_EQ(dialog.run(), kCancelCommand);
    for (const PageCase& c : kBuiltPages)
        EXPECT_EQ(walked[c.tab], expected[c.tab]) << c.name;
    // Passing through the fields checks them without complaint, which is why valid values were
    // entered before the walk.
    EXPECT_EQ(messages, std::vector<std::string>{});
}

// Each field's own check, nothing loaded: what it refuses with which message, and that a
// refused text stays, wholly selected.
// The keyboard alone reaches every control the Print Remotely page shows for each relay kind.
TEST_F(PreferencesPagesTest, ThePrintRemotelyWalkReachesEveryControlOfEachKind)
{
    // kindStop names a control that must be among the stops for that kind, in the form stopName
    // gives: a title for a button, as in "Delete Account", and a member name for a field.
    const struct {
        const char* name;
        std::uint8_t protocol;
        const char* host;
        std::uint8_t serverKind;
        const char* kindStop;
    } kinds[] = {
        {"cloud relay", 0, "", 40, "Delete Account"},
        {"AOL", EmailAccountInfo::kProtocolIMAP, "imap.aol.com", 0, "emailAddressField"},
        {"Yahoo", EmailAccountInfo::kProtocolIMAP, "imap.mail.yahoo.com", 0, "emailAddressField"},
        {"Gmail", EmailAccountInfo::kProtocolIMAP, "imap.gmail.com", 0, "emailAddressField"},
        {"IMAP", EmailAccountInfo::kProtocolIMAP, "mail.example.test", 0, "incomingServerField"},
        {"POP", EmailAccountInfo::kProtocolPOP, "mail.example.test", 0, "incomingServerField"},
        {"WebDAV", 0, "", 4, "urlField"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        settings->relayMailAccount.setProtocol(k.protocol);
        settings->relayMailAccount.setServer(UString(k.host));
        settings->cloudRelayServer.setKind(k.serverKind);
        // Just one of the two flags is set. A mail protocol turns on proxyEmail, while protocol 0,
        // as in the cloud relay and WebDAV rows, turns on proxyCloud.
        settings->setFlag(PreferencesFlag::proxyEmail, k.protocol != 0 ? 1 : 0);
        settings->setFlag(PreferencesFlag::proxyCloud, k.protocol == 0 ? 1 : 0);
        // A new dialog for each kind, so no control shown for the previous kind is carried over.
        PreferencesDialog dialog(services);
        enterValidValues(dialog);
        dialog.ExecuteCommand(kPrintRemotelyTab);
        dialog.loadControls();
        std::vector<std::string> want = expectedStops(dialog, kPrintRemotelyTab);
        // The expected stops are derived from what is visible, so a page showing the controls of
        // the wrong kind would still agree with its own walk. This check ties the list to the
        // kind.
        EXPECT_NE(std::find(want.begin(), want.end(), k.kindStop), want.end());
        // Added before the presses are queued, so the loop below needs no extra press to come
        // round to the first stop.
        want.push_back(want.front()); // round the end
        std::vector<std::string> walked;
        DialogDriver driver(*app);
        driver.then([&dialog] { keyboard_walk::setFocus(*dialog.GetWindow(), nullptr); });
        driver.then([&dialog] { dialog.GetWindow()->BecomeTarget(true); });
        for (std::size_t i = 0; i < want.size(); ++i) {
            driver.then([] { DialogDriver::press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")); });
            driver.then([&dialog, &walked] {
                walked.push_back(stopName(dialog, keyboard_walk::focus(*dialog.GetWindow())));
            });
        }
        driver.then([] { DialogDriver::pressEscape(); });
        EXPECT_EQ(dialog.run(), kCancelCommand);
        EXPECT_EQ(walked, want);
    }
}

// Calls Validate on the fields directly without running the dialog, so the message, the kept text
// and the selection are the field's own doing.
TEST_F(PreferencesPagesTest, EachFieldChecksWhatIsTyped)
{
    PreferencesDialog dialog(services);
    const std::string fontRange = "This field accepts only numbers between 5 and 50.";
    const std::string scalingRange = "This field accepts only numbers between 1.0 and 1000.0.";
    const std::string numbersOnly = "This field accepts only numbers";
    const std::string required = "This is a required field and cannot be left empty.";
    const std::string tooLong = "You cannot enter more than 32766 characters in this field.";
    const std::string intervalRange = "This field accepts only numbers between 1 and 1000.";
    const std::string portRange = "This field accepts only numbers between 0 and 65535.";
    // The rows sit on both sides of each limit: 50 passes and "051" is refused because it reads as
    // 51; 32766 characters pass and 32767 do not. An empty text differs by field: the font size
    // calls it required, the relay interval answers with its range, and the outgoing port accepts
    // it. The URL field takes 40000 characters where the server name stops at 32766.
    const struct {
        CDialogText* field;
        std::string text;
        std::string message; // empty: passes
    } cases[] = {
        {dialog.textFontSizeField, "4", fontRange},
        {dialog.textFontSizeField, "51", fontRange},
        {dialog.textFontSizeField, "12.5", fontRange},
        {dialog.textFontSizeField, "abc", fontRange},
        {dialog.textFontSizeField, "", required},
        {dialog.textFontSizeField, "+7", ""},
        {dialog.textFontSizeField, "5", ""},
        {dialog.contactFontSizeField, "50", ""},
        {dialog.contactFontSizeField, "051", fontRange},
        {dialog.imageScalingField, "0.5", scalingRange},
        {dialog.imageScalingField, "1000.5", scalingRange},
        {dialog.imageScalingField, "1", ""},
        {dialog.imageScalingField, "1000.0", ""},
        {dialog.defaultMarginLeftField, "12abc", numbersOnly},
        {dialog.imageMarginBottomField, "abc", numbersOnly},
        {dialog.imagePrintSizeField, "", required},
        {dialog.defaultMarginTopField, "-100", ""},
        {dialog.serverNameField, std::string(32767, 'n'), tooLong},
        {dialog.serverNameField, std::string(32766, 'n'), ""},
        {dialog.serverNameField, "", ""},
        {dialog.serverPortField, "80a", numbersOnly},
        {dialog.serverPortField, "", required},
        {dialog.serverPortField, "65536", ""}, // the dialog's own check tests the port
        {dialog.relayCheckIntervalField, "0", intervalRange},
        {dialog.relayCheckIntervalField, "1001", intervalRange},
        {dialog.relayCheckIntervalField, "", intervalRange},
        {dialog.relayCheckIntervalField, "-5", intervalRange},
        {dialog.relayCheckIntervalField, "1", ""},
        {dialog.relayCheckIntervalField, "+15", ""},
        {dialog.relayCheckIntervalField, "1000", ""},
        {dialog.incomingPortField, "-1", portRange},
        {dialog.incomingPortField, "65536", portRange},
        {dialog.outgoingPortField, "1e3", portRange},
        {dialog.outgoingPortField, "", ""},
        {dialog.outgoingPortField, "0", ""},
        {dialog.incomingPortField, "65535", ""},
        {dialog.urlField, std::string(40000, 'u'), ""},
        {dialog.emailAddressField, std::string(32767, 'e'), tooLong},
    };
    for (const auto& c : cases) {
        // Cut to 20 characters because some rows hold texts of more than 32000.
        SCOPED_TRACE(c.text.substr(0, 20));
        // The fixture's list keeps growing, so it is emptied for each row; otherwise an earlier
        // refusal would be counted against this text.
        messages.clear();
        c.field->SetTextString(UString(c.text.c_str()));
        // Validate must return true exactly for the rows without a message.
        EXPECT_EQ(c.field->Validate(), c.message.empty());
        if (c.message.empty()) {
            EXPECT_EQ(messages, std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        UString kept;
        c.field->GetTextString(kept);
        EXPECT_EQ(utf8Of(kept), c.text) << "the refused text stays";
        std::int32_t start = 0;
        std::int32_t end = 0;
        c.field->GetSelection(start, end);
        // Comparing lengths is enough to show that the whole text is selected: 3 for "abc". For a
        // refused empty text both sides are 0.
        EXPECT_EQ(end - start, c.field->GetLength()) << "and is selected";
    }

    // A German locale writes the decimal comma.
    test::ScopedEnv german("LC_ALL", "de_DE.UTF-8");
    // The fields were built before the locale changed, so the decimal sign has to be looked up
    // when a field is used and not when it is made.
    messages.clear();
    dialog.defaultMarginRightField->SetTextString(UString("12,5"));
    EXPECT_TRUE(dialog.defaultMarginRightField->Validate());
    // Checks the value and not just the acceptance: a parser that stopped at the comma would give
    // 12.
    EXPECT_DOUBLE_EQ(dialog.defaultMarginRightField->GetValue(), 12.5);
    // The same for a field with a range: 150,5 has to be read as 150.5 to be tested against 1.0 to
    // 1000.0.
    dialog.imageScalingField->SetTextString(UString("150,5"));
    EXPECT_TRUE(dialog.imageScalingField->Validate());
    EXPECT_DOUBLE_EQ(dialog.imageScalingField->GetValue(), 150.5);
    EXPECT_EQ(messages, std::vector<std::string>{});
}

// A typo in a margin field, with the window shown: SAVE and a tab click each bring the
// framework's message, and the text, the field's focus, the page and the window stay.
TEST_F(PreferencesPagesTest, ARefusedEntryKeepsItsTextFocusAndPage)
{
    // Compared again at the end: neither the refused saves nor the cancel may change the settings.
    const std::string before = settingsBytes();
    PreferencesDialog dialog(services);
    // Makes the other fields valid, so the margin field set below is the one that can be refused.
    enterValidValues(dialog);
    dialog.ExecuteCommand(kGeneralTab);
    CDecimalText& field = *dialog.defaultMarginLeftField;
    DialogDriver driver(*app);
    // What one attempt to leave the field left behind, copied at that moment because the next
    // attempt changes it.
    struct Seen {
        std::vector<std::string> messages;
        std::string text;
        bool targeted;
        std::int32_t page;
        std::int32_t dismissed;
    };
    std::vector<Seen> seen;
    // Runs as a queued step after each attempt and reads the live state by reference. It empties
    // the messages afterwards, so each snapshot holds those of its own attempt.
    const auto look = [&] {
        UString text;
        field.GetTextString(text);
        seen.push_back({messages, utf8Of(text), currentCommandTarget() == &field, dialog.visibleTab(),
                        dialog.GetDismissCommand()});
        messages.clear();
    };
    driver.then([&] { field.SetTextString(UString("12abc")); });
    // Three attempts follow, each with its own snapshot: the Return key, the OK command sent
    // directly, and a click on another tab.
    driver.then([&] { DialogDriver::press(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); });
    driver.then(look);
    driver.then([&] { dialog.ExecuteCommand(kOkCommand); });
    driver.then(look);
    driver.then([&] {
        // A click on the Images tab of the General page's tab row.
        CView* row = dialog.generalPage->GetSubviews()->ItemAt(1);
        // Item 1 of the page is the tab row and item 2 in that row is the Images tab, counted from
        // 1. The cast is not tested, so a change in the row's layout has to be followed here.
        dynamic_cast<C3DTab*>(row->GetSubviews()->ItemAt(2))->DoCommand();
    });
    driver.then(look);
    // Cancelling must still work while the field holds the refused text; if it did not, run would
    // not return.
    driver.then([] { DialogDriver::pressEscape(); });
    EXPECT_EQ(dialog.run(), kCancelCommand);
    // Stops the test if an attempt left no snapshot, since the loop below would then check fewer
    // than three.
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.messages, std::vector<std::string>{"This field accepts only numbers"});
        EXPECT_EQ(s.text, "12abc");
        EXPECT_TRUE(s.targeted) << "the field has the focus";
        EXPECT_EQ(s.page, kGeneralTab);
        // No dismiss command may be pending: a refused save must not have started to close the
        // window.
        EXPECT_EQ(s.dismissed, 0) << "the window stays open";
    }
    EXPECT_EQ(settingsBytes(), before);
}

// The labels come in the language current when the window is built; British English has no
// texts of its own for them.
TEST_F(PreferencesPagesTest, LabelsComeInTheCurrentLanguage)
{
    // Gathers the texts of labels, boxes and buttons in build order. Text fields are left out
    // because they show values and not labels, and the tab row is absent because pageControls
    // skips it.
    const auto texts = [](const CPane& page) {
        std::vector<std::string> out;
        for (CView* view : pageControls(page)) {
            const auto* facts = dynamic_cast<const ViewDumpFacts*>(view);
            if (facts != nullptr && dynamic_cast<const CDialogText*>(view) == nullptr &&
                !facts->DumpText().empty())
                out.push_back(facts->DumpText());
        }
        return out;
    };
    // The General page is compared whole and in order, while on the Images page just the one
    // heading is looked for.
    const struct {
        const char* language;
        std::vector<std::string> general;
        std::vector<std::string> imagesMarginHeading;
    } cases[] = {
        {"de",
         {"Schriftgröße für Text", "Schriftgröße für Kontakte", "Sprache", "Kontaktanmerkungen drucken",
          "Standardränder", "Oben", "Links", "u2", "Rechts", "Unten", "Pelrano-Name"},
         {"Bildränder"}},
        {"en-uk",
         {"Text font size", "Contact font size", "Language", "Print contact notes", "Default margins", "Top",
          "Left", "u2", "Right", "Bottom", "Pelrano name"},
         {"Image margins"}},
        {"ru",
         {"Размер шрифта текста", "Размер шрифта контактов", "Язык", "Печатать заметки контактов",
          "Границы по умолчанию", "Сверху", "Слева", "u2", "Справа", "Снизу", "Имя Pelrano"},
         {"Границы изображения"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the dialog is constructed, because the labels take their texts at that point;
        // a later change would not reach this window.
        AppLanguage::shared().setLanguage(c.language);
        PreferencesDialog dialog(services);
        EXPECT_EQ(texts(*dialog.generalPage), c.general);
        // Kept in a variable so that begin and end below belong to the same vector; two calls of
        // texts would give iterators into two different ones.
        const std::vector<std::string> images = texts(*dialog.imagesPage);
        EXPECT_NE(std::find(images.begin(), images.end(), c.imagesMarginHeading.front()), images.end());
    }
    // The language is shared by the whole process, so it is put back for the tests that follow,
    // whose expected button titles are in English.
    AppLanguage::shared().setLanguage("en-us");
}

} // namespace
} // namespace pelrano
