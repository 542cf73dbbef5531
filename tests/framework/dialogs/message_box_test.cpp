/*
 * Runs message boxes for real and answers them from the inside. Each test queues a step on a
 * DialogDriver and then makes the call that opens the box; that call blocks, and the step runs
 * while the box is up. The step copies what it sees into locals of the test, which are checked
 * once the call has returned. The step has to be queued first, because after the call there is no
 * box left to look at. The language is shared state, so the tests that change it set it back to
 * en-us as their last act.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "framework/dialogs/message_box.h"
#include "framework/dialogs/program_message_box.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/dialog_driver.h"

namespace pelrano {
namespace {

using test::DialogDriver;

// The real box, run by the framework's modal loop in front of a document window, answered by a
// driver step as a user would answer it. (What the window behind takes meanwhile:
// tests/framework/windows/modal_widget_test.cpp.)
class MessageBoxAskTest : public test::DesktopTest {
protected:
    // The base goes first: the director is built on app, which this class uses but does not
    // create.
    void SetUp() override
    {
        DesktopTest::SetUp();
        director = new test::WindowDirector(app.get(), {10, 10, 400, 300});
        window = director->GetWindow();
    }

    // Null while no box is up. The tests lean on both results: a step wants a box, and the code
    // after the call wants none.
    static QMessageBox* shownBox() { return DialogDriver::shownMessageBox(); }
    // sendEvent delivers before it returns, so the two events can live on the stack, and neither
    // focus nor the event queue plays a part. The widget must outlive the key press, since the
    // release goes to the same reference.
    static void pressOn(QWidget& widget, int key, const QString& text = {})
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&widget, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&widget, &up);
    }
    // The box's buttons, in the order of its button box's layout, by their answer.
    static std::vector<int> answersOffered(QMessageBox& box)
    {
        // Filled in the order of the list below, whatever the box looks like: a box with Yes, No
        // and Cancel gives Cancel, Yes, No. button() returns null for a standard button the box
        // does not have, and that answer is left out.
        std::vector<int> answers;
        for (const auto& [button, answer] :
             {std::pair{QMessageBox::Ok, kAnswerOk}, std::pair{QMessageBox::Cancel, kAnswerCancel},
              std::pair{QMessageBox::Abort, kAnswerAbort}, std::pair{QMessageBox::Retry, kAnswerRetry},
              std::pair{QMessageBox::Ignore, kAnswerIgnore}, std::pair{QMessageBox::Yes, kAnswerYes},
              std::pair{QMessageBox::No, kAnswerNo}})
            if (box.button(button) != nullptr)
                answers.push_back(answer);
        return answers;
    }

    // Set anew by SetUp for every test, as each test gets its own fixture object. Nothing in this
    // class deletes what the two pointers refer to.
    test::WindowDirector* director = nullptr;
    CWindow* window = nullptr;
};

TEST_F(MessageBoxAskTest, TheButtonSetsAnswerTheButtonPressed)
{
    using Press = std::function<void(QMessageBox&)>;
    // The button is captured by value because the Press is run long after click() has returned. It
    // may only name a button that the style offers, as the pointer from button() is used
    // unchecked.
    const auto click = [](QMessageBox::StandardButton button) -> Press {
        return [button](QMessageBox& box) { box.button(button)->click(); };
    };
    // The text is the character the key would type, such as "\r" for Return, and travels in the
    // event beside the key code.
    const auto key = [](int code, const char* text) -> Press {
        return [code, text](QMessageBox& box) { pressOn(box, code, QString::fromLatin1(text)); };
    };
    struct Case {
        std::uint32_t style;
        // Must be listed in ascending order of the answer values, since the answers found are
        // sorted before the two are compared.
        std::vector<int> offered;
        Press press;
        int answer;
        QMessageBox::Icon icon;
    };
    // A style is one button set, optionally combined with an icon flag and a default-button flag.
    // Escape answers Cancel where there is a Cancel, and OK on a box with nothing but OK. Return
    // takes the default button: Yes in a plain Yes/No box, but No once kMessageBoxDefaultSecond is
    // added to Yes/No/Cancel.
    const Case cases[] = {
        {kMessageBoxOk, {kAnswerOk}, click(QMessageBox::Ok), kAnswerOk, QMessageBox::NoIcon},
        {kMessageBoxOk | kMessageBoxStop,
         {kAnswerOk},
         key(Qt::Key_Escape, "\x1b"),
         kAnswerOk,
         QMessageBox::Critical},
        {kMessageBoxOkCancel | kMessageBoxExclamation,
         {kAnswerOk, kAnswerCancel},
         click(QMessageBox::Ok),
         kAnswerOk,
         QMessageBox::Warning},
        {kMessageBoxOkCancel,
         {kAnswerOk, kAnswerCancel},
         key(Qt::Key_Escape, "\x1b"),
         kAnswerCancel,
         QMessageBox::NoIcon},
        {kMessageBoxAbortRetryIgnore,
         {kAnswerAbort, kAnswerRetry, kAnswerIgnore},
         click(QMessageBox::Retry),
         kAnswerRetry,
         QMessageBox::NoIcon},
        {kMessageBoxAbortRetryIgnore,
         {kAnswerAbort, kAnswerRetry, kAnswerIgnore},
         click(QMessageBox::Ignore),
         kAnswerIgnore,
         QMessageBox::NoIcon},
        {kMessageBoxYesNoCancel | kMessageBoxQuestion,
         {kAnswerCancel, kAnswerYes, kAnswerNo},
         click(QMessageBox::Yes),
         kAnswerYes,
         QMessageBox::Question},
        {kMessageBoxYesNoCancel,
         {kAnswerCancel, kAnswerYes, kAnswerNo},
         key(Qt::Key_N, "n"),
         kAnswerNo,
         QMessageBox::NoIcon},
        {kMessageBoxYesNoCancel,
         {kAnswerCancel, kAnswerYes, kAnswerNo},
         key(Qt::Key_Escape, "\x1b"),
         kAnswerCancel,
         QMessageBox::NoIcon},
        {kMessageBoxYesNoCancel | kMessageBoxDefaultSecond,
         {kAnswerCancel, kAnswerYes, kAnswerNo},
         key(Qt::Key_Return, "\r"),
         kAnswerNo,
         QMessageBox::NoIcon},
        {kMessageBoxYesNo,
         {kAnswerYes, kAnswerNo},
         key(Qt::Key_Return, "\r"),
         kAnswerYes,
         QMessageBox::NoIcon},
        {kMessageBoxYesNo | kMessageBoxInformation,
         {kAnswerYes, kAnswerNo},
         key(Qt::Key_N, "n"),
         kAnswerNo,
         QMessageBox::Information},
        {kMessageBoxRetryCancel,
         {kAnswerCancel, kAnswerRetry},
         click(QMessageBox::Retry),
         kAnswerRetry,
         QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        DialogDriver driver(*app);
        std::vector<int> offered;
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Everything is read before the press, because the press ends the box. The locals can be
        // captured by reference, as they outlive the blocking call below.
        driver.then([&] {
            QMessageBox* box = shownBox();
            // A failed ASSERT leaves only this step, not the test: the expectations after the call
            // still run, on the starting values above.
            ASSERT_NE(box, nullptr);
            offered = answersOffered(*box);
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            c.press(*box);
        });
        EXPECT_EQ(askMessageBox("Disk full", "Pelrano", c.style), c.answer);
        // Makes the comparison independent of the order in which answersOffered() lists its
        // buttons.
        std::sort(offered.begin(), offered.end());
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(text, QStringLiteral("Disk full"));
        EXPECT_EQ(title, QStringLiteral("Pelrano"));
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(shownBox(), nullptr);
        // Answering must end the box's own modal loop and leave the application running, Escape
        // included.
        EXPECT_TRUE(app->IsRunning());
    }
}

// Every button of every box carries its title from the translation tables of the user's
// language: a language that writes no Latin letters shows none on a button.
TEST_F(MessageBoxAskTest, EveryButtonIsTitledInTheUsersLanguage)
{
    // Lists all seven buttons, so one table serves every style; the step skips those a box does
    // not have.
    const struct {
        QMessageBox::StandardButton button;
        const char* key;
    } keys[] = {{QMessageBox::Ok, "OK"},        {QMessageBox::Cancel, "CANCEL"},
                {QMessageBox::Yes, "YES"},      {QMessageBox::No, "NO"},
                {QMessageBox::Abort, "ABORT"},  {QMessageBox::Retry, "RETRY"},
                {QMessageBox::Ignore, "IGNORE"}};
    for (const char* language : {"ru", "cn", "de"}) {
        // The shared language outlives this test, hence the reset after the loops.
        AppLanguage::shared().setLanguage(language);
        for (std::uint32_t style : {kMessageBoxOk, kMessageBoxOkCancel, kMessageBoxAbortRetryIgnore,
                                    kMessageBoxYesNoCancel, kMessageBoxYesNo, kMessageBoxRetryCancel}) {
            SCOPED_TRACE(std::string(language) + " style " + std::to_string(style));
            DialogDriver driver(*app);
            std::vector<std::string> wrong;
            int titled = 0;
            driver.then([&] {
                QMessageBox* box = shownBox();
                ASSERT_NE(box, nullptr);
                for (const auto& row : keys) {
                    QAbstractButton* button = box->button(row.button);
                    if (button == nullptr)
                        continue;
                    // Counted so that a box with none of the known buttons cannot pass merely
                    // because nothing wrong was found.
                    ++titled;
                    // text() still holds the ampersand that marks a shortcut letter. It is taken
                    // out of the button's title only, so the table's text has to come without one.
                    const std::string title = button->text().remove(QLatin1Char('&')).toStdString();
                    const std::string expected = AppLanguage::lookup(row.key).toMultiByte(kCodePageUTF8);
                    // Catches what the comparison alone would miss: if the lookup itself gave "OK"
                    // for Russian, title and expectation would agree. Looking at single bytes is
                    // enough, because in UTF-8 every byte of a non-ASCII character is 0x80 or
                    // above. German is exempt below, as it is written in Latin letters.
                    const bool latin = std::any_of(title.begin(), title.end(), [](char c) {
                        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                    });
                    if (title != expected || (std::string(language) != "de" && latin))
                        wrong.push_back(title);
                }
                // Any button will do, as the answer is not used. The click must come even after a
                // wrong title, or the call below would keep waiting.
                box->buttons().front()->click();
            });
            askMessageBox("?", "Pelrano", style);
            EXPECT_GT(titled, 0);
            EXPECT_EQ(wrong, std::vector<std::string>{});
        }
    }
    AppLanguage::shared().setLanguage("en-us");
}

// Commands to run go into a read-only field of their own, each line shown whole (never wrapped
// inside a word, however narrow the text above), selectable and copied as they stand.
TEST_F(MessageBoxAskTest, CommandsShowWholeInAFieldToCopyFrom)
{
    AppLanguage::shared().setLanguage("cn");
    const std::string commands = "apt install avahi-daemon libavahi-compat-libdnssd1\n"
                                 "systemctl enable --now avahi-daemon";
    DialogDriver driver(*app);
    // Set just before the final click, so it stays false if the step never ran or an ASSERT left
    // it early.
    bool checked = false;
    driver.then([&] {
        QWidget* alert = nullptr;
        // topLevelWidgets() lists hidden windows too, so the name alone is not enough.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("commandAlert") && widget->isVisible())
                alert = widget;
        }
        ASSERT_NE(alert, nullptr);
        auto* field = alert->findChild<QPlainTextEdit*>(QStringLiteral("commandAlertCommands"));
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->isReadOnly());
        EXPECT_TRUE(field->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        EXPECT_EQ(field->lineWrapMode(), QPlainTextEdit::NoWrap);
        EXPECT_EQ(field->toPlainText().toStdString(), commands);
        // Without wrapping, a line that is too long would run out of sight to the side. Each line
        // is therefore measured in the field's own font against the visible width, and the height
        // must hold both commands.
        const QFontMetrics metrics(field->font());
        for (const QString& line : field->toPlainText().split(QLatin1Char('\n')))
            EXPECT_LE(metrics.horizontalAdvance(line), field->viewport()->width()) << line.toStdString();
        EXPECT_GE(field->viewport()->height(), 2 * metrics.lineSpacing());
        field->selectAll();
        // selectedText() separates lines by the paragraph separator U+2029 instead of a newline,
        // so it is turned back before comparing.
        EXPECT_EQ(field->textCursor().selectedText().replace(QChar(0x2029), QLatin1Char('\n')).toStdString(),
                  commands);
        auto* ok = alert->findChild<QPushButton*>();
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text().remove(QLatin1Char('&')).toStdString(), utf8Of(AppLanguage::lookup("OK")));
        EXPECT_LE((alert->geometry().center() - frame->geometry().center()).manhattanLength(), 2);
        checked = true;
        ok->click();
    });
    // Offscreen nobody could answer: the box is run directly here, as the desktop runs it.
    showCommandAlertBox("Network discovery needs the Avahi service.", commands);
    EXPECT_TRUE(checked);
    AppLanguage::shared().setLanguage("en-us");
}

// The program may quit while a question shows: the window the box belongs to goes, and takes the
// box along; the question then counts as not answered.
TEST_F(MessageBoxAskTest, AnOwnerThatGoesWhileTheBoxShowsTakesTheBoxAlong)
{
    DialogDriver driver(*app);
    bool shown = false;
    driver.then([&] {
        // Noted before the window closes, since afterwards there is no box to find.
        shown = shownBox() != nullptr;
        // Runs inside the box's modal loop. If closing the window did not end that loop, the call
        // below would not return.
        EXPECT_TRUE(director->Close(true));
    });
    EXPECT_EQ(askMessageBox("Printed?", "Pelrano", kMessageBoxYesNoCancel | kMessageBoxQuestion), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(shownBox(), nullptr);
}

// A box opens centred on the window it belongs to: the main frame window in front of a document
// window, the dialog in front when there is one; whatever its text makes of its size.
TEST_F(MessageBoxAskTest, TheBoxOpensCentredOnTheWindowItBelongsTo)
{
    // A frame at exactly this geometry has its centre at (339, 249): the columns run from 60 to
    // 619, the rows from 40 to 459, and QRect::center() rounds the halves down.
    frame->setGeometry(60, 40, 560, 420);
    QCoreApplication::processEvents();
    // The centre is read before the click, while the box is still up. It stays (0, 0) if no box
    // was found.
    const auto centreOfBox = [this](const std::string& message) {
        DialogDriver driver(*app);
        QPoint centre;
        driver.then([&] {
            QMessageBox* box = shownBox();
            ASSERT_NE(box, nullptr);
            centre = box->geometry().center();
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(askMessageBox(message, "Pelrano", kMessageBoxOk), kAnswerOk);
        return centre;
    };
    // Twelve sentences of 43 characters make 516, against 9 for the short message, so the two
    // boxes differ clearly in size. The trace below tells them apart by these lengths.
    std::string longMessage;
    for (int i = 0; i < 12; ++i)
        longMessage += "The printer in the office is out of paper. ";
    for (const std::string& message : {std::string("Disk full"), longMessage}) {
        SCOPED_TRACE(message.size());
        const QPoint centre = centreOfBox(message);
        // Horizontal and vertical error together may be two pixels. An odd and an even size cannot
        // share an exact centre in whole pixels, so some slack is needed.
        EXPECT_LE((centre - frame->geometry().center()).manhattanLength(), 2)
            << "box at " << centre.x() << "," << centre.y();
    }

    auto* dialog = new test::WindowDirector(app.get(), {300, 120, 560, 300}, 1);
    QCoreApplication::processEvents();
    const QWidget& dialogWidget = dialog->GetWindow()->canvasWidget();
    // Without the new window in front, the box would belong to another window and the measurement
    // below would mean nothing.
    ASSERT_EQ(desktop->GetFrontWindow(), dialog->GetWindow());
    const QPoint centre = centreOfBox("Disk full");
    EXPECT_LE((centre - dialogWidget.geometry().center()).manhattanLength(), 2)
        << "box at " << centre.x() << "," << centre.y() << ", dialog at " << dialogWidget.geometry().x()
        << "," << dialogWidget.geometry().y();
}

} // namespace
} // namespace pelrano
