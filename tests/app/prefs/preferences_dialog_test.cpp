// The settings dialog's frame (golden dump, tab rows and their narrowing), its opening tab,
// tab switching through validation, its endings and the settings file, the log buttons and
// the one-dialog rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/prefs/apps_table.h"
#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_template.h"
#include "app/support/preferences_fixture.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_3d_tab.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/memory/c_list.h"
#include "framework/support/dialog_driver.h"
#include "framework/support/dialog_fixture.h"
#include "framework/support/pinned_look.h"
#include "framework/support/recording_opener.h"
#include "framework/views/view_dump.h"
#include "framework/windows/keyboard_walk.h"
#include "framework/windows/shell_helpers.h"
#include "settings/preferences.h"
#include "support/test_files.h"
#include "support/text_pattern.h"

namespace pelrano {
namespace {

using test::DialogDriver;

// Copies the subviews into a vector in list order. CList counts from 1, hence the loop from 1 up
// to and including GetNumItems(). A view without a subview list gives an empty vector, so a caller
// that takes front() must know the view has children.
std::vector<CView*> childViews(const CView& view)
{
    std::vector<CView*> out;
    if (CList<CView>* list = view.GetSubviews()) {
        for (std::int32_t i = 1; i <= list->GetNumItems(); ++i)
            out.push_back(list->ItemAt(i));
    }
    return out;
}

// Relies on the tab row being the page's first child and on that page having a child at all, since
// front() of an empty vector is undefined. A child of the row that is not a C3DTab comes back as a
// null entry, not left out, so positions still match the row.
std::vector<C3DTab*> tabRowOf(const CPane& page)
{
    std::vector<C3DTab*> tabs;
    for (CView* view : childViews(*childViews(page).front()))
        tabs.push_back(dynamic_cast<C3DTab*>(view));
    return tabs;
}

// FrameToWindowRect converts the rectangle in place. Window coordinates let views at different
// nesting depths, such as a tab inside a page and a button beside it, be compared with the same
// numbers.
Rect inWindow(const CPane& pane)
{
    Rect place;
    pane.GetFrame(place);
    pane.FrameToWindowRect(place);
    return place;
}

using test::PreferencesDialogTest;

TEST_F(PreferencesDialogTest, TheFrameDumpMatchesTheGoldenOne)
{
    PreferencesDialog dialog(services);
    dialog.ExecuteCommand(kGeneralTab);
    std::string dump = dumpViewTree(*dialog.GetWindow());
    const std::string version = preferencesVersionText();
    if (const auto at = dump.find(version); at != std::string::npos)
        dump.replace(at, version.size() - std::string(" v3.2.0.7").size(), "<build date>");
    test::expectGolden("settings_frame.txt", dump);

    // What the golden dump must show, checked on its own so a rewrite cannot hide a fault.
    unsigned char title[256] = {};
    dialog.GetWindow()->GetTitle(title);
    // The title is a length-prefixed string: title[0] holds the count and the text starts at title
    // + 1, without relying on a terminating zero. 256 bytes therefore hold the longest possible
    // title of 255.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Settings");
    EXPECT_EQ(version.substr(version.size() - 9), " v3.2.0.7");
    // The pages are siblings in the order they were built, which is not the order of the tabs:
    // Images is built last but has the second tab.
    const std::vector<CPane*> creationOrder = {dialog.generalPage,      dialog.advancedPage,
                                               dialog.sharingPage,      dialog.printRemotelyPage,
                                               dialog.applicationsPage, dialog.imagesPage};
    std::vector<CPane*> pages;
    std::vector<std::pair<std::string, Rect>> buttons;
    for (CView* view : childViews(*dialog.generalPage->GetEnclosure())) {
        // Pages and bottom buttons share one enclosure. A C3DButton is a CPane too, as inWindow()
        // takes it, so it has to be tested for first or a button with subviews could be counted as
        // a page. Panes without a subview list are passed over.
        if (auto* button = dynamic_cast<C3DButton*>(view)) {
            buttons.emplace_back(button->DumpText(), inWindow(*button));
            EXPECT_EQ(button->IsVisible(), button->DumpCommand() != kShowServiceLogCommand);
        } else if (auto* pane = dynamic_cast<CPane*>(view);
                   pane != nullptr && pane->GetSubviews() != nullptr) {
            pages.push_back(pane);
        }
    }
    EXPECT_EQ(pages, creationOrder);
    // Each rectangle is left, top, right, bottom: Save runs from 515 to 595, so it is 80 wide and
    // 28 high. Positions are checked for the hidden Service Log button as well.
    const std::vector<std::pair<std::string, Rect>> expectedButtons = {{"Save", {515, 385, 595, 413}},
                                                                       {"Cancel", {430, 385, 510, 413}},
                                                                       {"Log", {5, 385, 85, 413}},
                                                                       {"Service Log", {90, 385, 190, 413}}};
    EXPECT_EQ(buttons, expectedButtons);
    // All pages lie on the same rectangle, 580 wide, and only visibility tells them apart. Index 0
    // is the General page, which was opened above.
    for (std::size_t p = 0; p < pages.size(); ++p) {
        EXPECT_EQ(inWindow(*pages[p]), (Rect{10, 10, 590, 375}));
        EXPECT_EQ(pages[p]->IsVisible(), p == 0);
    }
    // English titles fit: the tabs abut at their title width + 20 from the page's left edge.
    for (std::int32_t command : kTabRowOrder) {
        const std::vector<C3DTab*> tabs = tabRowOf(*dialog.pageOf(command));
        // Must stop the test on failure, because the loop below uses the tab's index in
        // kTabRowOrder.
        ASSERT_EQ(tabs.size(), 6u);
        // Each page carries its own full row of tabs, so this walk is repeated for every page. x
        // starts at the page's left edge and then takes each tab's right edge, which makes a gap
        // or an overlap show up as a wrong left edge at the next tab.
        std::int32_t x = 10;
        for (std::size_t t = 0; t < tabs.size(); ++t) {
            const Rect place = inWindow(*tabs[t]);
            EXPECT_EQ(place.left, x);
            EXPECT_EQ(place.top, 10);
            EXPECT_EQ(place.height(), 20);
            EXPECT_EQ(tabs[t]->DumpCommand(), kTabRowOrder[t]);
            EXPECT_EQ(tabs[t]->IsSelected(), kTabRowOrder[t] == command);
            x = place.right;
        }
    }
}

// Works on narrowedTabWidths() alone, without a dialog. In the last check the titles need 700 of
// 580, so each tab should lose 120 / 6 + 1 = 21: the wide one goes from 600 to 579, while the tabs
// of 20 stop at 14. The row then adds up to 649 and stays wider than the page, because the minimum
// width wins over fitting.
TEST_F(PreferencesDialogTest, WideTitlesNarrowEveryTabAlike)
{
    // loss is what every tab gives up, and shortBy is the space then left free at the right of the
    // row.
    const struct {
        std::vector<std::int32_t> fitted;
        std::int32_t loss;
        std::int32_t shortBy;
    } cases[] = {
        {{90, 90, 100, 100, 100, 100}, 0, 0},   // 580: fits exactly
        {{90, 90, 100, 100, 100, 101}, 1, 5},   // 581
        {{100, 100, 100, 100, 100, 100}, 4, 4}, // 600
        {{60, 60, 60, 60, 60, 310}, 6, 6},      // 610, one title far longer
        {{50, 60, 70, 80, 90, 100}, 0, 130},    // narrow titles keep their widths
    };
    for (const auto& c : cases) {
        // The expected losses follow excess / 6 + 1 in whole numbers once the row is too wide. 600
        // is 20 over, so each tab loses 3 + 1 = 4 and the row ends at 576, 4 short. 610 is 30 over
        // and each loses 6, not 5, although 5 would fit exactly; the row ends at 574. A row of
        // exactly 580 loses nothing.
        const std::vector<std::int32_t> widths = narrowedTabWidths(c.fitted, 580);
        std::int32_t sum = 0;
        for (std::size_t t = 0; t < widths.size(); ++t) {
            EXPECT_EQ(widths[t], c.fitted[t] - c.loss);
            sum += widths[t];
        }
        EXPECT_EQ(580 - sum, c.shortBy);
    }
    // A tab keeps its two end pictures however far the row is narrowed.
    EXPECT_EQ(narrowedTabWidths({20, 20, 20, 20, 20, 600}, 580),
              (std::vector<std::int32_t>{14, 14, 14, 14, 14, 579}));
}

TEST_F(PreferencesDialogTest, EachOpeningTabShowsOnlyItsPage)
{
    PreferencesDialog dialog(services);
    // One dialog is used for all the commands, so each switch must also hide the page shown
    // before. General comes last to prove that the first page can be returned to.
    for (std::int32_t command :
         {kPrintRemotelyTab, kSharingTab, kAppsTab, kImagesTab, kAdvancedTab, kGeneralTab}) {
        dialog.ExecuteCommand(command);
        EXPECT_EQ(dialog.visibleTab(), command);
        for (std::int32_t other : kTabRowOrder)
            EXPECT_EQ(dialog.pageOf(other)->IsVisible(), other == command) << command << " " << other;
        // Looks at the row belonging to the page now shown, since every page has tabs of its own
        // and each row has to mark its own page.
        for (C3DTab* tab : tabRowOf(*dialog.pageOf(command)))
            EXPECT_EQ(tab->IsSelected(), tab->DumpCommand() == command);
    }
}

// Ctrl+PageDown and its fellows send the next or previous tab command along the tab row; the
// walk goes through the visible page's tabs and the bottom buttons.
TEST_F(PreferencesDialogTest, PageKeysStepAlongTheTabRow)
{
    PreferencesDialog dialog(services);
    // An invalid field refuses a change of tab, so the fields must hold valid values before the
    // keys can step through the pages.
    enterValidValues(dialog);
    dialog.ExecuteCommand(kGeneralTab);
    DialogDriver driver(*app);
    std::vector<std::int32_t> shown;
    std::vector<std::string> walked;
    // Queues two separate steps, the key press and then the look at the result, so that the press
    // has been handled before the visible tab is read. Nothing runs until dialog.run(), which is
    // why the vectors are compared only after it.
    const auto step = [&](int key, Qt::KeyboardModifiers modifiers) {
        driver.then([key, modifiers] { DialogDriver::press(key, modifiers); });
        driver.then([&] { shown.push_back(dialog.visibleTab()); });
    };
    // Six steps over six tabs: starting at General this visits Images, Advanced, Sharing, Print
    // Remotely and Apps, then wraps round to General.
    for (int i = 0; i < 6; ++i)
        step(Qt::Key_PageDown, Qt::ControlModifier);
    // Going back from General wraps to Apps. Ctrl+Tab then wraps forward to General, and
    // Ctrl+Shift+Tab returns to Apps, so the plain Tab walk below begins on the Apps page.
    step(Qt::Key_PageUp, Qt::ControlModifier);
    step(Qt::Key_Tab, Qt::ControlModifier);
    step(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    // Ten presses cover three visible bottom buttons, six tabs and the apps table.
    for (int i = 0; i < 10; ++i) {
        driver.then([] { DialogDriver::press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")); });
        driver.then([&] {
            CView* stop = keyboard_walk::focus(*dialog.GetWindow());
            // The tabs pass this cast as well, so they are recorded by their titles. A stop that
            // is neither a button nor the apps table, or no focus at all, is recorded as an empty
            // string and fails the comparison.
            auto* focus = dynamic_cast<C3DButton*>(stop);
            walked.push_back(focus != nullptr           ? focus->DumpText()
                             : stop == dialog.appsTable ? "apps table"
                                                        : std::string());
        });
    }
    driver.then([] { DialogDriver::pressEscape(); });
    EXPECT_EQ(dialog.run(), kCancelCommand);
    EXPECT_EQ(shown, (std::vector<std::int32_t>{kImagesTab, kAdvancedTab, kSharingTab, kPrintRemotelyTab,
                                                kAppsTab, kGeneralTab, kAppsTab, kGeneralTab, kAppsTab}));
    // In build order: the bottom buttons (the hidden "Service Log" left out), the tabs, then the
    // Apps page's first stop, its table, which passes Escape on to the window.
    EXPECT_EQ(walked, (std::vector<std::string>{"Save", "Cancel", "Log", "General", "Images", "Advanced",
                                                "Sharing", "Print Remotely", "Apps", "apps table"}));
}

// A test page's required field left empty refuses a tab click and SAVE; CANCEL then ends
// without writing.
TEST_F(PreferencesDialogTest, ARefusedFieldKeepsThePageAndTheDialog)
{
    // The time is compared besides the bytes, so that a rewrite with the same contents would be
    // noticed too.
    const auto before = settingsTime();
    // Kept outside the block so that the dialog is already destroyed when the file and the
    // hold-off count are checked.
    std::int32_t ending = 0;
    {
        PreferencesDialog dialog(services);
        enterValidValues(dialog);
        // Added after enterValidValues(), so it stays empty and is the only field that can refuse.
        auto* field = new CDialogTextFix(dialog.generalPage, dialog.generalPage, 100, 20, 10, 40,
                                         SizingMode::fixed, SizingMode::fixed, false, false, true);
        field->SetConstraints(true, kNoLengthLimit);
        dialog.ExecuteCommand(kGeneralTab);
        DialogDriver driver(*app);
        std::vector<std::int32_t> seen;
        // Index 2 is the Advanced tab, so a switch that got through would show a page other than
        // General.
        driver.then([&] { tabRowOf(*dialog.generalPage)[2]->PressFromKeyboard(); });
        driver.then([&] { seen.push_back(dialog.visibleTab()); });
        driver.then([&] { dialog.ExecuteCommand(kOkCommand); });
        // A dismiss command of 0 means that nothing has ended the dialog yet.
        driver.then([&] { seen.push_back(dialog.GetDismissCommand()); });
        // Cancelling does not ask the fields, so it ends the dialog even though the required one
        // is still empty.
        driver.then([] { DialogDriver::pressEscape(); });
        ending = dialog.run();
        EXPECT_EQ(seen, (std::vector<std::int32_t>{kGeneralTab, 0}));
    }
    EXPECT_EQ(ending, kCancelCommand);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "This is a required field and cannot be left empty.");
    EXPECT_EQ(settingsBytes(), savedBytes);
    EXPECT_EQ(settingsTime(), before);
    // One dialog lifts the hold-off once, also when it is cancelled after refused attempts.
    EXPECT_EQ(holdOffsLifted, 1);
}

// A user's Quit while a field holds what the settings cannot take: the dialog stays, the program
// keeps running, and the field's message says why while the program still runs (so the alert
// stays up until the user has read it).
TEST_F(PreferencesDialogTest, AQuitRefusedByAnInvalidFieldSaysWhy)
{
    app->runCommands = true;
    std::vector<bool> runningAtAlert;
    // Replaces the fixture's alert but goes on filling alerts, and notes at that very moment
    // whether the application still runs. Looking only after the dialog has ended could not tell
    // the order.
    services.alert = [this, &runningAtAlert](const char* text) {
        alerts.emplace_back(text);
        runningAtAlert.push_back(app->IsRunning());
    };
    std::int32_t ending = 0;
    // This value and the -1 below are the opposite of what is expected, so the test fails if the
    // step that sets them does not run.
    bool runningAfterQuit = false;
    std::int32_t dismissAfterQuit = -1;
    {
        PreferencesDialog dialog(services);
        enterValidValues(dialog);
        dialog.ExecuteCommand(kGeneralTab);
        DialogDriver driver(*app);
        driver.then([&] {
            dialog.useCustomPortCheckBox->SetChecked(true);
            // 70000 lies above the highest port, 65535, so the field is invalid at the moment the
            // quit arrives.
            test::typeInto(dialog.serverPortField, "70000");
            // The tray menu's and the close box's quit reach the application.
            currentCommandTarget()->ExecuteCommand(1);
        });
        driver.then([&] {
            // Read in a step of its own, after the quit has been dealt with. The Escape that
            // follows is needed for run() to return, because the refused quit left the dialog
            // open.
            runningAfterQuit = app->IsRunning();
            dismissAfterQuit = dialog.GetDismissCommand();
            DialogDriver::pressEscape();
        });
        ending = dialog.run();
    }
    EXPECT_EQ(ending, kCancelCommand);
    EXPECT_TRUE(runningAfterQuit) << "the refused quit keeps the program";
    EXPECT_EQ(dismissAfterQuit, 0) << "and the dialog";
    EXPECT_EQ(alerts,
              (std::vector<std::string>{"Please enter a valid port number. Acceptable values are between 1 "
                                        "and 65535. Try 8081 or above."}));
    // Comparing the whole vector also proves that there was exactly one alert.
    EXPECT_EQ(runningAtAlert, std::vector<bool>{true}) << "the message shows while the program runs";
    EXPECT_EQ(settingsBytes(), savedBytes);
}

TEST_F(PreferencesDialogTest, OnlySaveWritesTheSettingsFile)
{
    // Changed in memory only. The file does not hold 9711 until something saves, which is what
    // makes an unwanted write visible in its bytes.
    settings->serverPort = 9711;
    const struct {
        const char* name;
        std::function<void(PreferencesDialog&)> end;
        std::int32_t ending;
        bool written;
    } cases[] = {
        {"cancel", [](PreferencesDialog&) { DialogDriver::pressEscape(); }, kCancelCommand, false},
        {"close box", [](PreferencesDialog& d) { d.GetWindow()->AskToClose(); }, kQuitDialogCommand, false},
        {"save", [](PreferencesDialog& d) { d.ExecuteCommand(kOkCommand); }, kOkCommand, true},
    };
    // The saving row comes last: the file must still lack 9711 when it starts, or its bytes might
    // not change.
    for (const auto& c : cases) {
        const std::string before = settingsBytes();
        int ended = 0;
        {
            PreferencesDialog dialog(services);
            enterValidValues(dialog);
            dialog.ExecuteCommand(kSharingTab);
            DialogDriver driver(*app);
            driver.then([&] { c.end(dialog); });
            ended = dialog.run();
        }
        EXPECT_EQ(ended, c.ending) << c.name;
        if (c.written) {
            EXPECT_NE(settingsBytes(), before) << c.name;
            // A fresh object loaded from disk shows what was written, where settings would only
            // show what is in memory.
            Preferences reread;
            reread.load();
            EXPECT_EQ(reread.serverPort, 9711);
        } else {
            EXPECT_EQ(settingsBytes(), before) << c.name;
        }
    }
    // One for each of the three dialogs, however it ended.
    EXPECT_EQ(holdOffsLifted, 3);
}

// SAVE that cannot write the settings file says why and keeps the dialog open with its edits;
// once the file can be written again, SAVE writes them and ends the dialog.
TEST_F(PreferencesDialogTest, ASaveThatCannotWriteKeepsTheDialogAndSaysWhy)
{
    const std::string path = utf8Of(settingsPath);
    // The file has to go first, since a folder of the same name cannot be created beside it. The
    // subfolder made next keeps the new folder from being empty, so it cannot be replaced by
    // renaming a file over it.
    std::filesystem::remove(path);
    // A folder where the file belongs: no write replaces it, whoever runs the test.
    std::filesystem::create_directories(path + "/inside");
    settings->serverPort = 9712;
    std::int32_t ending = 0;
    std::vector<std::int32_t> dismissed;
    {
        PreferencesDialog dialog(services);
        enterValidValues(dialog);
        DialogDriver driver(*app);
        driver.then([&] { dialog.ExecuteCommand(kOkCommand); });
        driver.then([&] {
            dismissed.push_back(dialog.GetDismissCommand());
            // remove_all is needed because the folder is not empty. From here on the path is free,
            // and the same dialog can save the edits it kept.
            std::filesystem::remove_all(path);
            dialog.ExecuteCommand(kOkCommand);
        });
        ending = dialog.run();
    }
    EXPECT_EQ(dismissed, std::vector<std::int32_t>{0}) << "the failed save left the dialog open";
    EXPECT_EQ(ending, kOkCommand);
    ASSERT_EQ(alerts.size(), 1u);
    // EISDIR is the error of writing where a folder lies, so the alert has to carry the reason of
    // the failed write itself. That there is just one alert shows the second save raised none.
    EXPECT_EQ(alerts.front(), "The settings could not be saved to " + path + ": " + std::strerror(EISDIR));
    Preferences reread;
    ASSERT_NE(reread.load(), 0);
    EXPECT_EQ(reread.serverPort, 9712) << "the second SAVE wrote the edits";
}

// A file system that is full, mounted over a folder in a mount namespace of the calling thread's
// own (root only: the rest of the machine never sees it); the thread's namespace comes back at
// the end. refusal() says why there is none.
class FullFileSystem {
public:
    // Every failure leaves its reason in m_refusal and returns early. The flags are set right
    // after the step they stand for, so the destructor undoes just what was done.
    explicit FullFileSystem(const std::string& folder) : m_folder(folder)
    {
        if (::geteuid() != 0) {
            m_refusal = "a mount namespace of its own needs root";
            return;
        }
        // Opened before unshare(), because afterwards this path leads to the new namespace and the
        // way back would be lost.
        m_home = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        // The short circuit keeps unshare() from running when open() failed, so errno belongs to
        // the call that went wrong.
        if (m_home < 0 || ::unshare(CLONE_NEWNS) != 0) {
            m_refusal = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return;
        }
        m_unshared = true;
        // Making all mounts private has to come before the tmpfs: a new namespace can inherit
        // shared mounts, and then the tmpfs would spread to the rest of the machine.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0) {
            m_refusal = std::string("no tmpfs: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
        const int filler = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string chunk(4096, 'x');
        // Writes 4096 bytes at a time until a write fails; 64k is used up after at most 16 full
        // chunks. If the filler could not be opened, the loop is skipped and errno still tells
        // why.
        while (filler >= 0 && ::write(filler, chunk.data(), chunk.size()) > 0) {
        }
        // Saved before close(), which may change errno.
        const int full = errno;
        if (filler >= 0)
            ::close(filler);
        if (full != ENOSPC)
            m_refusal = std::string("the tmpfs did not fill: ") + std::strerror(full);
    }
    // The order matters: the unmount must happen while the thread is still in its own namespace,
    // and m_home must stay open until setns() has used it. MNT_DETACH takes the mount away even if
    // something in it is still in use.
    ~FullFileSystem()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
        if (m_unshared && ::setns(m_home, CLONE_NEWNS) != 0)
            std::abort(); // the rest of the tests would run in the wrong namespace
        if (m_home >= 0)
            ::close(m_home);
    }
    // A copy would unmount and close the same things a second time.
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;
    const std::string& refusal() const { return m_refusal; }

private:
    std::string m_folder;
    std::string m_refusal;
    int m_home = -1;
    bool m_unshared = false;
    bool m_mounted = false;
};

// The failed save's alert is in the dialog's language, with the file and the failed write's own
// reason in it: a folder where the file belongs, and a full disk (which no look at permissions
// after the fact tells).
TEST_F(PreferencesDialogTest, ASaveFailureSaysWhyInTheUsersLanguage)
{
    const std::string path = utf8Of(settingsPath);
    // Finds two neighbouring Latin words of at least two letters each, as in "No space", which
    // would betray an untranslated reason. A single Latin word is let through.
    const test::TextPattern twoLatinWords("[A-Za-z]{2,}[ :,.'-]+[A-Za-z]{2,}");
    struct Row {
        const char* language;
        bool fullDisk;
        // The reason as the language words it; empty: no Latin words but the path.
        const char* reason;
    };
    // The rows that need root come last, because GTEST_SKIP leaves the whole test: the rows with a
    // folder in the way have been checked by then.
    const Row rows[] = {
        {"ru", false, "\u042D\u0442\u043E \u043F\u0430\u043F\u043A\u0430"},
        {"cn", false, "\u662F\u4E00\u4E2A\u6587\u4EF6\u5939"},
        {"de", false, "Ist ein Ordner"},
        {"cn", true, "\u8BBE\u5907\u4E0A\u6CA1\u6709\u7A7A\u95F4"},
        {"de", true, "Auf dem Ger\u00E4t ist kein Speicherplatz mehr verf\u00FCgbar"},
        {"en-us", true, "No space left on device"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.language) + (row.fullDisk ? ", full disk" : ", a folder in the way"));
        std::unique_ptr<FullFileSystem> full;
        if (row.fullDisk) {
            // The mount covers the folder in which the settings file lies. It also hides the
            // folder that earlier rows left at that path, so the save meets the full disk and not
            // EISDIR.
            full = std::make_unique<FullFileSystem>(std::filesystem::path(path).parent_path().string());
            // Taken as a copy, because refusal() returns a reference into the object that is
            // destroyed before the message is used.
            if (const std::string refusal = full->refusal(); !refusal.empty()) {
                full.reset();
                GTEST_SKIP() << refusal;
            }
        } else {
            std::filesystem::remove_all(path);
            std::filesystem::create_directories(path + "/inside");
        }
        settings->language = row.language;
        AppLanguage::shared().setLanguage(row.language);
        alerts.clear();
        std::vector<std::string> logged;
        // The hook refers to a vector that lives only for this round, so it must be taken off
        // again before the round ends.
        setLogLineHook([&](std::string_view line, bool) { logged.emplace_back(line); });
        {
            PreferencesDialog dialog(services);
            enterValidValues(dialog);
            DialogDriver driver(*app);
            driver.then([&] { dialog.ExecuteCommand(kOkCommand); });
            // The failed save leaves the dialog open, so a second step has to end it for run() to
            // return.
            driver.then([&] { dialog.ExecuteCommand(kCancelCommand); });
            dialog.run();
        }
        setLogLineHook({});
        ASSERT_EQ(alerts.size(), 1u);
        for (const std::string& line : logged) {
            EXPECT_TRUE(line != alerts.front() && line.rfind("The settings could not be saved", 0) != 0)
                << "the alert writes the one log line of what it says: " << line;
        }
        // The alert may be Chinese or German here, while the log line must keep the English
        // wording of the same error.
        if (row.fullDisk) {
            EXPECT_NE(std::find_if(logged.begin(), logged.end(),
                                   [](const std::string& line) {
                                       return line.find("Preferences not saved") != std::string::npos &&
                                              line.find("No space left on device") != std::string::npos;
                                   }),
                      logged.end())
                << "the log says it in English";
        }
        // Builds the expected text from the translated pattern: ^0 stands for the path and ^1 for
        // the reason. The test thus checks the reason's wording without repeating the sentence
        // around it.
        UString expected = AppLanguage::lookup("SETTINGS_NOT_SAVED");
        expected.replaceAll("^0", UString(path.c_str()), false);
        expected.replaceAll("^1", UString(row.reason), false);
        EXPECT_EQ(alerts.front(), utf8Of(expected));
        // The path is cut out first because its own Latin words would match the pattern.
        std::string rest = alerts.front();
        rest.replace(rest.find(path), path.size(), "");
        // German is written in Latin letters, so this check can only tell something for Russian
        // and Chinese.
        if (std::string(row.language) == "ru" || std::string(row.language) == "cn") {
            EXPECT_FALSE(twoLatinWords.foundIn(rest)) << alerts.front();
        }
        // Brings back the real folder before the next row or the final clean-up works on the path.
        full.reset();
    }
    std::filesystem::remove_all(path);
    // The language is held both in the settings and in the shared AppLanguage, so both are put
    // back.
    settings->language = "en-us";
    AppLanguage::shared().setLanguage("en-us");
}

// SAVE that cannot write the file, then CANCEL: the port, the tray, the language and the relay
// settings stay as they were before the dialog, nothing of what a save carries out has run,
// and the next save (a quit's) writes the values of before.
TEST_F(PreferencesDialogTest, CancelAfterAFailedSaveLeavesTheSettingsAsTheyWere)
{
    using Flag = PreferencesFlag;
    const std::string path = utf8Of(settingsPath);
    std::filesystem::remove(path);
    std::filesystem::create_directories(path + "/inside");
    settings->serverPort = 9714;
    settings->proxyCheckMins = 15;
    std::vector<std::string> effects;
    // The name is a string literal, so its captured pointer stays valid; the vector is captured by
    // reference and outlives the dialog. Each callback only records that it was called.
    const auto note = [&effects](const char* name) {
        return [&effects, name] { effects.emplace_back(name); };
    };
    services.effects.addTrayIcon = note("tray added");
    services.effects.removeTrayIcon = note("tray removed");
    services.effects.refreshServer = note("listener moved");
    services.effects.stopRelays = note("relays stopped");
    services.effects.retranslate = note("retranslated");
    services.effects.applySettings = note("window follows");
    services.effects.updateStartupShortcut = note("log-on entry");
    // The check box is later set to the opposite of this, so the edit is a real change whatever
    // the setting was.
    const bool trayBefore = settings->testFlag(Flag::runHidden) != 0;
    std::int32_t ending = 0;
    {
        PreferencesDialog dialog(services);
        DialogDriver driver(*app);
        // Edits and SAVE run in one step, the Escape in the next, so the cancel comes after the
        // save has failed. Each edited value differs from the one before: 9715 against 9714, and
        // 40 against 15.
        driver.then([&] {
            enterValidValues(dialog);
            test::typeInto(dialog.serverPortField, "9715");
            dialog.systemTrayCheckBox->SetChecked(!trayBefore);
            dialog.languagePopup->GetPopupMenu()->SelectItem(5, 0, true); // Deutsch
            dialog.remotePrintingCheckBox->SetChecked(true);
            test::typeInto(dialog.relayCheckIntervalField, "40");
            dialog.ExecuteCommand(kOkCommand);
        });
        driver.then([&] { DialogDriver::pressEscape(); });
        ending = dialog.run();
    }
    EXPECT_EQ(ending, kCancelCommand);
    EXPECT_EQ(alerts.size(), 1u) << "the failed save said why";
    EXPECT_EQ(settings->serverPort, 9714);
    EXPECT_EQ(settings->testFlag(Flag::runHidden) != 0, trayBefore);
    EXPECT_EQ(utf8Of(settings->language), "en-us");
    EXPECT_EQ(utf8Of(AppLanguage::shared().languageCode()), "en-us");
    EXPECT_EQ(settings->testFlag(Flag::proxyEmail | Flag::proxyCloud), 0);
    EXPECT_EQ(settings->proxyCheckMins, 15);
    EXPECT_EQ(effects, std::vector<std::string>{}) << "nothing of the refused save was carried out";
    // A begin iterator equal to the end iterator means an empty folder, so the failed save left
    // nothing in it.
    EXPECT_EQ(std::filesystem::directory_iterator(path + "/inside"), std::filesystem::directory_iterator{});

    std::filesystem::remove_all(path);
    // Saves straight from memory, as a later save would: an edit still left in settings would
    // reach the file here and show up in the reread values.
    ASSERT_TRUE(settings->save());
    Preferences reread;
    ASSERT_NE(reread.load(), 0);
    EXPECT_EQ(reread.serverPort, 9714) << "the next save writes the port of before";
    EXPECT_EQ(reread.proxyCheckMins, 15);
}

TEST_F(PreferencesDialogTest, LogButtonsOpenTheirFilesThroughTheDesktop)
{
    const std::string log = folder.path() + "/log.txt";
    test::writeWholeFile(log, "line\r\n");
    const std::string service = folder.path() + "/service/";
    std::filesystem::create_directories(service);
    test::writeWholeFile(service + "logService.txt", "line\r\n");
    services.logFilePath = log;
    // Captured by reference in the callback below, so assigning to this variable later changes the
    // folder the dialog is told, without building a new dialog.
    std::string serviceFolder = service;
    services.serviceDataFolder = [&serviceFolder] { return serviceFolder; };
    // Must exist before the buttons are pressed. It records each opened file as a line made of the
    // path, a bar and a line feed.
    test::RecordingOpener opener(folder.path());
    PreferencesDialog dialog(services);
    dialog.ExecuteCommand(kShowLogCommand);
    dialog.ExecuteCommand(kShowServiceLogCommand);
    // Each button starts its own opener; the two may write their lines in either order.
    std::string recorded = opener.recorded(2);
    const std::string first = log + "|\n";
    const std::string second = service + "logService.txt|\n";
    EXPECT_TRUE(recorded == first + second || recorded == second + first) << recorded;
    EXPECT_TRUE(alerts.empty());

    // An unreadable file, then no service folder.
    ::chmod(log.c_str(), 0);
    // Mode 0 does not keep root from reading, so the test asks whether the file is readable and
    // expects the display alert only if it is not.
    const bool readable = std::filesystem::exists(log) && ::access(log.c_str(), R_OK) == 0;
    dialog.ExecuteCommand(kShowLogCommand);
    // First a folder that does not exist, then no folder name at all; both lead to the same alert.
    serviceFolder = folder.path() + "/missing/";
    dialog.ExecuteCommand(kShowServiceLogCommand);
    serviceFolder.clear();
    dialog.ExecuteCommand(kShowServiceLogCommand);
    std::vector<std::string> expected = {"Error getting log file path", "Error getting log file path"};
    if (!readable)
        expected.insert(expected.begin(), "Error displaying log file");
    EXPECT_EQ(alerts, expected);
}

TEST_F(PreferencesDialogTest, ASecondRequestLeavesOneDialog)
{
    DialogDriver driver(*app);
    // Stays null until the first step runs, so the check after the dialog has ended also proves
    // that the step took place.
    PreferencesDialog* first = nullptr;
    driver.then([&] {
        first = openPreferencesDialog();
        // Called while the dialog is open, it must return at once. The next step then finds the
        // same dialog, still on the page it was opened with and not on General.
        showPreferencesDialog(kGeneralTab, services);
    });
    driver.then([&] {
        EXPECT_EQ(openPreferencesDialog(), first);
        EXPECT_EQ(first->visibleTab(), kPrintRemotelyTab) << "the open dialog keeps its page";
        DialogDriver::pressEscape();
    });
    // Runs the dialog until the queued Escape ends it, so the checks below see the state
    // afterwards: no dialog is registered as open and the file is unchanged.
    showPreferencesDialog(kPrintRemotelyTab, services);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(openPreferencesDialog(), nullptr);
    EXPECT_EQ(settingsBytes(), savedBytes);
}

} // namespace
} // namespace pelrano
