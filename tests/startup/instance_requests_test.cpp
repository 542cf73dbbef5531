#include "startup/instance_requests.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "startup/log_file.h"
#include "startup/main_document.h"
#include "startup/main_frame_window.h"
#include "startup/pending_open.h"
#include "startup/support/recording_document.h"
#include "startup/tray_icon.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::readWholeFile;
using test::TempFolder;

using test::RecordingDocument;

QMessageBox* alreadyRunningBox(MainFrameWindow& window)
{
    return window.findChild<QMessageBox*>(QStringLiteral("alreadyRunningBox"));
}

class InstanceRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogFileSetup setup;
        setup.dataFolder = setup.fallbackFolder = m_folder.dir();
        programLog().open(setup);
        sendLogLinesTo(programLog());
    }
    std::string logText()
    {
        setLogLineHook({});
        programLog().close();
        return readWholeFile(programLog().path());
    }

    TempFolder m_folder;
    MainFrameWindow m_window;
    std::vector<std::string> m_calls;
    RecordingDocument m_document{m_calls};
    TrayIcon m_tray{m_window, {}};
    PendingOpen m_pending;
    InstanceRequests m_requests{m_window, m_document, &m_tray, m_pending};
};

TEST_F(InstanceRequestsTest, SecondInstanceFilesAreAddedInOrderAndLoggedInOneLine)
{
    m_window.showMinimized();
    m_requests.handle(launchMessage({"plain.txt", "/tmp/with blank/b.pdf"}));
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_FALSE(m_window.isMinimized());
    EXPECT_EQ(m_calls,
              (std::vector<std::string>{"addSendToFile plain.txt", "addSendToFile /tmp/with blank/b.pdf"}));
    EXPECT_EQ(alreadyRunningBox(m_window), nullptr);
    EXPECT_NE(
        logText().find(" PeerAppLaunch. Adding SendTo files:\r\nplain.txt\r\n/tmp/with blank/b.pdf\r\n"),
        std::string::npos);
}

TEST_F(InstanceRequestsTest, SecondInstanceWithoutArgumentsShowsTheBox)
{
    m_requests.handle(launchMessage({}));
    QMessageBox* box = alreadyRunningBox(m_window);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Application already running"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Pelrano"));
    EXPECT_TRUE(box->isVisible()) << "shown without waiting for the user";
    EXPECT_TRUE(m_calls.empty());
    EXPECT_NE(logText().find(" PeerAppLaunch. Application already running\r\n"), std::string::npos);
}

TEST_F(InstanceRequestsTest, OpenFileBecomesThePendingOpen)
{
    m_requests.handle({InstanceMessage::Kind::OpenFile, {"/home/u/Report.PDF"}});
    EXPECT_TRUE(m_pending.pending);
    EXPECT_EQ(m_pending.path, "/home/u/Report.PDF");
    EXPECT_EQ(m_pending.fileType, 0x2E706466u); // '.pdf'

    PendingOpen untouched;
    InstanceRequests requests(m_window, m_document, nullptr, untouched);
    m_window.showMinimized();
    requests.handle({InstanceMessage::Kind::OpenFile, {""}});
    EXPECT_FALSE(untouched.pending);
    EXPECT_FALSE(m_window.isMinimized()) << "an empty path restores the window";
}

TEST(PendingOpen, FileTypesAndQuotes)
{
    struct Case {
        const char* text;
        const char* path;
        std::uint32_t type;
    };
    const Case cases[] = {
        {"report.PDF", "report.PDF", 0x2E706466u},
        {"\"/tmp/a b/notes.txt\"", "/tmp/a b/notes.txt", 0x2E747874u},
        {"\"/tmp/unclosed.doc", "/tmp/unclosed.doc", 0x2E646F63u},
        {"notes.md", "notes.md", 0},
        {"/tmp/.abc", "/tmp/.abc", 0x2E616263u},
        {"/tmp/x.tx/abc", "/tmp/x.tx/abc", 0},
        {"-s", "-s", 0},
    };
    for (const Case& c : cases) {
        PendingOpen record;
        parseCommandLine(c.text, record);
        EXPECT_TRUE(record.pending);
        EXPECT_EQ(record.path, c.path) << c.text;
        EXPECT_EQ(record.fileType, c.type) << c.text;
    }
}

TEST(MainFrameWindow, ClosingQuitsUnlessTheTrayIconIsShown)
{
    MainFrameWindow window;
    int closes = 0;
    window.setCloseHandler([&] { ++closes; });
    window.show();
    window.close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(window.isVisible()) << "the window stays until the program ends";

    window.setHidesOnClose(true);
    window.close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window.isVisible());

    window.setMainWindowSize(640, 480);
    EXPECT_EQ(window.minimumSize(), QSize(640, 480));
    EXPECT_EQ(window.maximumSize(), QSize(640, 480));
}

TEST(TrayIcon, WithoutANotificationAreaTheWindowStaysReachable)
{
    MainFrameWindow window;
    std::vector<std::int32_t> commands;
    TrayIcon tray(window, [&](std::int32_t command) { commands.push_back(command); });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a notification area";
    EXPECT_FALSE(tray.addTrayIcon());
    EXPECT_FALSE(tray.isShown());
    EXPECT_FALSE(window.hidesOnClose());
    EXPECT_EQ(tray.menu(), nullptr);
}

TEST(TrayIcon, ItsMenuIsTheBuiltInTrayMenuTranslated)
{
    const std::unique_ptr<QMenu> menu = TrayIcon::loadTrayMenu();
    const std::pair<std::int32_t, const char*> expected[] = {
        {TrayIcon::kShowWindowCommand, "SHOW_APPNAME"},
        {TrayIcon::kSendToDeviceCommand, "SEND_TO_DEVICE"},
        {TrayIcon::kSettingsCommand, "SETTINGS"},
        {TrayIcon::kCheckForUpdatesCommand, "CHECK_FOR_UPDATES"},
        {TrayIcon::kQuitCommand, "QUIT_APPNAME"},
    };
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(static_cast<std::size_t>(actions.size()), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const QAction* action = actions[static_cast<qsizetype>(i)];
        EXPECT_EQ(action->data().toInt(), expected[i].first) << i;
        UString key = AppLanguage::lookup(expected[i].second);
        key.replaceParam(0, "Pelrano");
        std::string text = key.toMultiByte(kCodePageUTF8);
        if (i == 0)
            text += "...";
        EXPECT_EQ(action->text().toStdString(), text) << i;
        EXPECT_FALSE(action->text().startsWith(QLatin1Char('@'))) << i;
    }
}

} // namespace
} // namespace pelrano
