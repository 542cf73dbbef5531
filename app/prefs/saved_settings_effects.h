#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/system/run_command.h"

namespace pelrano {

class ServiceControl;

// What saving the settings dialog carries out at once beyond the settings object. Each hook may
// be left empty: it then does nothing (a query answers false).
struct SettingsEffectHooks {
    // The tray icon: added (one already there stays), removed; the main window restored, shown
    // and brought to the front.
    std::function<void()> addTrayIcon;
    std::function<void()> removeTrayIcon;
    std::function<void()> restoreMainWindow;
    // The program's system service: whether it is installed (failures logged), installed and
    // removed (with the system's permission), started.
    std::function<bool()> hasService;
    std::function<bool()> installService;
    std::function<bool()> removeService;
    std::function<void()> startService;
    // The program's own listener: stopped (true when one ran), started, refreshed on the
    // configured port.
    std::function<bool()> stopServer;
    std::function<void()> startServer;
    std::function<void()> refreshServer;
    std::function<void()> repaintMainWindow;
    // Writes or removes the log-on start entry after the settings' flag.
    std::function<void()> updateStartupShortcut;
    // Stops the relays; they start again with the new settings on their next idle pass.
    std::function<void()> stopRelays;
    // The main window follows the settings and logs them.
    std::function<void()> applySettings;
    // The main window's tabs and buttons and the tray menu take the texts of the language now
    // chosen.
    std::function<void()> retranslate;
    // Runs `then` once after `delay` from the event loop (a timer, never a sleep). Empty: at once.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> then)> after;
};

// What a save changed that the effects depend on.
struct SavedSettingsChange {
    bool trayBefore = false;
    bool trayNow = false;
    std::uint16_t portBefore = 0;
    std::uint16_t portNow = 0;
    // The run-as-service box as saved.
    bool runAsService = false;
    // The relay settings changed.
    bool relaysChanged = false;
    // The interface language changed.
    bool languageChanged = false;
};

// The pause between stopping one server and starting the other, so that the port is free.
inline constexpr std::chrono::milliseconds kServiceSwitchPause{1000};

// Carries out a save's effects, in this order:
// 0. when the language changed, the main window and the tray menu retitled (retranslate);
// 1. the tray: added when now on; removed, and the main window restored, when it was on and is off;
// 2. the service, by whether it is installed and whether the box is ticked:
//    installed and not ticked: removed, the window repainted, and after kServiceSwitchPause the
//    own listener started (the relays count as changed); when it was not removed (refused), the
//    service goes on serving and nothing more happens here;
//    not installed and ticked: the own listener stopped (when one ran, the window repainted and
//    kServiceSwitchPause waited), the templates copied, the service installed and, when that
//    succeeded, started; when it failed, a listener that was stopped starts again, so that the
//    program keeps serving (the relays count as changed either way);
//    otherwise nothing;
// 3. the log-on start entry rebuilt; 4. the own listener refreshed when the port changed; 5. the
// relays stopped when they changed; 6. the main window follows the settings.
// The steps after a pause run when it is over, from the event loop. Main thread.
void applySavedSettings(const SavedSettingsChange& change, const SettingsEffectHooks& hooks);

// Runs a program to its end for the service switch; the program's runner in the program, a fake
// in tests.
using ServiceCommandRunner = std::function<CommandResult(const std::vector<std::string>& argv)>;

// pkexec's exit status when the user dismissed the authentication dialog, and when the user may
// not run the program as root.
inline constexpr int kPkexecDismissed = 126;
inline constexpr int kPkexecNotAuthorised = 127;

// Installs (true) or removes (false) the program's service from the desktop: the argument
// vector {"pkexec", programPath, "--install-service" or "--remove-service"} (the system's
// policy asks for the administrator's permission; no shell, nothing else passed). True when it
// ended with status 0. A refusal (126, 127) is reported as access denied (EACCES), a program
// that could not be started with its errno, a time-out as ETIMEDOUT, and any other failure as
// EIO; the first line of the output (pkexec's or the program's own message) is the detail. The
// report is the service control's (log and alert).
bool changeServiceWithPermission(ServiceControl& control, const std::string& programPath, bool install,
                                 const ServiceCommandRunner& run);

// The program's runner: the command runs while the event loop keeps serving, for at most
// kServiceCommandTimeout (the time given to the authentication dialog included).
inline constexpr std::chrono::minutes kServiceCommandTimeout{5};
[[nodiscard]] CommandResult runServiceCommandServing(const std::vector<std::string>& argv);

} // namespace pelrano
