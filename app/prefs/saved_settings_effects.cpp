#include "app/prefs/saved_settings_effects.h"

#include <cerrno>
#include <memory>

#include "printing/convert/cooperative_wait.h"
#include "startup/service_control.h"

namespace pelrano {

namespace {

void runHook(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

bool askHook(const std::function<bool()>& hook)
{
    return hook ? hook() : false;
}

void afterPause(const SettingsEffectHooks& hooks, std::function<void()> then)
{
    if (hooks.after)
        hooks.after(kServiceSwitchPause, std::move(then));
    else
        then();
}

// Steps 3 to 6, after the service's step.
void finishSavedSettings(const SavedSettingsChange& change, const SettingsEffectHooks& hooks,
                         bool relaysChanged)
{
    runHook(hooks.updateStartupShortcut);
    if (change.portNow != change.portBefore)
        runHook(hooks.refreshServer);
    if (relaysChanged)
        runHook(hooks.stopRelays);
    runHook(hooks.applySettings);
}

// `listenerStopped`: the own listener was stopped for the service; when the service cannot be
// installed it starts again, so that the program keeps serving.
void installAfterPause(const SavedSettingsChange& change, const SettingsEffectHooks& hooks,
                       bool listenerStopped)
{
    if (askHook(hooks.installService))
        runHook(hooks.startService);
    else if (listenerStopped)
        runHook(hooks.startServer);
    finishSavedSettings(change, hooks, true);
}

} // namespace

void applySavedSettings(const SavedSettingsChange& change, const SettingsEffectHooks& hooks)
{
    if (change.languageChanged)
        runHook(hooks.retranslate);
    if (change.trayNow) {
        runHook(hooks.addTrayIcon);
    } else if (change.trayBefore) {
        runHook(hooks.removeTrayIcon);
        runHook(hooks.restoreMainWindow);
    }

    const bool installed = askHook(hooks.hasService);
    if (installed && !change.runAsService) {
        // Not removed (refused, failed): the service goes on serving, the own listener stays off.
        if (!askHook(hooks.removeService)) {
            finishSavedSettings(change, hooks, change.relaysChanged);
            return;
        }
        runHook(hooks.repaintMainWindow);
        afterPause(hooks, [change, hooks] {
            runHook(hooks.startServer);
            finishSavedSettings(change, hooks, true);
        });
        return;
    }
    if (!installed && change.runAsService) {
        if (askHook(hooks.stopServer)) {
            runHook(hooks.repaintMainWindow);
            afterPause(hooks, [change, hooks] { installAfterPause(change, hooks, true); });
            return;
        }
        installAfterPause(change, hooks, false);
        return;
    }
    finishSavedSettings(change, hooks, change.relaysChanged);
}

bool changeServiceWithPermission(ServiceControl& control, const std::string& programPath, bool install,
                                 const ServiceCommandRunner& run)
{
    const char* argument = install ? "--install-service" : "--remove-service";
    const char* failure = install ? "InstallService. Error creating service" : "Error deleting service";
    const CommandResult result = run({"pkexec", programPath, argument});
    if (result.spawnError == 0 && !result.timedOut && result.exitStatus == 0)
        return true;
    // The program's own failure (its message is the detail) is no errno: EIO stands for it.
    int error = result.spawnError;
    if (error == 0)
        error = result.timedOut ? ETIMEDOUT : EIO;
    if (result.spawnError == 0 &&
        (result.exitStatus == kPkexecDismissed || result.exitStatus == kPkexecNotAuthorised))
        error = EACCES;
    std::string detail = result.output.substr(0, result.output.find('\n'));
    control.reportServiceError(failure, error, detail);
    return false;
}

CommandResult runServiceCommandServing(const std::vector<std::string>& argv)
{
    SystemWait wait;
    return runCommandWhileWaiting(argv, kServiceCommandTimeout, wait);
}

} // namespace pelrano
