/*
 * Supplies the set of callbacks through which saved settings reach the running program. The
 * callbacks hold no program objects; they look up the application, the main document or the
 * service control at the moment of the call, so they can be created before those exist. Where the
 * application, document or server control is absent, the callback that needs it does nothing. The
 * one object held on to is the settings, by reference.
 */
#include "app/prefs/program_settings_effects.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/server_control.h"
#include "app/server_doc.h"
#include "framework/windows/c_window.h"
#include "settings/preferences.h"
#include "startup/main_frame_window.h"
#include "startup/net_printer_app.h"
#include "startup/service_control.h"
#include "startup/startup_values.h"
#include "startup/tray_icon.h"

namespace pelrano {

namespace {

// Null when there is no application object or it is of another class, which is why callers test
// the result.
NetPrinterApp* programApplication()
{
    return dynamic_cast<NetPrinterApp*>(CApplication::instance());
}

// Null without a main document; with one, whatever the document returns, so callers test for null
// as well.
ServerControl* programServerControl()
{
    ServerDoc* document = mainDocument();
    return document != nullptr ? document->serverControl() : nullptr;
}

} // namespace

// The settings must outlive the returned hooks, since updateStartupShortcut keeps a reference to
// them.
SettingsEffectHooks programSettingsEffects(Preferences& settings)
{
    // Changing the service from the desktop reports its failures to the user.
    serviceControl().setAlert([](const UString& message) { showCoreAlert(message); });

    SettingsEffectHooks hooks;
    hooks.addTrayIcon = [] {
        if (NetPrinterApp* application = programApplication())
            application->trayIcon().addTrayIcon();
    };
    hooks.removeTrayIcon = [] {
        if (NetPrinterApp* application = programApplication())
            application->trayIcon().removeTrayIcon();
    };
    hooks.restoreMainWindow = [] {
        if (NetPrinterApp* application = programApplication())
            application->frame().bringForward();
    };
    hooks.hasService = [] { return serviceControl().HasService(true); };
    // Installing and removing share one call; the third argument chooses, true to install and
    // false to remove.
    hooks.installService = [] {
        return changeServiceWithPermission(serviceControl(), startupValues().programPath, true,
                                           runServiceCommandServing);
    };
    hooks.removeService = [] {
        return changeServiceWithPermission(serviceControl(), startupValues().programPath, false,
                                           runServiceCommandServing);
    };
    hooks.startService = [] { serviceControl().StartService(); };
    // False when there is no server control, so the caller does not take a server as stopped that
    // was never there.
    hooks.stopServer = [] {
        ServerControl* control = programServerControl();
        return control != nullptr && control->stopServer();
    };
    hooks.startServer = [] {
        if (ServerControl* control = programServerControl())
            control->startServer();
    };
    hooks.refreshServer = [] {
        if (ServerControl* control = programServerControl())
            control->refreshServer();
    };
    // A document can exist without a window, so both are tested before painting.
    hooks.repaintMainWindow = [] {
        if (ServerDoc* document = mainDocument(); document != nullptr && document->GetWindow() != nullptr)
            document->GetWindow()->Paint();
    };
    hooks.updateStartupShortcut = [&settings] {
        // The user who ticked the log-on start learns why it will not happen; a failed removal
        // is logged only.
        const SystemResult entry = settings.updateStartupShortcut();
        if (!entry.ok() && settings.testFlag(PreferencesFlag::autoStart) != 0 &&
            settings.startupEntryFailureIsNews())
            showCoreAlert(startupEntryFailureText(entry));
    };
    hooks.applySettings = [] {
        if (ServerDoc* document = mainDocument())
            document->applySettings();
    };
    hooks.retranslate = [] {
        if (ServerDoc* document = mainDocument())
            document->retranslate();
        if (NetPrinterApp* application = programApplication())
            application->trayIcon().retranslate();
    };
    // The application object is the timer's context: Qt runs the callback in that object's thread
    // and drops it if the object is destroyed first.
    hooks.after = [](std::chrono::milliseconds delay, std::function<void()> then) {
        QTimer::singleShot(delay, QCoreApplication::instance(), std::move(then));
    };
    return hooks;
}

} // namespace pelrano
