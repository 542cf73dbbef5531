#pragma once

#include <cstdint>

namespace pelrano {

// What start-up reads of, and asks of, the program's settings. The main document's settings
// answer from the settings file (app/); DefaultStartupSettings answers with the settings'
// defaults where no settings file is kept.
class StartupSettings {
public:
    StartupSettings() = default;
    StartupSettings(const StartupSettings&) = delete;
    StartupSettings& operator=(const StartupSettings&) = delete;
    virtual ~StartupSettings() = default;

    // Whether the tray icon is shown at start-up (the settings' flag 0x80).
    virtual bool trayIconAtStartUp() const = 0;
    // Not 0 while printing is paused.
    virtual std::int32_t printingPaused() const = 0;
    // Writes the settings file. The program's settings log a failed write and let the quit go
    // on; an exception raised here stops the quit.
    virtual void save() = 0;
};

// The defaults: no tray icon at start-up, printing not paused; nothing to save.
class DefaultStartupSettings : public StartupSettings {
public:
    bool trayIconAtStartUp() const override { return false; }
    std::int32_t printingPaused() const override { return 0; }
    void save() override {}
};

} // namespace pelrano
