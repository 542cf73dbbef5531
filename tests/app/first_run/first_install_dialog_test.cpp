// The first-run dialog: its window, what OK does with each state of its two boxes (flags, the
// log-on entry, the shared folder, the saved file), that a close applies nothing, and its chore,
// which shows it once on the first idle pass.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/first_run/first_install_dialog.h"
#include "app/support/preferences_fixture.h"
#include "core/text/app_language.h"
#include "core/text/system_error_text.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/loop/idle_sleep.h"
#include "framework/support/dialog_driver.h"
#include "framework/views/view_dump.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/keyboard_walk.h"
#include "platform/support/loop_helpers.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::DialogDriver;

// Each test starts from the settings of a fresh install, with a log-on entry on disk and no saved
// settings file. The dialog reaches those settings through firstRun, which the tests may alter
// before they build a dialog.
class FirstInstallDialogTest : public test::PreferencesDialogTest {
protected:
    void SetUp() override
    {
        test::PreferencesDialogTest::SetUp();
        PreferencesContext context;
        context.startupEntryProgram = "/opt/pelrano/bin/pelrano";
        installed = std::make_unique<Preferences>(std::move(context));
        // As a new install leaves them: start at log-on on, file sharing off, no folder.
        installed->setFlag(PreferencesFlag::autoStart, 1);
        // The bit is inverted: 1 means that sharing is off, 0 that it is on.
        installed->setFlag(PreferencesFlag::allowFileSharing, 1);
        // Writes the log-on entry before any dialog opens, so a test can tell an entry that was
        // removed from one that was never there.
        ASSERT_TRUE(installed->updateStartupShortcut().ok());
        installed->getFilePath(installedPath);
        // With the file gone, finding it after a dialog shows that the dialog saved.
        std::filesystem::remove(utf8Of(installedPath));
        // A plain pointer to the fixture's object, so every dialog must be gone before TearDown
        // releases the settings.
        firstRun.settings = installed.get();
        // Stands in for the folder chooser. With nothing picked it returns false, as a cancelled
        // chooser does, and leaves the folder as it was passed in.
        firstRun.chooseFolder = [this](std::string& folder) {
            ++choosings;
            if (picked.empty())
                return false;
            folder = picked;
            return true;
        };
    }
    void TearDown() override
    {
        installed.reset();
        test::PreferencesDialogTest::TearDown();
    }
    std::string entry() const { return folder.path() + "/config/autostart/pelrano.desktop"; }
    std::string defaultFolder() const
    {
        return utf8Of(installed->programFolders().getDocumentsDirectory()) + "/Pelrano Files";
    }

    std::unique_ptr<Preferences> installed;
    UString installedPath;
    FirstInstallServices firstRun;
    std::string picked;
    int choosings = 0;
};

TEST_F(FirstInstallDialogTest, TheWindowAsBuilt)
{
    FirstInstallDialog dialog(firstRun);
    const std::string dump = dumpViewTree(*dialog.GetWindow());
    EXPECT_NE(dump.find("title=\"Initial Settings\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("frame=(0,0,400,170)"), std::string::npos) << dump;
    EXPECT_TRUE(dialog.startAtBootBox->IsChecked());
    EXPECT_FALSE(dialog.fileSharingBox->IsChecked()) << "sharing waits for the user's tick";
    const struct {
        CPane* pane;
        std::int32_t left, top, width;
    } places[] = {{dialog.startAtBootBox, 12, 33, 388}, {dialog.fileSharingBox, 12, 65, 388}};
    // The boxes start at 12 and are 388 wide, so they reach the window's right edge at 400. The
    // first ends at 33 + 22 = 55, which leaves 10 pixels before the second at 65.
    for (const auto& p : places) {
        Rect frame;
        p.pane->GetFrame(frame);
        EXPECT_EQ(p.pane->GetFramePosition().h, p.left);
        EXPECT_EQ(p.pane->GetFramePosition().v, p.top);
        EXPECT_EQ(frame.width(), p.width);
        EXPECT_EQ(frame.height(), 22);
    }
    EXPECT_NE(dump.find("text=\"OK\" command=100"), std::string::npos) << dump;
}

TEST_F(FirstInstallDialogTest, OkAppliesEachStateOfTheBoxesAndSaves)
{
    // All four states of the two boxes. Of the two rows that share, one picks a folder and the
    // other cancels the chooser.
    const struct {
        bool boot;
        bool share;
        const char* picked;
        bool entry;
        const char* folder; // "default", "picked" or "" (untouched)
    } cases[] = {
        {true, false, "", true, ""},
        {false, false, "", false, ""},
        {true, true, "/srv/shared", true, "picked"},
        {false, true, "", false, "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.boot) + std::to_string(c.share));
        // All rows work on the same settings, so each puts the fresh state back first. Otherwise
        // the folder picked in the third row would still be set in the fourth, and the entry
        // removed in the second would be missing at the start of the third.
        installed->setFlag(PreferencesFlag::autoStart, 1);
        installed->setFlag(PreferencesFlag::allowFileSharing, 1);
        ASSERT_TRUE(installed->updateStartupShortcut().ok());
        installed->sharedFolder = UString();
        std::filesystem::remove(utf8Of(installedPath));
        picked = c.picked;
        choosings = 0;

        FirstInstallDialog dialog(firstRun);
        dialog.startAtBootBox->SetChecked(c.boot);
        dialog.fileSharingBox->SetChecked(c.share);
        DialogDriver driver(*app);
        // Queued before ShowModal, which does not return until the dialog is dismissed; the step
        // runs from inside it.
        driver.then([&dialog] { dialog.ExecuteCommand(kOkCommand); });
        EXPECT_EQ(dialog.ShowModal(kCancelCommand), kOkCommand);

        EXPECT_EQ(installed->testFlag(PreferencesFlag::autoStart) != 0, c.boot);
        EXPECT_EQ(installed->testFlag(PreferencesFlag::allowFileSharing) != 0, !c.share) << "inverted bit";
        EXPECT_EQ(std::filesystem::exists(entry()), c.entry);
        EXPECT_EQ(choosings, c.share ? 1 : 0);
        const std::string folder = std::string(c.folder) == "picked"    ? c.picked
                                   : std::string(c.folder) == "default" ? defaultFolder()
                                                                        : std::string();
        EXPECT_EQ(utf8Of(installed->sharedFolder), folder) << "a cancel keeps the default folder";
        if (c.share) {
            // The default folder is made in both sharing rows, even where the user picked another
            // one.
            EXPECT_TRUE(std::filesystem::is_directory(defaultFolder())) << "made when sharing is on";
        }
        ASSERT_TRUE(std::filesystem::exists(utf8Of(installedPath))) << "OK saves at once";
        // A second object reads the file back, so the flag is checked as saved and not just as
        // held in memory.
        Preferences reread;
        ASSERT_NE(reread.load(), 0);
        EXPECT_EQ(reread.testFlag(PreferencesFlag::allowFileSharing) != 0, !c.share);
    }
}

// A log-on entry that cannot be written: the user who ticked the box is told where and why, in
// the program's language; one who did not tick it has nothing to be told.
TEST_F(FirstInstallDialogTest, AnUnwritableLogOnEntrySaysWhyToWhoTickedIt)
{
    const std::filesystem::path autostart = std::filesystem::path(entry()).parent_path();
    std::filesystem::remove_all(autostart);
    // A plain file now stands where the entry's folder should be, so making anything below it
    // fails with ENOTDIR, whatever rights the user running the test has.
    test::writeWholeFile(autostart.string(), "a file where the folder goes");
    std::vector<std::string> told;
    firstRun.alert = [&told](const UString& text) { told.push_back(utf8Of(text)); };
    for (const bool boot : {true, false}) {
        SCOPED_TRACE(boot);
        told.clear();
        FirstInstallDialog dialog(firstRun);
        dialog.startAtBootBox->SetChecked(boot);
        // Called directly, without a modal run: only what OK applies is of interest here.
        dialog.applyChoices();
        if (!boot) {
            // The streamed part is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(told.empty()) << told.front();
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        // The alert's text has two places to fill: ^0 takes the path of the entry and ^1 the
        // system's reason.
        UString expected = AppLanguage::lookup("STARTUP_ENTRY_NOT_WRITTEN");
        expected.replaceAll("^0", UString(entry().c_str()), false);
        expected.replaceAll("^1", systemErrorText(ENOTDIR), false);
        EXPECT_EQ(told.front(), utf8Of(expected));
        EXPECT_NE(told.front().find("Pelrano will not start when you log in"), std::string::npos)
            << told.front();
    }
}

TEST_F(FirstInstallDialogTest, ACloseAndTheDialogKeysApplyNothing)
{
    FirstInstallDialog dialog(firstRun);
    // Both boxes are moved away from the stored settings, so applying them would change both
    // flags, the entry, the saved file and the chooser's count.
    dialog.fileSharingBox->SetChecked(true);
    dialog.startAtBootBox->SetChecked(false);
    DialogDriver driver(*app);
    driver.then([] { DialogDriver::pressEscape(); });
    driver.then([] { DialogDriver::pressReturn(); });
    // Runs after Escape and Return: had either one dismissed the dialog, a command would be set
    // here.
    driver.then([&dialog] { EXPECT_EQ(dialog.GetDismissCommand(), 0) << "no cancel or default button"; });
    driver.then([&dialog] { dialog.Close(false); });
    dialog.ShowModal(kCancelCommand);
    EXPECT_EQ(installed->testFlag(PreferencesFlag::autoStart), 1);
    EXPECT_EQ(installed->testFlag(PreferencesFlag::allowFileSharing), 1);
    EXPECT_TRUE(std::filesystem::exists(entry()));
    EXPECT_FALSE(std::filesystem::exists(utf8Of(installedPath)));
    EXPECT_EQ(choosings, 0);
}

TEST_F(FirstInstallDialogTest, TheChoreShowsTheDialogOnceOnTheFirstIdlePass)
{
    // Counts calls of the chooser, not of the dialog. The chooser comes only when OK is given with
    // sharing ticked, so 1 means that the dialog was shown and carried out once.
    int shown = 0;
    firstRun.chooseFolder = [&shown](std::string&) {
        ++shown;
        return false;
    };
    // Counts are compared with this one, as the application may have idle chores of its own.
    const std::int32_t chores = app->IdleChoreCount();
    scheduleFirstInstallDialog(firstRun);
    EXPECT_EQ(app->IdleChoreCount(), chores + 1);
    DialogDriver driver(*app);
    // The steps start once the first idle pass has brought the dialog up.
    std::function<void()> untilShown = [&driver, &untilShown] {
        if (CDesktop::instance()->GetFrontDialog(nullptr) == nullptr)
            driver.retry(untilShown);
    };
    driver.then(untilShown);
    // Two Tabs bring the focus to the sharing box and Space ticks it; the third Tab, further down,
    // goes on to OK.
    driver.then([] { DialogDriver::press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")); });
    driver.then([] { DialogDriver::press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")); });
    driver.then([] { DialogDriver::press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")); });
    // A pressed box shows its press a moment before it toggles: the walk goes on after that.
    std::function<void()> untilTicked = [&driver, &untilTicked] {
        CWindow* front = CDesktop::instance()->GetFrontDialog(nullptr);
        auto* box = front != nullptr ? dynamic_cast<C3DCheckBox*>(keyboard_walk::focus(*front)) : nullptr;
        if (box == nullptr || !box->IsChecked())
            driver.retry(untilTicked);
    };
    driver.then(untilTicked);
    driver.then([] { DialogDriver::press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")); });
    driver.then([] { DialogDriver::press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")); });
    // Event steps with their idle passes, until the dialog ran and its chore left.
    for (int i = 0; i < 2000 && (shown == 0 || app->IdleChoreCount() != chores); ++i) {
        setIdleSleep(0);
        app->ProcessOneEvent();
    }
    EXPECT_EQ(shown, 1) << "sharing ticked by keyboard: the chooser came once";
    EXPECT_EQ(installed->testFlag(PreferencesFlag::allowFileSharing), 0);
    EXPECT_EQ(app->IdleChoreCount(), chores) << "the chore left the idle chores";
    EXPECT_TRUE(std::filesystem::exists(utf8Of(installedPath)));
}

} // namespace
} // namespace pelrano
