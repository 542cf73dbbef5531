// The settings dialog over its built pages: every control loaded from the settings and saved
// back to the settings file, the checks that keep the dialog open, lengths in the locale's
// unit, the shared folder, the language popup and the commands of the pages' controls.
#include <gtest/gtest.h>

#include <QComboBox>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/prefs/apps_table.h"
#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_template.h"
#include "app/server_control.h"
#include "app/server_status.h"
#include "app/support/preferences_fixture.h"
#include "core/text/app_language.h"
#include "core/time/date_time.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_popup_menu.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/support/dialog_driver.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_bartender.h"
#include "net/support/net_helpers.h"
#include "platform/event_loop.h"
#include "printing/conditional_logger.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/requests/listener.h"
#include "server/support/fake_print_queue.h"
#include "settings/preferences.h"
#include "settings/program_folders.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::DialogDriver;
using Flag = PreferencesFlag;

using test::textOf;
using test::typeInto;

// A check box of the pages and the flag bit it stands for (inverted: ticked when clear).
struct BoxBit {
    // A pointer to member lets the table exist before there is a dialog. It is applied to the
    // dialog under test as dialog.*bit.box.
    C3DCheckBox* PreferencesDialog::*box;
    std::uint32_t flag;
    // The box is ticked when (bit set) != inverted. With keepManualAfterPrint set, the "delete
    // manual" box is therefore unticked.
    bool inverted;
    const char* name;
};

// One line for a box that stands for a single bit on its own. The portrait and landscape radios
// share a bit and the password boxes depend on each other, so they are tested separately. A new
// box of this kind is covered once it has a line here.
const BoxBit kBoxBits[] = {
    {&PreferencesDialog::printPreviewCheckBox, Flag::printPreview, false, "print preview"},
    {&PreferencesDialog::manuallyPrintDocumentsCheckBox, Flag::printManually, false, "manual"},
    {&PreferencesDialog::manualPrintExternalDocsCheckBox, Flag::printExtManual, false, "manual external"},
    {&PreferencesDialog::deleteManualDocsAfterPrintCheckBox, Flag::keepManualAfterPrint, true,
     "delete manual"},
    {&PreferencesDialog::systemTrayCheckBox, Flag::runHidden, false, "tray"},
    {&PreferencesDialog::startAtBootCheckBox, Flag::autoStart, false, "start at log-on"},
    {&PreferencesDialog::compatibilityPrintingModeCheckBox, Flag::compatibilityPrinting, false, "compat"},
    {&PreferencesDialog::autoCheckForUpdatesCheckBox, Flag::autoUpdate, false, "update check"},
    {&PreferencesDialog::downloadUpdatesCheckBox, Flag::autoDownloadUpdate, false, "download"},
    {&PreferencesDialog::showTwitterNewsCheckBox, Flag::showTwitterNews, true, "news"},
    {&PreferencesDialog::printContactNotesCheckBox, Flag::contactPrintNote, true, "contact notes"},
    {&PreferencesDialog::allowUsersDeleteFilesCheckBox, Flag::fileSharingCanDelete, true, "delete files"},
    {&PreferencesDialog::allowFileSharingCheckBox, Flag::allowFileSharing, true, "file sharing"},
    {&PreferencesDialog::enableClipboardSharingCheckBox, Flag::allowClipReceive, false, "clips"},
    {&PreferencesDialog::openClipItemsCheckBox, Flag::dontOpenReceivedClips, true, "open clips"},
    {&PreferencesDialog::fillPageCustomMarginCheckBox, Flag::imageFillPageUsesMargins, false, "fill page"},
};

// Replaces the dialog's outside effects with recorders and offers two ways through a dialog.
// loadEditSave() loads and saves the controls directly, without the dialog's loop and its checks.
// runDialog() runs the real dialog with scripted steps, so OK, the refusals and the ending are the
// user's. Tests then compare the file read back, the recorded effects, and the alerts and messages
// that the base fixture collects.
class PreferencesControlsTest : public test::PreferencesDialogTest {
protected:
    void SetUp() override
    {
        test::PreferencesDialogTest::SetUp();
        settings->serverName = "Office";
        // Writes a settings file before the test begins, so that reread() and comparisons of the
        // file's bytes have one to start from.
        ASSERT_TRUE(settings->save());
        // Asks the member at the time of the call, so a test can change the answer after the
        // set-up.
        services.effects.hasService = [this] { return serviceInstalled; };
        // Effects are recorded by name in the order they are called, so a test can check both
        // their sequence and that none came twice.
        services.effects.applySettings = [this] { effects.emplace_back("applySettings"); };
        services.effects.refreshServer = [this] { effects.emplace_back("refreshServer"); };
        services.chooseFolder = [this](std::string& folder) {
            // The start folder is noted before the answer, so it is known after a cancelled choice
            // too.
            chooserStart = folder;
            // An empty chosenFolder plays the user's cancel: the answer is false and the caller's
            // path stays as it was.
            if (chosenFolder.empty())
                return false;
            folder = chosenFolder;
            return true;
        };
        services.requestUpdateCheck = [this] { ++updateChecks; };
    }
    void TearDown() override
    {
        // Saving a dialog sets the process-wide language, for instance to "de" or "sp" here. Left
        // that way, the English alerts that other tests compare would come out translated.
        AppLanguage::shared().setLanguage("en-us");
        test::PreferencesDialogTest::TearDown();
    }

    // The settings as the file on disk holds them.
    std::unique_ptr<Preferences> reread() const
    {
        // A fresh object, so that a value found here came from the file and not from the memory of
        // the settings under test.
        auto read = std::make_unique<Preferences>();
        EXPECT_EQ(read->load(), 1);
        return read;
    }
    // Loads a dialog at the tab, saves it as SAVE does and writes the settings file, the edit
    // between load and save made by `edit`.
    void loadEditSave(std::int32_t tab, const std::function<void(PreferencesDialog&)>& edit)
    {
        PreferencesDialog dialog(services);
        dialog.ExecuteCommand(tab);
        // Nothing runs the dialog here, so the controls are loaded by hand before the edit sees
        // them.
        dialog.loadControls();
        edit(dialog);
        dialog.saveControls();
        // saveControls() changes the settings in memory, and this puts them in the file for
        // reread(). A failed assertion leaves only this helper, so the test itself goes on.
        ASSERT_TRUE(settings->save());
    }
    // Runs a dialog at the tab with the steps, then presses Escape; answers how it ended.
    std::int32_t runDialog(std::int32_t tab,
                           const std::vector<std::function<void(PreferencesDialog&)>>& steps)
    {
        PreferencesDialog dialog(services);
        dialog.ExecuteCommand(tab);
        DialogDriver driver(*app);
        // The steps are queued before run(), which does not return until the dialog has ended.
        // Each step is captured by value and the dialog by reference, as it outlives the run.
        for (const auto& step : steps)
            driver.then([&dialog, step] { step(dialog); });
        // Ends a dialog that the steps left open. The answer is then kCancelCommand, which is how
        // a test sees that an OK was refused.
        driver.then([] { DialogDriver::pressEscape(); });
        return dialog.run();
    }

    test::ScopedEnv allLocale{"LC_ALL", nullptr};
    // Metric lengths are the default of these tests. A test for inches sets its own
    // LC_MEASUREMENT, which counts until that object goes out of scope.
    test::ScopedEnv measurement{"LC_MEASUREMENT", "de_DE.UTF-8"};
    std::vector<std::string> effects;
    bool serviceInstalled = false;
    std::string chooserStart;
    std::string chosenFolder;
    int updateChecks = 0;
};

TEST_F(PreferencesControlsTest, EveryBoxShowsItsBitAndSavesItToTheFile)
{
    // The radios' bit is not in the table, so the set starts with it.
    std::uint32_t all = Flag::imagePortrait;
    for (const BoxBit& bit : kBoxBits)
        all |= bit.flag;
    // From every bit clear to every bit set and back: each box ticked and unticked once.
    for (const std::uint32_t start : {0u, all}) {
        SCOPED_TRACE(start);
        // Both passes start from clear bits. In the first one start is 0, so the call after this
        // sets nothing.
        settings->setFlag(all, 0);
        settings->setFlag(start, 1);
        loadEditSave(kGeneralTab, [&](PreferencesDialog& dialog) {
            for (const BoxBit& bit : kBoxBits) {
                C3DCheckBox* box = dialog.*bit.box;
                // A failed assertion leaves the lambda and not the test, but it does keep the next
                // line from using a null pointer.
                ASSERT_NE(box, nullptr) << bit.name;
                // For keepManualAfterPrint in the second pass the bit is set and inverted is true,
                // so true != true expects an unticked box. Ticking it then has to clear the bit in
                // the file.
                EXPECT_EQ(box->IsChecked(), ((start & bit.flag) != 0) != bit.inverted) << bit.name;
                box->SetChecked(!box->IsChecked());
            }
            // The two radios show one bit: portrait when it is set, landscape when it is clear.
            // The edit ticks the one that is off, so this bit changes over as the boxes do.
            EXPECT_EQ(dialog.imagesPrintedPortraitRadio->IsChecked(), start != 0);
            EXPECT_EQ(dialog.imagesPrintedLandscapeRadio->IsChecked(), start == 0);
            (start != 0 ? dialog.imagesPrintedLandscapeRadio : dialog.imagesPrintedPortraitRadio)
                ->SetChecked(true);
        });
        const auto read = reread();
        // Each box was toggled, so each bit must be the opposite of its start, inverted or not.
        // That is why the flag's direction plays no part here.
        for (const BoxBit& bit : kBoxBits)
            EXPECT_EQ(read->testFlag(bit.flag), start == 0 ? 1 : 0) << bit.name;
        EXPECT_EQ(read->testFlag(Flag::imagePortrait), start == 0 ? 1 : 0);
    }
}

// The scaling field shows its number in the form it reads, the locale's decimal separator
// (German and Russian write a comma), and what it shows saves back unchanged.
TEST_F(PreferencesControlsTest, TheScalingShowsTheLocalesDecimalSeparator)
{
    struct Case {
        const char* locale;
        const char* shown;
        const char* typed;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "95,5", "250,5"}, {"ru_RU.UTF-8", "95,5", "250,5"}, {"C", "95.5", "250.5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // LC_NUMERIC would outrank LANG, and the fixture has already put LC_ALL aside, so LANG
        // alone decides the separator here.
        test::ScopedEnv numeric("LC_NUMERIC", nullptr);
        test::ScopedEnv lang("LANG", c.locale);
        settings->imageScalePercent = 95.5;
        ASSERT_TRUE(settings->save());
        // Saves without an edit. A field that showed a comma but read up to it would turn 95.5
        // into 95 here.
        loadEditSave(kGeneralTab, [&](PreferencesDialog& dialog) {
            EXPECT_EQ(textOf(dialog.imageScalingField), c.shown);
            EXPECT_TRUE(dialog.imageScalingField->Validate());
        });
        EXPECT_DOUBLE_EQ(reread()->imageScalePercent, 95.5);
        loadEditSave(kGeneralTab,
                     [&](PreferencesDialog& dialog) { typeInto(dialog.imageScalingField, c.typed); });
        EXPECT_DOUBLE_EQ(reread()->imageScalePercent, 250.5);
    }
}

TEST_F(PreferencesControlsTest, NumbersTextsAndPasswordRoundTrip)
{
    // A port other than 8080 is what makes the custom port box come up ticked and its field
    // visible.
    settings->serverPort = 8091;
    settings->password = "s3cret";
    settings->setFlag(Flag::savePassword, 1);
    ASSERT_TRUE(settings->save());
    loadEditSave(kSharingTab, [](PreferencesDialog& dialog) {
        EXPECT_TRUE(dialog.useCustomPortCheckBox->IsChecked());
        EXPECT_TRUE(dialog.serverPortField->IsVisible());
        EXPECT_EQ(textOf(dialog.serverPortField), "8091");
        EXPECT_EQ(textOf(dialog.serverNameField), "Office");
        EXPECT_TRUE(dialog.passwordProtectedCheckBox->IsChecked());
        EXPECT_TRUE(dialog.passwordField->IsVisible());
        // The box allows saving and the bit forbids it, so savePassword set to 1 shows it
        // unticked.
        EXPECT_FALSE(dialog.allowPasswordSaveDeviceCheckBox->IsChecked());
        // The highest port that is accepted, so a value stored in a signed 16-bit number would
        // show.
        typeInto(dialog.serverPortField, "65535");
        typeInto(dialog.textFontSizeField, "14");
        typeInto(dialog.contactFontSizeField, "9");
        typeInto(dialog.imageScalingField, "250.5");
        // Every character typed is kept, beyond one byte too.
        typeInto(dialog.serverNameField, "Büro 日本");
        typeInto(dialog.passwordField, "n€w");
        dialog.allowPasswordSaveDeviceCheckBox->SetChecked(true);
    });
    auto read = reread();
    EXPECT_EQ(read->serverPort, 65535);
    EXPECT_EQ(read->textFontSize, 14);
    EXPECT_EQ(read->contactFontSize, 9);
    EXPECT_DOUBLE_EQ(read->imageScalePercent, 250.5);
    EXPECT_EQ(utf8Of(read->serverName), "Büro 日本");
    EXPECT_EQ(utf8Of(read->password), "n€w");
    EXPECT_EQ(read->testFlag(Flag::savePassword), 0);
    // The server is refreshed once, then the settings are applied once, although name, port and
    // password all changed.
    EXPECT_EQ(effects, (std::vector<std::string>{"refreshServer", "applySettings"}));

    // Unticking the password box empties the password and clears the bit; unticking the port
    // box saves 8080 whatever its hidden field holds.
    effects.clear();
    loadEditSave(kSharingTab, [](PreferencesDialog& dialog) {
        // On its own this would set the savePassword bit. With the password box unticked the bit
        // has to end clear, as there is no password left whose saving could be forbidden.
        dialog.allowPasswordSaveDeviceCheckBox->SetChecked(false);
        dialog.passwordProtectedCheckBox->SetChecked(false);
        EXPECT_FALSE(dialog.passwordField->IsVisible());
        EXPECT_FALSE(dialog.allowPasswordSaveDeviceCheckBox->IsVisible());
        EXPECT_FALSE(dialog.doesNotApplyProxyText->IsVisible());
        // A text that OK refuses while the port box is ticked. It must neither reach the settings
        // nor disturb the save once the box is off.
        typeInto(dialog.serverPortField, "80a");
        dialog.useCustomPortCheckBox->SetChecked(false);
        EXPECT_FALSE(dialog.serverPortField->IsVisible());
    });
    read = reread();
    EXPECT_TRUE(read->password.isEmpty());
    EXPECT_EQ(read->testFlag(Flag::savePassword), 0);
    EXPECT_EQ(read->serverPort, 8080);
    EXPECT_EQ(effects, (std::vector<std::string>{"refreshServer", "applySettings"}));
}

TEST_F(PreferencesControlsTest, AWrongPortKeepsTheDialogAndEveryEdit)
{
    // The file's bytes are kept so that a refused OK can be shown to have written nothing at all,
    // not just no port.
    const std::string before = settingsBytes();
    const std::string portAlert =
        "Please enter a valid port number. Acceptable values are between 1 and 65535. "
        "Try 8081 or above.";
    // Letters after digits, no text, the numbers just outside 1 to 65535, and a negative one.
    for (const char* port : {"80a", "", "0", "65536", "-1"}) {
        SCOPED_TRACE(port);
        alerts.clear();
        std::vector<std::string> seen;
        const std::int32_t ending = runDialog(
            kGeneralTab,
            {[&](PreferencesDialog& d) {
                 // An unrelated edit made before the refusal, to show that the dialog does not
                 // reload its controls afterwards.
                 typeInto(d.serverNameField, "Edited");
                 d.useCustomPortCheckBox->SetChecked(true);
                 typeInto(d.serverPortField, port);
                 d.ExecuteCommand(kOkCommand);
             },
             [&](PreferencesDialog& d) {
                 // A dismiss command of 0 means that the dialog is still open after the OK.
                 seen.push_back(std::to_string(d.GetDismissCommand()));
                 // The dialog was opened on GENERAL, so ADVANCED here shows that the refusal
                 // brought the port's page forward.
                 seen.push_back(std::to_string(d.visibleTab()));
                 // The port field must also have the focus, so that the user can correct the
                 // number at once.
                 seen.push_back(currentCommandTarget() == d.serverPortField ? "focus" : "elsewhere");
                 seen.push_back(textOf(d.serverPortField));
                 seen.push_back(textOf(d.serverNameField));
             }});
        // The Escape at the end of runDialog() closed the dialog, not the OK.
        EXPECT_EQ(ending, kCancelCommand);
        EXPECT_EQ(alerts, std::vector<std::string>{portAlert});
        EXPECT_EQ(seen,
                  (std::vector<std::string>{"0", std::to_string(kAdvancedTab), "focus", port, "Edited"}));
        EXPECT_EQ(settingsBytes(), before);
    }
    // The edges pass and are saved.
    for (const char* port : {"1", "65535"}) {
        alerts.clear();
        const std::int32_t ending = runDialog(kAdvancedTab, {[&](PreferencesDialog& d) {
                                                  d.useCustomPortCheckBox->SetChecked(true);
                                                  typeInto(d.serverPortField, port);
                                                  d.ExecuteCommand(kOkCommand);
                                              }});
        EXPECT_EQ(ending, kOkCommand) << port;
        EXPECT_TRUE(alerts.empty()) << port;
        // Compared as text, since the cases hold the port the way it is typed.
        EXPECT_EQ(std::to_string(reread()->serverPort), port);
    }
}

TEST_F(PreferencesControlsTest, FieldRangesAndServiceWithCompatibilityPrintingAreRefused)
{
    struct Case {
        const char* name;
        std::int32_t tab;
        std::function<void(PreferencesDialog&)> edit;
        std::int32_t pageShown;
    };
    // Two of the cases start on a page other than the refused field's, so the page has to change.
    // "font 51" starts on its own page and must stay there.
    const Case cases[] = {
        {"font 4", kAdvancedTab, [](PreferencesDialog& d) { typeInto(d.textFontSizeField, "4"); },
         kGeneralTab},
        {"font 51", kGeneralTab, [](PreferencesDialog& d) { typeInto(d.contactFontSizeField, "51"); },
         kGeneralTab},
        {"scaling 0.5", kSharingTab, [](PreferencesDialog& d) { typeInto(d.imageScalingField, "0.5"); },
         kImagesTab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        alerts.clear();
        std::int32_t shown = 0;
        const std::int32_t ending = runDialog(c.tab, {[&](PreferencesDialog& d) {
                                                          c.edit(d);
                                                          d.ExecuteCommand(kOkCommand);
                                                      },
                                                      [&](PreferencesDialog& d) { shown = d.visibleTab(); }});
        EXPECT_EQ(ending, kCancelCommand);
        // Exactly one message: the OK stops at the refusal instead of reporting a field twice.
        ASSERT_EQ(messages.size(), 1u);
        // Only the opening words are compared, as the range that follows differs from field to
        // field.
        EXPECT_NE(messages[0].find("This field accepts only numbers between"), std::string::npos)
            << messages[0];
        EXPECT_EQ(shown, c.pageShown) << "the refused field's page comes forward";
    }

    // Running as a service with compatibility printing: refused only while ADVANCED shows.
    const std::string compat =
        "Compatibility printing needs to be off to run as a service. Test printing with "
        "this compatibility mode off before running as a service.";
    alerts.clear();
    // Collects the page after the first attempt to leave, the dismiss command after the OK, and
    // the page after the second attempt, in that order.
    std::vector<std::int32_t> seen;
    const std::int32_t ending =
        runDialog(kAdvancedTab, {[&](PreferencesDialog& d) {
                                     d.runAsServiceCheckBox->SetChecked(true);
                                     d.compatibilityPrintingModeCheckBox->SetChecked(true);
                                     // The pair is checked on leaving the page as well as on OK,
                                     // so this change of tab is refused and gives the first alert.
                                     d.ExecuteCommand(kGeneralTab);
                                 },
                                 [&](PreferencesDialog& d) {
                                     seen.push_back(d.visibleTab());
                                     // The second refusal, from ADVANCED still in front: the alert
                                     // comes again, and the dismiss command stays 0 for the next
                                     // step to see.
                                     d.ExecuteCommand(kOkCommand);
                                 },
                                 [&](PreferencesDialog& d) {
                                     seen.push_back(d.GetDismissCommand());
                                     // With compatibility printing off the pair is gone, and the
                                     // same change of tab now goes through.
                                     d.compatibilityPrintingModeCheckBox->SetChecked(false);
                                     d.ExecuteCommand(kGeneralTab);
                                 },
                                 [&](PreferencesDialog& d) {
                                     seen.push_back(d.visibleTab());
                                     // Ticked again while GENERAL shows, so the OK that follows
                                     // meets the forbidden pair away from ADVANCED.
                                     d.compatibilityPrintingModeCheckBox->SetChecked(true);
                                     d.ExecuteCommand(kOkCommand);
                                 }});
    // One alert for the refused change of tab and one for the refused OK. The last OK adds none.
    EXPECT_EQ(alerts, (std::vector<std::string>{compat, compat}));
    EXPECT_EQ(seen, (std::vector<std::int32_t>{kAdvancedTab, 0, kGeneralTab}));
    EXPECT_EQ(ending, kOkCommand) << "away from ADVANCED the pair passes";
}

TEST_F(PreferencesControlsTest, LengthsShowInTheLocalesUnitAndUntouchedOnesKeepTheirMillimetres)
{
    // The margin arrays run left, top, right, bottom. 25.4 and 12.7 mm are 1.00 and 0.50 inches
    // exactly, while 100 and 10 mm do not fit two decimals and would show a loss in a round trip.
    settings->imageSizeMM = 100;
    settings->defaultMarginsMM[0] = 25.4;
    settings->defaultMarginsMM[1] = 10;
    settings->defaultMarginsMM[2] = 50.8;
    settings->imageMarginsMM[3] = 12.7;
    ASSERT_TRUE(settings->save());
    {
        // Has to stand before loadEditSave() builds its dialog, which takes its unit from the
        // locale. At the end of the block the German setting of the fixture is back.
        test::ScopedEnv us("LC_MEASUREMENT", "en_US.UTF-8");
        loadEditSave(kImagesTab, [](PreferencesDialog& d) {
            EXPECT_FALSE(d.metricUnits);
            for (const CTextPane* unit :
                 {d.defaultMarginsUnitText, d.imagePrintSizeUnitText, d.imageMarginsUnitText})
                EXPECT_EQ(textOf(unit), "inches");
            EXPECT_EQ(textOf(d.imagePrintSizeField), "3.94");
            EXPECT_EQ(textOf(d.defaultMarginLeftField), "1.00");
            EXPECT_EQ(textOf(d.defaultMarginTopField), "0.39");
            EXPECT_EQ(textOf(d.imageMarginBottomField), "0.50");
            // The right margin gets the same text that the untouched top margin shows. Typed, it
            // becomes 0.39 times 25.4, or 9.906 mm, while the top margin keeps its 10.
            typeInto(d.defaultMarginRightField, "0.39");
        });
        const auto read = reread();
        EXPECT_DOUBLE_EQ(read->imageSizeMM, 100);
        EXPECT_DOUBLE_EQ(read->defaultMarginsMM[0], 25.4);
        EXPECT_DOUBLE_EQ(read->defaultMarginsMM[1], 10) << "untouched";
        EXPECT_DOUBLE_EQ(read->defaultMarginsMM[2], 9.906) << "typed";
        EXPECT_DOUBLE_EQ(read->imageMarginsMM[3], 12.7);
    }
    loadEditSave(kImagesTab, [](PreferencesDialog& d) {
        EXPECT_TRUE(d.metricUnits);
        EXPECT_EQ(textOf(d.imageMarginsUnitText), "mm");
        EXPECT_EQ(textOf(d.imagePrintSizeField), "100");
        EXPECT_EQ(textOf(d.defaultMarginLeftField), "25");
        // 12.7 mm rounds to "13" and 25.4 to "25". Neither field is edited, so the file must still
        // hold the exact values below.
        EXPECT_EQ(textOf(d.imageMarginBottomField), "13");
        typeInto(d.imagePrintSizeField, "120");
    });
    const auto read = reread();
    EXPECT_DOUBLE_EQ(read->imageSizeMM, 120);
    EXPECT_DOUBLE_EQ(read->defaultMarginsMM[0], 25.4);
    EXPECT_DOUBLE_EQ(read->imageMarginsMM[3], 12.7);
}

TEST_F(PreferencesControlsTest, TheLanguagePopupOffersFourteenLanguagesEveryOpening)
{
    settings->language = "de";
    // Opened twice because items appended to a menu that outlives its dialog would make 28 at the
    // second opening.
    for (int opening = 0; opening < 2; ++opening) {
        loadEditSave(kGeneralTab, [](PreferencesDialog& d) {
            EXPECT_EQ(d.languagePopup->GetPopupMenu()->GetItemCount(), 14);
            std::string text;
            d.languagePopup->GetItemText(text);
            EXPECT_EQ(text, "Deutsch");
        });
    }
    EXPECT_EQ(reread()->languageCode(), "de");
    loadEditSave(kGeneralTab,
                 [](PreferencesDialog& d) { d.languagePopup->GetPopupMenu()->SelectItem(6, 0, true); });
    // Items count from 1, and the sixth is Spanish, which is stored under the program's own code
    // "sp".
    EXPECT_EQ(reread()->languageCode(), "sp");
}

TEST_F(PreferencesControlsTest, TheSharedFolderShowsItsLastPartsAndChooseReplacesIt)
{
    const std::string deep = folder.path() + "/a/b/c/d";
    std::filesystem::create_directories(deep);
    std::filesystem::create_directories(folder.path() + "/x");
    settings->sharedFolder = UString(deep.c_str());
    loadEditSave(kSharingTab, [&](PreferencesDialog& d) {
        EXPECT_EQ(textOf(d.sharedFolderText), ".../b/c/d");
        // CHOOSE starts at the folder shown; cancelling it changes nothing.
        d.ExecuteCommand(3006);
        // The chooser gets the full path, not the shortened text with the dots, which names no
        // real folder.
        EXPECT_EQ(chooserStart, deep);
        EXPECT_EQ(textOf(d.sharedFolderText), ".../b/c/d");
        chosenFolder = "/srv";
        d.ExecuteCommand(3006);
        // A path of one part is shown whole, without the dots.
        EXPECT_EQ(textOf(d.sharedFolderText), "/srv");
    });
    EXPECT_EQ(utf8Of(reread()->sharedFolder), "/srv");
}

// A chosen folder that holds the program's own folders is taken, with an alert that apps will not
// see those; any other folder without one.
TEST_F(PreferencesControlsTest, ChoosingAFolderThatHoldsTheProgramsOwnSaysTheyAreNotServed)
{
    // The folder is asked from the settings under test, so the case follows wherever the fixture
    // has put it.
    const std::string own = utf8Of(settings->programFolders().getSettingsDirectory());
    const std::string plain = folder.path() + "/x";
    std::filesystem::create_directories(plain);
    loadEditSave(kSharingTab, [&](PreferencesDialog& d) {
        chosenFolder = plain;
        d.ExecuteCommand(3006);
        // Checked between the two choices, so the alert found at the end can only come from the
        // second one.
        EXPECT_TRUE(alerts.empty());
        std::filesystem::path settingsFolder = own;
        // A path that ends in a slash has an empty last part, and parent_path() then takes off
        // just the slash: "/x/own/" becomes "/x/own". Without this step the parent taken next
        // would be the settings folder itself and not the one that holds it.
        if (settingsFolder.filename().empty())
            settingsFolder = settingsFolder.parent_path();
        chosenFolder = settingsFolder.parent_path().string();
        d.ExecuteCommand(3006);
        // Looked up by its key, so the test does not depend on the wording.
        EXPECT_EQ(alerts, std::vector<std::string>{
                              utf8Of(AppLanguage::lookup("SHARED_FOLDER_HOLDS_PROGRAM_FOLDERS"))});
    });
}

TEST_F(PreferencesControlsTest, TheBoxCommandsShowAndEnableTheirDependents)
{
    // Automatic checks on make the download box visible. The sharing bit is inverted, so clearing
    // it ticks the sharing box and enables CHOOSE.
    settings->setFlag(Flag::autoUpdate, 1);
    settings->setFlag(Flag::allowFileSharing, 0);
    settings->hiddenWarnings.append(new UString("WARN_ONE"));
    const std::int32_t ending = runDialog(kSharingTab, {[&](PreferencesDialog& d) {
                                              EXPECT_TRUE(d.downloadUpdatesCheckBox->IsVisible());
                                              EXPECT_TRUE(d.chooseButton->WantsClicks());
                                              // Clicks: each box toggles and sends its command.
                                              d.autoCheckForUpdatesCheckBox->DoCommand();
                                              d.allowFileSharingCheckBox->DoCommand();
                                              EXPECT_FALSE(d.downloadUpdatesCheckBox->IsVisible());
                                              EXPECT_FALSE(d.chooseButton->WantsClicks());
                                              // The second click ticks the sharing box again, to
                                              // show that CHOOSE comes back and is not just
                                              // switched off once.
                                              d.allowFileSharingCheckBox->DoCommand();
                                              EXPECT_TRUE(d.chooseButton->WantsClicks());
                                              d.ExecuteCommand(3023);
                                              // The list is emptied as soon as the command runs,
                                              // before any save.
                                              EXPECT_EQ(settings->hiddenWarnings.count(), 0);
                                              d.ExecuteCommand(3016);
                                          }});
    EXPECT_EQ(updateChecks, 1);
    // The ending is OK although no step sends kOkCommand, so CHECK_NOW itself closes the dialog.
    EXPECT_EQ(ending, kOkCommand) << "CHECK_NOW saves as SAVE does";
    EXPECT_EQ(reread()->testFlag(Flag::autoUpdate), 0);
    // Loaded without automatic checks, the download box stays hidden until the box is ticked.
    loadEditSave(kAdvancedTab, [](PreferencesDialog& d) {
        EXPECT_FALSE(d.downloadUpdatesCheckBox->IsVisible());
        d.autoCheckForUpdatesCheckBox->DoCommand();
        EXPECT_TRUE(d.downloadUpdatesCheckBox->IsVisible());
    });
}

// ADD of the APPS page, as the user meets it: a typed type joins the table and empties the field,
// a known one (in any case) keeps the field's text silently, an empty field is told so. What ADD
// added stays in the settings when the dialog is cancelled and reaches the file with the next save.
TEST_F(PreferencesControlsTest, AddPutsATypedFileTypeInTheTableAndCancelKeepsIt)
{
    settings->helperApps.append(new HelperApp(UString("docx"), UString("/usr/bin/writer")));
    // The steps share one table that already holds "docx", so the row counts build on each other.
    // The alert count is a running total: the last step still expects 1, left by the empty field
    // before it.
    const struct {
        const char* typed;
        const char* fieldAfter;
        std::int32_t tableRows;
        std::size_t alertCount;
    } steps[] = {
        {".pdf", "", 2, 0},
        {"PDF", "PDF", 2, 0},
        {"", "", 2, 1},
        {" odt ", "", 3, 1},
    };
    std::vector<std::string> rows;
    const auto addEach = [&](PreferencesDialog& d) {
        for (const auto& step : steps) {
            typeInto(d.fileTypeField, step.typed);
            d.ExecuteCommand(kAddHelperAppCommand);
            EXPECT_EQ(textOf(d.fileTypeField), step.fieldAfter) << step.typed;
            EXPECT_EQ(d.appsTable->GetNumRows(), step.tableRows) << step.typed;
            EXPECT_EQ(alerts.size(), step.alertCount) << step.typed;
        }
        // The rows are copied while the dialog exists, as the table is gone once runDialog()
        // returns.
        for (std::int32_t row = 0; row < d.appsTable->GetNumRows(); ++row) {
            std::string text;
            d.appsTable->GetCellText(0, row, 0, text);
            rows.push_back(text);
        }
    };
    const std::int32_t ending = runDialog(kAppsTab, {addEach});
    EXPECT_EQ(ending, kCancelCommand);
    EXPECT_EQ(rows, (std::vector<std::string>{"docx", "pdf", "odt"}));
    EXPECT_EQ(alerts, std::vector<std::string>{"Enter a file type to add"});
    ASSERT_EQ(settings->helperApps.count(), 3) << "CANCEL undoes no ADD";
    // A typed type has no application path here, unlike "docx", which was put in with one.
    EXPECT_TRUE(settings->helperApps.get(1)->applicationPath().isEmpty());
    // CANCEL writes no file, so the additions need this save before reread() can find them.
    ASSERT_TRUE(settings->save());
    EXPECT_EQ(reread()->helperApps.count(), 3);
}

// Saving rebuilds the log-on start entry from the start-at-log-on box: ticked it is written,
// unticked it goes.
TEST_F(PreferencesControlsTest, TheStartAtLogOnBoxWritesAndRemovesTheAutostartEntry)
{
    // The program for the entry is handed over when the settings are constructed, so this test
    // needs its own object instead of the fixture's.
    PreferencesContext context;
    context.startupEntryProgram = "/opt/pelrano/bin/pelrano";
    Preferences withEntry(std::move(context));
    // The dialog now edits withEntry, while loadEditSave() goes on writing the fixture's settings
    // to the file. The test therefore looks at the entry on disk and not at reread().
    services.settings = &withEntry;
    services.effects.updateStartupShortcut = [&withEntry] {
        EXPECT_TRUE(withEntry.updateStartupShortcut().ok());
    };
    const std::string entry = utf8Of(startupEntryPath());
    // An assertion that stops the test unless the entry lies in the temporary folder, because the
    // loop below writes and removes the file at this path.
    ASSERT_EQ(entry, folder.path() + "/config/autostart/pelrano.desktop");
    // Written, removed and written again. Ending with true leaves the entry in place for the check
    // of its content.
    for (const bool on : {true, false, true}) {
        loadEditSave(kAdvancedTab, [on](PreferencesDialog& d) { d.startAtBootCheckBox->SetChecked(on); });
        EXPECT_EQ(std::filesystem::exists(entry), on);
    }
    EXPECT_NE(test::readWholeFile(entry).find("/opt/pelrano/bin/pelrano"), std::string::npos);
}

TEST(SharedFolderShown, DeepFoldersShowTheirLastThreeParts)
{
    // Up to two parts are shown whole. From three on the dots stand in front, even when nothing
    // was cut off, as in "/a/b/c". A slash at the end does not count as a part, and a relative
    // path is treated like an absolute one.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},
        {"/srv", "/srv"},
        {"/a/b", "/a/b"},
        {"/a/b/c", ".../a/b/c"},
        {"/a/b/c/", ".../a/b/c"},
        {"/a/b/c/d", ".../b/c/d"},
        {"", ""},
        {"rel/a/b/c", ".../a/b/c"},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(sharedFolderShown(path), shown) << path;
}

// Saving a new port restarts the program's own listener there, on real sockets; the old port
// is refused. An unchanged port leaves the listener as it is.
TEST_F(PreferencesControlsTest, ANewPortIsServedAndAnUnchangedOneLeavesTheListener)
{
    class QuietLogger : public ConditionalLogger {
    public:
        void log(const UString&) override {}
    } logger;
    // The loop, logger and request services are declared before the control, as its listener
    // factory refers to them. Locals go in reverse order, so the control and its listener go
    // first.
    EventLoop loop;
    ServerStatus::Environment statusEnvironment;
    statusEnvironment.serviceMode = true;
    // Service mode keeps its data in the folder named here, so the status stays inside the test's
    // temporary folder.
    statusEnvironment.serviceDataFolder = [this](UString& out) {
        out = UString(folder.path().c_str());
        return true;
    };
    ServerStatus status(std::move(statusEnvironment));
    testing::FakePrintQueue queue{folder.path(), {}};
    // The clock is wanted in seconds with a fraction, so the milliseconds are divided by 1000.0;
    // an integer division would drop the fraction.
    AwaitingAuthorisation awaiting{[] { return static_cast<double>(nowMillis()) / 1000.0; }};
    RequestServices requests{*settings, queue, awaiting, nullptr, {}, {}};
    ServerControl::Environment environment;
    environment.makeListener = [&] { return std::make_unique<Listener>(loop, &logger, requests, nullptr); };
    environment.listen = [](Listener& listener, std::uint16_t port) {
        listener.setListenAddress(0x7F000001);
        listener.startListen(port);
    };
    // Reads the settings at the call, so a refresh after the dialog's save sees the new port and
    // not the one at construction.
    environment.configuredPort = [this] { return settings->serverPort; };
    environment.storePort = [this](std::uint16_t port) { settings->serverPort = port; };
    environment.localAddress = [] { return UString("127.0.0.1"); };
    environment.serviceMode = true;
    ServerControl control(logger, status, std::move(environment));
    // Takes the place of the recorder from the set-up, so saving the dialog now acts on a real
    // listener.
    services.effects.refreshServer = [&control] { control.refreshServer(); };

    const auto oldPort = static_cast<std::uint16_t>(test::closedLoopbackPort());
    settings->serverPort = oldPort;
    ASSERT_TRUE(control.startServer());
    Listener* first = control.listener();
    // A save without an edit still asks for a refresh, which has to find the port unchanged.
    loadEditSave(kAdvancedTab, [](PreferencesDialog&) {});
    // The same pointer means that the listener was not replaced.
    EXPECT_EQ(control.listener(), first) << "an unchanged port leaves the listener";

    auto newPort = static_cast<std::uint16_t>(test::closedLoopbackPort());
    // The helper is asked again until the number differs, for with equal ports the save would be
    // the unchanged case once more.
    while (newPort == oldPort)
        newPort = static_cast<std::uint16_t>(test::closedLoopbackPort());
    loadEditSave(kAdvancedTab, [newPort](PreferencesDialog& d) {
        typeInto(d.serverPortField, std::to_string(newPort).c_str());
    });
    ASSERT_NE(control.listener(), nullptr);
    EXPECT_EQ(control.listener()->listeningPort(), newPort);
    // A real connection shows that the port is served, beyond the number the listener reports. The
    // answer is a socket to close, or a negative number when refused.
    const int served = test::connectLoopback(newPort);
    EXPECT_GE(served, 0);
    if (served >= 0)
        ::close(served);
    // The old port must be closed after the move, or the program would serve two ports at once.
    const int refused = test::connectLoopback(oldPort);
    EXPECT_LT(refused, 0);
    if (refused >= 0)
        ::close(refused);
}

} // namespace
} // namespace pelrano
