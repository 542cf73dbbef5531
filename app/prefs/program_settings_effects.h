#pragma once

#include "app/prefs/saved_settings_effects.h"

namespace pelrano {

class Preferences;

// The effects of a saved settings dialog on the running program: the application's tray icon
// and main frame window, the program's service (changed through pkexec, started through
// systemctl; failures are logged and shown as alerts), the main document's server control and
// main window, the settings' log-on start entry, and a Qt timer for the pauses. The relays are
// not part of the program yet: stopping them does nothing. Desktop mode, main thread.
SettingsEffectHooks programSettingsEffects(Preferences& settings);

} // namespace pelrano
