#include "app/startup_preferences.h"

#include "core/text/app_hooks.h"
#include "settings/preferences.h"

namespace pelrano {

bool StartupPreferences::trayIconAtStartUp() const
{
    const Preferences* settings = Preferences::shared();
    return settings != nullptr && settings->testFlag(PreferencesFlag::runHidden) != 0;
}

std::int32_t StartupPreferences::printingPaused() const
{
    const Preferences* settings = Preferences::shared();
    return settings != nullptr ? settings->printingPaused : 0;
}

void StartupPreferences::save()
{
    Preferences* settings = Preferences::shared();
    if (settings != nullptr && !settings->save())
        logCoreLine("Couldn't save preferences file");
}

} // namespace pelrano
