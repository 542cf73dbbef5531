#include "app/update_offer.h"

#include "core/text/app_language.h"
#include "settings/preferences.h"

namespace pelrano {

bool offerAutomaticChecks(bool newInstall, bool versionChanged, std::uint32_t& flags,
                          const std::function<bool(const UString&)>& confirm)
{
    if (newInstall || !versionChanged || (flags & PreferencesFlag::autoUpdate) != 0 || !confirm)
        return false;
    if (confirm(AppLanguage::lookup("TURN_ON_AUTOCHECK")))
        flags |= PreferencesFlag::autoUpdate;
    return true;
}

} // namespace pelrano
