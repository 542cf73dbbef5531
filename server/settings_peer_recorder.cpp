#include "server/settings_peer_recorder.h"

#include "settings/preferences.h"

namespace pelrano {

SettingsPeerRecorder::SettingsPeerRecorder(Preferences& settings, std::function<void()> updateCheck)
    : m_settings(settings), m_updateCheck(std::move(updateCheck))
{
}

void SettingsPeerRecorder::appCodeSeen(const UString& code)
{
    if (!code.isEmpty() && !m_settings.clientAppCodes.contains(code))
        m_settings.clientAppCodes.add(code);
}

void SettingsPeerRecorder::platformSeen(const UString& platform)
{
    if (!platform.isEmpty() && !m_settings.clientPlatforms.contains(platform))
        m_settings.clientPlatforms.add(platform);
}

void SettingsPeerRecorder::updateCheckWanted()
{
    if (m_updateCheck)
        m_updateCheck();
}

} // namespace pelrano
