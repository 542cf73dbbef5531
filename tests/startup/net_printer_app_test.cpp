#include "startup/net_printer_app.h"

#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "framework/loop/framework_hooks.h"
#include "framework/loop/idle_sleep.h"
#include "framework/windows/c_switchboard.h"
#include "framework/windows/menu_link.h"
#include "startup/log_file.h"
#include "startup/main_document.h"
#include "startup/main_frame_window.h"
#include "startup/pending_open.h"
#include "startup/pending_open_chore.h"
#include "startup/service_mode.h"
#include "startup/startup_settings.h"
#include "startup/startup_values.h"
#include "startup/support/recording_document.h"
#include "startup/tray_icon.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

class FakeSettings : public StartupSettings {
public:
    bool trayIconAtStartUp() const override { return tray; }
    std::int32_t printingPaused() const override { return paused; }
    void save() override
    {
        ++saves;
        if (failSave)
            throwAppException(AppException(kErrFileSave, "settings not saved"));
    }
    bool tray = false;
    std::int32_t paused = 0;
    bool failSave = false;
    int saves = 0;
};

using test::RecordingDocument;

class RecordingMenuBar : public CMenuLink {
public:
    explicit RecordingMenuBar(std::set<std::int32_t>& enabled) : m_enabled(enabled) {}
    void RefreshMenus() override {}
    void EnableCommand(std::int32_t command) override { m_enabled.insert(command); }
    void SetCommandText(std::int32_t, std::string_view) override {}

private:
    std::set<std::int32_t>& m_enabled;
};

// The application with a menu bar that records what it enables and an open hook that records
// the files it is given.
class TestApp : public NetPrinterApp {
public:
    using NetPrinterApp::NetPrinterApp;
    std::unique_ptr<CMenuLink> CreateMenuBarManager() override
    {
        return std::make_unique<RecordingMenuBar>(enabled);
    }
    void OpenDocument(std::string_view fileName, std::uint32_t fileType) override
    {
        opened.emplace_back(fileName);
        openedTypes.push_back(fileType);
    }
    std::set<std::int32_t> enabled;
    std::vector<std::string> opened;
    std::vector<std::uint32_t> openedTypes;
};

class NetPrinterAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startupValues().serviceMode = false;
        setServiceMode(false);
    }
    void TearDown() override
    {
        if (app) {
            app->DisposeResources();
            app.reset();
        }
        startupValues().serviceMode = false;
        setServiceMode(false);
    }

    void make()
    {
        app = std::make_unique<TestApp>(frame, settings,
                                        [this] { return std::make_unique<RecordingDocument>(calls); });
        app->SetAlertHook([this](std::string_view text) { alerts.emplace_back(text); });
        app->INetPrinterApp();
    }

    MainFrameWindow frame;
    FakeSettings settings;
    std::vector<std::string> calls;
    std::vector<std::string> alerts;
    std::unique_ptr<TestApp> app;
};

TEST_F(NetPrinterAppTest, InitialisationBuildsTheDocumentAndShowsTheTitledWindow)
{
    make();
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Pelrano"));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "BuildWindow");
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.minimumSize(), QSize(640, 480));
    EXPECT_EQ(frame.maximumSize(), QSize(640, 480));
    EXPECT_FALSE(app->trayIcon().isShown()) << "the settings' default: no tray icon";
}

TEST_F(NetPrinterAppTest, TrayFlagAndPausedPrintingAreLoggedAfterTheMainWindow)
{
    test::TempFolder folder;
    LogFileSetup setup;
    setup.dataFolder = setup.fallbackFolder = folder.dir();
    programLog().open(setup);
    sendLogLinesTo(programLog());
    settings.tray = true;
    settings.paused = 1;
    make();
    setLogLineHook({});
    programLog().close();
    std::string text = test::readWholeFile(programLog().path());
    std::size_t building = text.find(" Building main window\r\n");
    std::size_t tray = text.find(" AppWindowMinimisesToTray\r\n");
    std::size_t paused = text.find(" Printing paused\r\n");
    ASSERT_NE(building, std::string::npos) << text;
    EXPECT_LT(building, tray);
    EXPECT_LT(tray, paused);
    EXPECT_NE(paused, std::string::npos);
    // Without a notification area (offscreen) the icon cannot be shown: the window stays reachable.
    EXPECT_EQ(app->trayIcon().isShown(), QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_TRUE(frame.isVisible());
}

TEST_F(NetPrinterAppTest, ServiceModeNeverShowsTheWindow)
{
    startupValues().serviceMode = true;
    setServiceMode(true);
    settings.tray = true;
    make();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_FALSE(app->trayIcon().isShown());
}

TEST_F(NetPrinterAppTest, QuitSavesTheSettingsFirst)
{
    make();
    EXPECT_TRUE(app->Quit());
    EXPECT_EQ(settings.saves, 1);
    EXPECT_FALSE(app->IsRunning());
}

TEST_F(NetPrinterAppTest, FailedSaveStopsTheQuit)
{
    make();
    settings.failSave = true;
    EXPECT_THROW(app->ExecuteCommand(1), AppException);
    EXPECT_TRUE(app->IsRunning());
}

TEST_F(NetPrinterAppTest, ServiceStopEndsTheLoopWithoutSaving)
{
    make();
    serviceControlHandler(*app, 2); // pause: nothing
    EXPECT_TRUE(app->IsRunning());
    serviceControlHandler(*app, kServiceControlStop);
    EXPECT_FALSE(app->IsRunning());
    EXPECT_EQ(settings.saves, 0);
}

TEST_F(NetPrinterAppTest, AboutShowsThreeLines)
{
    make();
    app->ExecuteCommand(NetPrinterApp::kAboutCommand);
    ASSERT_EQ(alerts.size(), 1u);
    std::string text = alerts[0];
    EXPECT_EQ(text.rfind("Pelrano Server\r\n", 0), 0u);
    std::size_t breaks = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
        ++breaks;
    EXPECT_EQ(breaks, 2u);
    // No maker page is built in: the program sets the one on the administrator's web host.
    EXPECT_STREQ(NetPrinterApp::helpAddress(), "");
    EXPECT_EQ(NetPrinterApp::helpPagePath().rfind("/assistant/index.html?version=", 0), 0u);
    EXPECT_NE(NetPrinterApp::helpPagePath().find("&app=pel"), std::string::npos);
    NetPrinterApp::setHelpAddress("https://www.example.test/help");
    EXPECT_STREQ(NetPrinterApp::helpAddress(), "https://www.example.test/help");
    NetPrinterApp::setHelpAddress("");
}

TEST_F(NetPrinterAppTest, MenuRefreshEnablesTheApplicationsCommands)
{
    make();
    app->RefreshMenus();
    for (std::int32_t command : {256, 1000, 1001, 1002})
        EXPECT_EQ(app->enabled.count(command), 1u) << command;
}

TEST_F(NetPrinterAppTest, TrayCommandsReachTheDocumentAndTheApplication)
{
    make();
    calls.clear();
    for (std::int32_t command : {TrayIcon::kShowWindowCommand, TrayIcon::kSendToDeviceCommand,
                                 TrayIcon::kSettingsCommand, TrayIcon::kCheckForUpdatesCommand})
        app->trayCommand(command);
    EXPECT_EQ(calls, (std::vector<std::string>{"showStatusView", "showTransferView", "ExecuteCommand 1001",
                                               "showStatusView", "ExecuteCommand 1008"}));
    app->trayCommand(TrayIcon::kQuitCommand);
    EXPECT_EQ(settings.saves, 1);
    EXPECT_FALSE(app->IsRunning());
}

TEST_F(NetPrinterAppTest, ResumeRefreshesTheClipPreview)
{
    make();
    calls.clear();
    app->Resume();
    EXPECT_EQ(calls, std::vector<std::string>{"refreshClipPreview"});
}

TEST_F(NetPrinterAppTest, PendingOpenIsHandedOverAtTheNextIdlePass)
{
    make();
    PendingOpen record;
    PendingOpenChore chore(*app, frame, record);
    app->AddIdleChore(&chore);
    parseCommandLine("\"/tmp/a b/Report.PDF\"", record);
    frame.showMinimized();
    EventRecord event{};
    app->Idle(event);
    app->RemoveIdleChore(&chore);
    EXPECT_FALSE(record.pending);
    EXPECT_EQ(app->opened, std::vector<std::string>{"/tmp/a b/Report.PDF"});
    EXPECT_EQ(app->openedTypes, std::vector<std::uint32_t>{0x2E706466u});
    EXPECT_FALSE(frame.isMinimized());
    app->Idle(event);
    EXPECT_EQ(app->opened.size(), 1u) << "once";
}

// The core library's alerts reach the application's alert on its main thread and the log from
// any other thread.
TEST_F(NetPrinterAppTest, CoreAlertsReachTheApplicationOnlyOnItsThread)
{
    test::TempFolder folder;
    LogFileSetup setup;
    setup.dataFolder = setup.fallbackFolder = folder.dir();
    programLog().open(setup);
    sendLogLinesTo(programLog());
    make();
    showCoreAlert(UString("Disk full"));
    std::thread([] { showCoreAlert(UString("From a worker")); }).join();
    const std::string log = programLog().path();
    setLogLineHook({});
    programLog().close();
    EXPECT_EQ(alerts, std::vector<std::string>{"Disk full"});
    EXPECT_NE(test::readWholeFile(log).find("From a worker\r\n"), std::string::npos);
}

} // namespace
} // namespace pelrano
