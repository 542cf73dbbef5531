#pragma once

#include "startup/startup_settings.h"

namespace pelrano {

// Start-up's view of the program's settings object (Preferences::shared): the tray icon at
// start-up is the settings' "run hidden" switch, the pause is theirs, and saving writes the
// settings file. Before the main document made the settings object it answers the defaults
// and saves nothing.
//
// Thread: the main thread.
class StartupPreferences : public StartupSettings {
public:
    bool trayIconAtStartUp() const override;
    std::int32_t printingPaused() const override;
    void save() override;
};

} // namespace pelrano
