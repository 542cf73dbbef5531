#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "core/text/ustring.h"
#include "framework/dialogs/message_box.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/dialog_driver.h"
#include "framework/support/edit_keys.h"
#include "framework/text/c_edit_text.h"
#include "framework/windows/modal_widget.h"
#include "framework/windows/shell_helpers.h"

namespace pelrano {
namespace {

using test::DialogDriver;

// The visible top-level widget of a kind, or null.
template <typename Widget> Widget* shownWidget()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<Widget*>(widget); found != nullptr && found->isVisible())
            return found;
    }
    return nullptr;
}

// A document window with a pane and a text field, behind a Qt window that the framework runs
// modally.
class ModalWidgetTest : public test::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        director = new test::WindowDirector(app.get(), {10, 10, 400, 300});
        window = director->GetWindow();
        pane = new test::RecordingPane(window, {0, 0, 100, 100});
        field = new CEditText(window, window, 200, 24, 10, 150, SizingMode::fixed, SizingMode::fixed, -1,
                              false, false, true);
        ASSERT_TRUE(field->BecomeTarget(true));
    }
    // Keys, input-method text and a click for the window behind.
    void reachBehind()
    {
        test::sendEditKey(*field, Qt::Key_A, QStringLiteral("a"));
        test::sendEditKey(*field, Qt::Key_Left);
        test::commitEditText(*field, QStringLiteral("b"));
        sendKey(*window, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
        click(*window, {20, 20});
        sendMouse(*window, QEvent::MouseButtonDblClick, {20, 20});
    }
    std::u16string fieldText() const { return handleText(field->GetTextHandle()); }

    test::WindowDirector* director = nullptr;
    CWindow* window = nullptr;
    test::RecordingPane* pane = nullptr;
    CEditText* field = nullptr;
};

// While the message box or the file dialog is up, the document window behind takes no click and
// no key: a press beeps and raises the modal window, as a framework dialog in front refuses it.
// Afterwards the window takes both again.
TEST_F(ModalWidgetTest, TheWindowsBehindTakeNoClicksOrKeys)
{
    struct Case {
        const char* name;
        std::function<void()> run;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"message box", [] { EXPECT_EQ(askMessageBox("Quit?", "", kMessageBoxYesNo), kAnswerNo); },
         [] { shownWidget<QMessageBox>()->button(QMessageBox::No)->click(); }},
        {"file dialog",
         [] {
             std::string path;
             std::uint32_t type = 0;
             EXPECT_FALSE(runFileDialog(&path, &type, false, {}, "", ""));
         },
         [] { shownWidget<QFileDialog>()->reject(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beeps = 0;
        pane->events.clear();
        field->SetTextString(UString(u"xy"));
        field->SetSelection(2, 2, true);
        DialogDriver driver(*app);
        driver.then([&] {
            EXPECT_TRUE(blockedByModalWidget(*window));
            reachBehind();
        });
        driver.then(c.end);
        c.run();
        EXPECT_TRUE(pane->events.empty());
        EXPECT_EQ(fieldText(), u"xy");
        std::int32_t start = 0;
        std::int32_t end = 0;
        field->GetSelection(start, end);
        EXPECT_EQ(start, 2) << "the caret did not move";
        EXPECT_EQ(beeps, 2) << "the press and the double click";
        EXPECT_FALSE(blockedByModalWidget(*window));

        click(*window, {20, 20});
        EXPECT_FALSE(pane->events.empty());
        ASSERT_TRUE(field->BecomeTarget(true));
        test::sendEditKey(*field, Qt::Key_A, QStringLiteral("a"));
        EXPECT_EQ(fieldText(), u"xya");
    }
}

// A window shown while the modal widget is up (an alert in front of it) takes input.
TEST_F(ModalWidgetTest, AWindowShownMeanwhileTakesInput)
{
    QWidget modal;
    DialogDriver driver(*app);
    bool laterBlocked = true;
    bool frontBlocked = false;
    driver.then([&] {
        auto* later = new test::WindowDirector(app.get(), {50, 50, 200, 100}, 1);
        laterBlocked = blockedByModalWidget(*later->GetWindow());
        frontBlocked = blockedByModalWidget(*window);
        later->Close(false);
        modal.hide();
    });
    runModalWidget(*app, modal);
    EXPECT_FALSE(laterBlocked);
    EXPECT_TRUE(frontBlocked);
}

} // namespace
} // namespace pelrano
