#include "startup/desktop_alert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "framework/loop/framework_hooks.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/dialog_driver.h"
#include "framework/windows/c_application.h"
#include "platform/event_loop.h"

namespace pelrano {
namespace {

TEST(DesktopAlert, AMessageBoxOnTheDesktopALogLineInTheServiceOrWithoutAScreen)
{
    const struct {
        bool serviceMode;
        const char* platform;
        AlertOutput output;
    } cases[] = {
        {false, "xcb", AlertOutput::MessageBox},    {false, "wayland", AlertOutput::MessageBox},
        {false, "offscreen", AlertOutput::LogLine}, {false, "minimal", AlertOutput::LogLine},
        {true, "xcb", AlertOutput::LogLine},        {true, "offscreen", AlertOutput::LogLine},
    };
    for (const auto& c : cases)
        EXPECT_EQ(programAlertOutput(c.serviceMode, QString::fromUtf8(c.platform)), c.output)
            << c.platform << (c.serviceMode ? " service" : " desktop");
}

class DesktopAlertTest : public ::testing::Test {
protected:
    void SetUp() override { setServiceMode(false); }

    // The visible message box, or null.
    static QMessageBox* shownBox()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
                return box;
        }
        return nullptr;
    }

    CApplication m_app;
};

// The box waits for the user while the application's loop goes on: the task that dismisses it is
// served by the alert's own steps, before the run loop's helpers exist (a start-up failure) and
// with them.
TEST_F(DesktopAlertTest, MessageBoxShowsTheTextAndReturnsOnceDismissed)
{
    for (const bool runLoop : {false, true}) {
        if (runLoop)
            m_app.CreateSwitchboard();
        std::string shown;
        m_app.GetEventLoop().post([&] {
            QMessageBox* box = shownBox();
            if (box == nullptr) {
                m_app.RequestStop(); // ends the alert's loop instead of waiting for ever
                return;
            }
            shown = box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
        });
        showAlertMessageBox(m_app, "Pelrano Server\r\nVersion 1");
        EXPECT_EQ(shown, "Pelrano Server\nVersion 1") << runLoop;
        EXPECT_TRUE(m_app.IsRunning());
        EXPECT_EQ(shownBox(), nullptr);
    }
}

// Offscreen (as these tests run) the program's alert is the log line: nothing waits for a user.
TEST_F(DesktopAlertTest, WithoutAScreenTheAlertIsALogLine)
{
    std::vector<std::string> lines;
    setLogLineHook([&](std::string_view line, bool) { lines.emplace_back(line); });
    installProgramAlert(m_app, false);
    m_app.ShowAlertText("About");
    setLogLineHook({});
    EXPECT_EQ(lines, std::vector<std::string>{"About"});
    EXPECT_EQ(shownBox(), nullptr);
}

// The alert opens centred on the window it belongs to (the dialog in front, else the main frame
// window), titles its button in the user's language and writes its line to the log once.
class DesktopAlertPlacementTest : public test::DesktopTest {};

TEST_F(DesktopAlertPlacementTest, TheAlertOpensOverItsWindowInTheUsersLanguageLoggedOnce)
{
    frame->setGeometry(60, 40, 560, 420);
    QCoreApplication::processEvents();
    std::vector<std::string> lines;
    setLogLineHook([&](std::string_view line, bool) { lines.emplace_back(line); });
    const auto alertOver = [&](const QWidget& owner, const char* language) {
        AppLanguage::shared().setLanguage(language);
        lines.clear();
        test::DialogDriver driver(*app);
        QPoint centre;
        QString button;
        driver.then([&] {
            QMessageBox* box = test::DialogDriver::shownMessageBox();
            ASSERT_NE(box, nullptr);
            centre = box->geometry().center();
            button = box->button(QMessageBox::Ok)->text().remove(QLatin1Char('&'));
            box->button(QMessageBox::Ok)->click();
        });
        showAlertMessageBox(*app, "Disk full");
        EXPECT_LE((centre - owner.geometry().center()).manhattanLength(), 2)
            << language << ": alert at " << centre.x() << "," << centre.y();
        EXPECT_EQ(button.toStdString(), AppLanguage::lookup("OK").toMultiByte(kCodePageUTF8)) << language;
        EXPECT_EQ(lines, std::vector<std::string>{"Disk full"}) << language;
    };
    alertOver(*frame, "cn");
    auto* dialog = new test::WindowDirector(app.get(), {300, 120, 560, 300}, 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(desktop->GetFrontWindow(), dialog->GetWindow());
    alertOver(dialog->GetWindow()->canvasWidget(), "ru");
    setLogLineHook({});
    AppLanguage::shared().setLanguage("en-us");
}

} // namespace
} // namespace pelrano
