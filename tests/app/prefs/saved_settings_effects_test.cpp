// What a saved settings dialog does to the program, in order: tray, service (through a recording
// pkexec and the fake systemctl, first on PATH), log-on entry, server refresh, relays, window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/prefs/saved_settings_effects.h"
#include "core/text/ustring.h"
#include "startup/service_control.h"
#include "support/log_capture.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;

class SavedSettingsEffectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(bin());
        std::filesystem::create_directories(folder.path() + "/run-systemd");
        std::filesystem::create_symlink(PELRANO_TEST_DATA_DIR "/../../startup/data/fake_systemctl",
                                        bin() + "/systemctl");
        std::filesystem::create_symlink(PELRANO_TEST_DATA_DIR "/fake_pkexec", bin() + "/pkexec");
        path = std::make_unique<test::ScopedEnv>("PATH", (bin() + ":" + std::getenv("PATH")).c_str());
        ServiceControl::Setup setup;
        setup.unitFolder = folder.path() + "/units/";
        setup.systemdRunFolder = folder.path() + "/run-systemd";
        setup.commandTimeout = 10s;
        control = std::make_unique<ServiceControl>(setup);
        control->setAlert([this](const UString& text) { alerts.push_back(utf8Of(text)); });

        hooks.addTrayIcon = record("addTrayIcon");
        hooks.removeTrayIcon = record("removeTrayIcon");
        hooks.restoreMainWindow = record("restoreMainWindow");
        hooks.hasService = [this] { return control->HasService(true); };
        hooks.installService = [this] {
            return changeServiceWithPermission(*control, kProgram, true, runForTest);
        };
        hooks.removeService = [this] {
            return changeServiceWithPermission(*control, kProgram, false, runForTest);
        };
        hooks.startService = [this] { control->StartService(); };
        hooks.stopServer = [this] {
            record("stopServer")();
            return listenerRuns;
        };
        hooks.startServer = record("startServer");
        hooks.refreshServer = record("refreshServer");
        hooks.repaintMainWindow = record("repaintMainWindow");
        hooks.updateStartupShortcut = record("updateStartupShortcut");
        hooks.stopRelays = record("stopRelays");
        hooks.applySettings = record("applySettings");
        hooks.retranslate = record("retranslate");
        hooks.after = [this](std::chrono::milliseconds delay, std::function<void()> then) {
            record("after " + std::to_string(delay.count()) + " ms")();
            pending = std::move(then);
        };
    }

    std::string bin() const { return folder.path() + "/bin"; }
    std::function<void()> record(const std::string& line)
    {
        return [this, line] { std::ofstream(calls, std::ios::app) << line << '\n'; };
    }
    static CommandResult runForTest(const std::vector<std::string>& argv)
    {
        return runCommand(argv, std::chrono::seconds(10));
    }
    // The recorded lines, the pause (when one is pending) run first.
    std::vector<std::string> steps()
    {
        if (pending) {
            auto then = std::move(pending);
            pending = nullptr;
            then();
        }
        std::vector<std::string> lines;
        std::ifstream in(calls);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static constexpr const char* kProgram = "/opt/pelrano/bin/pelrano";
    static constexpr const char* kShow = "show --property=LoadState --value pelrano.service";
    test::TempFolder folder;
    std::string calls = folder.path() + "/calls.txt";
    test::ScopedEnv log{"FAKE_SYSTEMCTL_LOG", calls.c_str()};
    std::unique_ptr<test::ScopedEnv> path;
    std::unique_ptr<ServiceControl> control;
    std::vector<std::string> alerts;
    SettingsEffectHooks hooks;
    std::function<void()> pending;
    bool listenerRuns = true;
};

TEST_F(SavedSettingsEffectsTest, ServiceOnStopsTheListenerCopiesInstallsAndStarts)
{
    test::ScopedEnv notInstalled("FAKE_SYSTEMCTL_LOADSTATE", "not-found");
    const std::string install = std::string("pkexec ") + kProgram + " --install-service";
    // With a listener running, the window is repainted and the port given a second to free;
    // without one there is nothing to wait for.
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running);
        std::filesystem::remove(calls);
        listenerRuns = running;
        SavedSettingsChange change;
        change.runAsService = true;
        change.portBefore = change.portNow = 8080;
        applySavedSettings(change, hooks);
        EXPECT_EQ(static_cast<bool>(pending), running);
        std::vector<std::string> expected = {kShow, "stopServer"};
        if (running)
            expected.insert(expected.end(), {"repaintMainWindow", "after 1000 ms"});
        expected.insert(expected.end(), {install, "start pelrano.service", "updateStartupShortcut",
                                         "stopRelays", "applySettings"});
        EXPECT_EQ(steps(), expected);
    }
    EXPECT_TRUE(alerts.empty());
}

TEST_F(SavedSettingsEffectsTest, ServiceOffRemovesItAndStartsTheListenerAfterThePause)
{
    test::ScopedEnv installed("FAKE_SYSTEMCTL_LOADSTATE", "loaded");
    SavedSettingsChange change;
    change.runAsService = false;
    change.portBefore = 8080;
    change.portNow = 8091;
    applySavedSettings(change, hooks);
    const std::vector<std::string> expected = {kShow,
                                               std::string("pkexec ") + kProgram + " --remove-service",
                                               "repaintMainWindow",
                                               "after 1000 ms",
                                               "startServer",
                                               "updateStartupShortcut",
                                               "refreshServer",
                                               "stopRelays",
                                               "applySettings"};
    EXPECT_EQ(steps(), expected);
}

TEST_F(SavedSettingsEffectsTest, ARefusedPermissionShowsAccessDeniedAndKeepsTheProgramServing)
{
    const std::string install = std::string("pkexec ") + kProgram + " --install-service";
    const std::string denied = "Access denied: Run Pelrano as administrator\r\n"
                               "InstallService. Error creating service:13 Error executing command as "
                               "another user: Not authorized";
    struct Case {
        const char* status;
        bool running;
        std::vector<std::string> expected;
    };
    // The service is not installed: the listener that was stopped for it starts again.
    const Case cases[] = {
        {"126",
         true,
         {kShow, "stopServer", "repaintMainWindow", "after 1000 ms", install, "startServer",
          "updateStartupShortcut", "stopRelays", "applySettings"}},
        {"127",
         false,
         {kShow, "stopServer", install, "updateStartupShortcut", "stopRelays", "applySettings"}},
    };
    test::ScopedEnv notInstalled("FAKE_SYSTEMCTL_LOADSTATE", "not-found");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        std::filesystem::remove(calls);
        alerts.clear();
        test::ScopedEnv refused("FAKE_PKEXEC_STATUS", c.status);
        listenerRuns = c.running;
        SavedSettingsChange change;
        change.runAsService = true;
        test::LogCapture log;
        applySavedSettings(change, hooks);
        EXPECT_EQ(steps(), c.expected);
        EXPECT_EQ(alerts, std::vector<std::string>{denied});
        EXPECT_EQ(log.count("Access denied"), 1u);
    }

    // A refused removal leaves the service serving: no pause, the own listener stays off.
    test::ScopedEnv installed("FAKE_SYSTEMCTL_LOADSTATE", "loaded");
    test::ScopedEnv refused("FAKE_PKEXEC_STATUS", "126");
    std::filesystem::remove(calls);
    applySavedSettings(SavedSettingsChange{}, hooks);
    EXPECT_EQ(steps(),
              (std::vector<std::string>{kShow, std::string("pkexec ") + kProgram + " --remove-service",
                                        "updateStartupShortcut", "applySettings"}));

    // Any other failure is the program's own (EIO), with the line it wrote.
    test::ScopedEnv failed("FAKE_PKEXEC_STATUS", "1");
    alerts.clear();
    EXPECT_FALSE(changeServiceWithPermission(*control, kProgram, false, runForTest));
    EXPECT_EQ(alerts, std::vector<std::string>{"Error deleting service:5"});
}

TEST_F(SavedSettingsEffectsTest, TrayPortAndRelaysActOnlyOnWhatChanged)
{
    test::ScopedEnv notInstalled("FAKE_SYSTEMCTL_LOADSTATE", "not-found");
    struct Case {
        SavedSettingsChange change;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Tray on (again): added, never removed; an unchanged port leaves the listener alone.
        {{true, true, 8080, 8080, false, false},
         {"addTrayIcon", kShow, "updateStartupShortcut", "applySettings"}},
        {{false, true, 8080, 8080, false, false},
         {"addTrayIcon", kShow, "updateStartupShortcut", "applySettings"}},
        // Tray off: removed and the window restored; nothing when it was off already.
        {{true, false, 8080, 8080, false, false},
         {"removeTrayIcon", "restoreMainWindow", kShow, "updateStartupShortcut", "applySettings"}},
        {{false, false, 8080, 8080, false, true},
         {kShow, "updateStartupShortcut", "stopRelays", "applySettings"}},
        // A new port refreshes the own listener.
        {{false, false, 8080, 8091, false, false},
         {kShow, "updateStartupShortcut", "refreshServer", "applySettings"}},
        // Another language retitles the window and the tray menu first.
        {{false, false, 8080, 8080, false, false, true},
         {"retranslate", kShow, "updateStartupShortcut", "applySettings"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(calls);
        applySavedSettings(c.change, hooks);
        EXPECT_EQ(steps(), c.expected);
    }
    // Installed and ticked: the service is left as it is.
    test::ScopedEnv installed("FAKE_SYSTEMCTL_LOADSTATE", "loaded");
    std::filesystem::remove(calls);
    SavedSettingsChange kept;
    kept.runAsService = true;
    applySavedSettings(kept, hooks);
    EXPECT_EQ(steps(), (std::vector<std::string>{kShow, "updateStartupShortcut", "applySettings"}));
}

} // namespace
} // namespace pelrano
