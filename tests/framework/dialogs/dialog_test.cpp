/*
 * Runs a small modal dialog with simulated key presses and checks which command ends it, which
 * object is the command target and which messages appear. FieldsTemplate builds the window and
 * keeps raw pointers to its fields and buttons, so a test can change them before or during the
 * run. DialogWindowTest joins such a template to a director, which its TearDown deletes before the
 * base fixture is torn down. Steps for a running dialog are queued on DialogDriver before
 * ShowModal is called, because ShowModal returns only when a command has ended the dialog.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <QAction>
#include <QMenu>

#include "core/errors/c_exception.h"
#include "core/text/ustring.h"
#include "framework/controls/c_3d_button.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/window_template.h"
#include "framework/support/dialog_driver.h"
#include "framework/support/dialog_fixture.h"
#include "framework/views/c_panorama.h"
#include "framework/windows/c_bartender.h"

namespace pelrano {
namespace {

using test::DialogDriver;
using test::DialogTest;

// A dialog of three fields (the second required) and buttons with the given titles and
// commands.
class FieldsTemplate : public WindowTemplateInterface {
public:
    struct ButtonSpec {
        const char* title;
        std::int32_t command;
    };
    explicit FieldsTemplate(std::vector<ButtonSpec> buttons = {{"OK", kOkCommand},
                                                               {"Cancel", kCancelCommand}})
        : m_buttons(std::move(buttons))
    {
    }
    CWindow* CreateDocumentWindow(CDLOGExtraDir& director) override
    {
        const Rect rect{0, 0, 300, 200};
        dialog = new CDLOGExtra(&rect, &director, 2, false);
        CreateContents(*dialog->GetContentPane(), director);
        return dialog;
    }
    // Stacks the fields at tops 10, 40 and 70 and lays the buttons in a row at top 150. Each
    // button is 80 wide and the next starts 90 further on, so three buttons begin at 10, 100 and
    // 190.
    void CreateContents(CPanorama& content, CDirector& director) override
    {
        for (int i = 0; i < 3; ++i) {
            fields.push_back(new CDialogTextFix(&content, &content, 200, 20, 10, 10 + 30 * i,
                                                SizingMode::fixed, SizingMode::fixed, false, false, true));
        }
        // The required field starts filled, so an untouched dialog passes its check. Tests that
        // want a refusal empty it first.
        fields[1]->SetConstraints(true, kNoLengthLimit);
        fields[1]->SetTextString(UString("filled"));
        std::int32_t left = 10;
        for (const ButtonSpec& spec : m_buttons) {
            auto* button = new C3DButton(&content, &director, left, 150, 80, 28);
            button->SetTitleC(spec.title);
            button->SetCommand(spec.command);
            buttons.push_back(button);
            left += 90;
        }
    }

    // Null until CreateDocumentWindow has run. The template deletes none of the objects it points
    // to here or in the two lists below.
    CDLOGExtra* dialog = nullptr;
    std::vector<CDialogTextFix*> fields;
    std::vector<C3DButton*> buttons;

private:
    // The specs to build from, not to be confused with the public list of the buttons built.
    std::vector<ButtonSpec> m_buttons;
};

// Raises a framework failure for command 555.
class FailingDirector : public CDLOGExtraDir {
public:
    explicit FailingDirector(TemplateInterface& windowTemplate) : CDLOGExtraDir(windowTemplate) {}
    void ExecuteCommand(std::int32_t command) override
    {
        if (command == 555)
            throwFailure(-50, -1);
        // Other commands keep their usual effect, so Cancel can still end this dialog after the
        // failure.
        CDLOGExtraDir::ExecuteCommand(command);
    }
};

class DialogWindowTest : public DialogTest {
protected:
    // The director goes first, while what the base fixture set up still exists.
    void TearDown() override
    {
        delete director;
        DialogTest::TearDown();
    }
    CDLOGExtraDir& build(FieldsTemplate& windowTemplate)
    {
        // Constructing the director already builds the window through the template, which is why
        // tests may use its fields right after this call.
        director = new CDLOGExtraDir(windowTemplate);
        return *director;
    }
    static CBureaucrat* target() { return currentCommandTarget(); }

    CDLOGExtraDir* director = nullptr;
};

TEST_F(DialogWindowTest, TabAndShiftTabWrapAroundTheFields)
{
    FieldsTemplate windowTemplate;
    // StartDialog returns at once, unlike ShowModal, so this test can press keys directly instead
    // of queueing steps.
    build(windowTemplate).StartDialog();
    const auto& fields = windowTemplate.fields;
    ASSERT_EQ(target(), fields[0]);
    struct Step {
        Qt::KeyboardModifiers modifiers;
        CDialogTextFix* expected;
    };
    // From field 0, three Tabs reach 1, 2 and, wrapping forwards, 0. Two Shift+Tabs then wrap
    // backwards to 2 and go on to 1.
    const std::vector<Step> steps{{Qt::NoModifier, fields[1]},
                                  {Qt::NoModifier, fields[2]},
                                  {Qt::NoModifier, fields[0]},
                                  {Qt::ShiftModifier, fields[2]},
                                  {Qt::ShiftModifier, fields[1]}};
    for (const Step& step : steps) {
        DialogDriver::press(Qt::Key_Tab, step.modifiers, QStringLiteral("\t"));
        ASSERT_EQ(target(), step.expected);
        std::int32_t start = 0;
        std::int32_t end = 0;
        step.expected->GetSelection(start, end);
        // Arriving selects the whole text: for field 1 that is 6 units, the length of "filled". An
        // empty field meets this with 0.
        EXPECT_EQ(end - start, step.expected->GetLength()) << "the field reached is selected";
    }
}

TEST_F(DialogWindowTest, ADialogWithoutFieldsKeepsTheWindowAsTarget)
{
    FieldsTemplate windowTemplate;
    build(windowTemplate);
    // The fields exist but are disabled, and this must happen before StartDialog, which picks the
    // first target.
    for (CDialogTextFix* field : windowTemplate.fields)
        field->SetEnabled(false);
    director->StartDialog();
    EXPECT_EQ(target(), windowTemplate.dialog);
    DialogDriver::press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    EXPECT_EQ(target(), windowTemplate.dialog);
}

TEST_F(DialogWindowTest, CancelEndsWithoutCheckingAndGivesTheChangedFlagBack)
{
    FieldsTemplate windowTemplate;
    build(windowTemplate);
    // An empty required field would make OK fail, so ending without a message shows that Cancel
    // skips the check.
    windowTemplate.fields[1]->SetTextString(UString(""));
    DialogDriver driver(*app);
    // The flag is raised while the dialog runs; finding it false afterwards shows that cancelling
    // undid the change.
    driver.then([this] { director->SetChanged(true); });
    driver.then([] { DialogDriver::pressEscape(); });
    EXPECT_EQ(director->ShowModal(kOkCommand), kCancelCommand);
    EXPECT_TRUE(messages.empty()) << "nothing was checked";
    EXPECT_FALSE(director->IsChanged());
}

TEST_F(DialogWindowTest, OkWithAnEmptyRequiredFieldKeepsTheDialogUp)
{
    FieldsTemplate windowTemplate;
    build(windowTemplate);
    windowTemplate.fields[1]->SetTextString(UString(""));
    DialogDriver driver(*app);
    // Recorded inside the second step, while the dialog is still up, because the target may be
    // another once ShowModal has returned.
    CBureaucrat* targetAfterOk = nullptr;
    driver.then([] { DialogDriver::pressReturn(); });
    driver.then([&] {
        targetAfterOk = target();
        windowTemplate.fields[1]->SetTextString(UString("now filled"));
        DialogDriver::pressReturn();
    });
    EXPECT_EQ(director->ShowModal(kOkCommand), kOkCommand);
    // Exactly one message: the first Return was refused, the second found the field filled and
    // ended the dialog.
    EXPECT_EQ(messages, std::vector<std::string>{"This is a required field and cannot be left empty."});
    EXPECT_EQ(targetAfterOk, windowTemplate.fields[1]) << "the failing field became the target";
}

TEST_F(DialogWindowTest, QuittingEndsAValidDialogWith4AndIsRefusedByAnInvalidOne)
{
    FieldsTemplate windowTemplate;
    build(windowTemplate);
    windowTemplate.fields[1]->SetTextString(UString(""));
    DialogDriver driver(*app);
    // Starts true, so the false expected at the end can only come from the first step having run
    // and been refused.
    bool firstQuit = true;
    driver.then([&] { firstQuit = app->Quit(); });
    driver.then([&] {
        EXPECT_TRUE(app->IsRunning()) << "the refused quit leaves the program running";
        windowTemplate.fields[1]->SetTextString(UString("x"));
        EXPECT_TRUE(app->Quit());
    });
    EXPECT_EQ(director->ShowModal(kOkCommand), kQuitDialogCommand);
    EXPECT_FALSE(firstQuit);
    EXPECT_EQ(messages, std::vector<std::string>{"This is a required field and cannot be left empty."});
}

TEST_F(DialogWindowTest, MnemonicsPressOnlyAButtonTheyNameAlone)
{
    // "Opt" and "OK" both begin with O; only "Opt" has P second.
    FieldsTemplate windowTemplate(
        {{"Opt", kThirdButtonCommand}, {"OK", kOkCommand}, {"Cancel", kCancelCommand}});
    build(windowTemplate);
    DialogDriver driver(*app);
    // The texts are the control codes Ctrl gives these letters: O is the 15th letter, hence 0x0f,
    // and P the 16th, hence 0x10.
    driver.then([] { DialogDriver::press(Qt::Key_O, Qt::ControlModifier, QStringLiteral("\x0f")); });
    driver.then([] { DialogDriver::press(Qt::Key_P, Qt::ControlModifier, QStringLiteral("\x10")); });
    EXPECT_EQ(director->ShowModal(kOkCommand), kThirdButtonCommand);
    // Had Ctrl+O pressed "Opt", the result would be the same command, but the second step would
    // still be waiting. No pending step proves that the first key pressed nothing.
    EXPECT_EQ(driver.pending(), 0U);
}

TEST_F(DialogWindowTest, AHandlersErrorIsShownOnceAndTheDialogGoesOn)
{
    FieldsTemplate windowTemplate({{"Throw", 555}, {"Cancel", kCancelCommand}});
    auto* failing = new FailingDirector(windowTemplate);
    // Stored in the fixture so that TearDown deletes this director too.
    director = failing;
    // The error alert goes to the application's alert hook.
    std::vector<std::string> alerts;
    app->SetAlertHook([&alerts](std::string_view text) { alerts.emplace_back(text); });
    DialogDriver driver(*app);
    driver.then([] { DialogDriver::press(Qt::Key_T, Qt::ControlModifier, QStringLiteral("\x14")); });
    driver.then([] { DialogDriver::pressEscape(); });
    EXPECT_EQ(director->ShowModal(kOkCommand), kCancelCommand);
    EXPECT_EQ(alerts, std::vector<std::string>{"An OS error occurred"});
    // Handler failures reach the alert hook, while field checks report through the messages list,
    // so the latter stays empty.
    EXPECT_TRUE(messages.empty());
}

TEST_F(DialogWindowTest, ReturnAndEscapePressOnlyEnabledButtons)
{
    FieldsTemplate windowTemplate;
    build(windowTemplate);
    DialogDriver driver(*app);
    driver.then([&] {
        windowTemplate.dialog->EnableButton(kOkCommand, false);
        DialogDriver::pressReturn();
    });
    driver.then([&] {
        // Zero means that no command has dismissed the dialog yet. The final result alone could
        // not show this, since a wrongly accepted first Return would give kOkCommand as well.
        EXPECT_EQ(director->GetDismissCommand(), 0) << "a greyed default button is not pressed";
        windowTemplate.dialog->EnableButton(kOkCommand, true);
        DialogDriver::pressReturn();
    });
    EXPECT_EQ(director->ShowModal(kOkCommand), kOkCommand);
}

class DialogMenuTest : public DialogWindowTest {
protected:
    void prepareApplication(test::DesktopApplication& application) override
    {
        // The test body expects CBartender::instance() to exist, so the factory has to be in place
        // before the application makes its menu bar.
        application.makeMenuBar = [] { return std::make_unique<CBartender>(1); };
    }
};

TEST_F(DialogMenuTest, TheMenuBarIsGreyedButHelpWhileTheDialogRuns)
{
    CBartender& bartender = *CBartender::instance();
    bartender.EnableAllMenus();
    // SetMenuBarState returns the mask in force before the call. Since 0b111 is also what is
    // written, the check leaves an enabled bar as it was.
    const std::uint32_t before = bartender.SetMenuBarState(0b111);
    ASSERT_EQ(before, 0b111U);
    FieldsTemplate windowTemplate;
    build(windowTemplate);
    windowTemplate.fields[1]->SetTextString(UString(""));
    std::vector<bool> enabledDuring;
    DialogDriver driver(*app);
    driver.then([&] {
        // Read from within a step, because the greying lasts only as long as the dialog.
        for (QAction* menu : bartender.barHandle()->actions())
            enabledDuring.push_back(menu->isEnabled());
        DialogDriver::pressEscape();
    });
    EXPECT_EQ(director->ShowModal(kOkCommand), kCancelCommand);
    EXPECT_EQ(enabledDuring, (std::vector<bool>{false, true, true}))
        << "File greyed; Edit enabled for the field that is the target; Help usable";
    // After the dialog the menus must be back in the state checked at the start, File included.
    for (QAction* menu : bartender.barHandle()->actions())
        EXPECT_TRUE(menu->isEnabled()) << menu->text().toStdString();
}

} // namespace
} // namespace pelrano
