#include "mail/cloud/cloud_relay_actions.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/text/app_language.h"
#include "core/time/date_time.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

constexpr double kUpdateCheckSpacingSeconds = 3600;
constexpr double kWarningSpacingSeconds = 60;
constexpr std::int32_t kLongestCheckPeriod = 86399;
constexpr std::int32_t kStoredCheckPeriodBound = 32767;

void askForUpgrade(CloudRelayActions& actions)
{
    UString message = AppLanguage::lookup("ASK_UPDATE_APPLICATION");
    message += "\r\n";
    message += AppLanguage::lookup("NETWORK_TYPE_PELRANO_CLOUD");
    actions.showAlert(message);
    if (actions.now() - actions.lastUpdateCheckRequestTime() > kUpdateCheckSpacingSeconds)
        actions.requestUpdateCheck();
}

void changeCheckPeriod(CloudRelayActions& actions, const UString& value)
{
    const std::int32_t minutes = value.toLong();
    if (minutes <= 0 || minutes > kLongestCheckPeriod)
        return;
    actions.setCheckMinutes(static_cast<std::int16_t>(std::min(minutes, kStoredCheckPeriodBound)));
}

void showServerWarning(CloudRelayActions& actions, const UString& text)
{
    if (text.isEmpty())
        return;
    const double now = actions.now();
    if (now - actions.lastServerWarningTime <= kWarningSpacingSeconds)
        return;
    actions.lastServerWarningTime = now;
    actions.showAlert(text);
}

} // namespace

bool applyCloudActionItems(const UString& items, CloudRelayActions& actions)
{
    const std::u16string all = items.text();
    std::size_t start = 0;
    for (bool last = false; !last;) {
        std::size_t end = all.find(u'|', start);
        last = end == std::u16string::npos;
        if (last)
            end = all.size();
        const std::u16string_view item = std::u16string_view(all).substr(start, end - start);
        start = end + 1;
        const std::size_t colon = item.find(u':');
        const std::u16string_view name = item.substr(0, colon);
        if (name.empty())
            continue;
        // An item without ":" is its own value: removing the name and one more character from
        // it removes nothing.
        const std::u16string value(colon == std::u16string_view::npos ? item : item.substr(colon + 1));
        if (name == u"disableAccount") {
            actions.disableRelays();
            return true;
        }
        if (name == u"forceUpgrade")
            askForUpgrade(actions);
        else if (name == u"changeCheckPeriod")
            changeCheckPeriod(actions, UString(value.c_str()));
        else if (name == u"warning")
            showServerWarning(actions, UString(value.c_str()));
    }
    return false;
}

SettingsCloudRelayActions::SettingsCloudRelayActions(Preferences& settings, Hooks hooks)
    : m_settings(settings), m_hooks(std::move(hooks))
{
}

void SettingsCloudRelayActions::disableRelays()
{
    m_settings.setFlag(PreferencesFlag::proxyEmail, 0);
    m_settings.setFlag(PreferencesFlag::proxyCloud, 0);
    // A failed save is logged by the settings; the relays stop all the same.
    static_cast<void>(m_settings.save());
    if (m_hooks.stopRelayManager)
        m_hooks.stopRelayManager();
}

void SettingsCloudRelayActions::showAlert(const UString& text)
{
    if (m_hooks.showAlert)
        m_hooks.showAlert(text);
}

double SettingsCloudRelayActions::lastUpdateCheckRequestTime()
{
    return m_hooks.lastUpdateCheckRequestTime ? m_hooks.lastUpdateCheckRequestTime() : 0;
}

void SettingsCloudRelayActions::requestUpdateCheck()
{
    if (m_hooks.requestUpdateCheck)
        m_hooks.requestUpdateCheck();
}

void SettingsCloudRelayActions::setCheckMinutes(std::int16_t minutes)
{
    m_settings.proxyCheckMins = minutes;
}

std::int32_t SettingsCloudRelayActions::checkMinutes()
{
    return m_settings.proxyCheckMins;
}

double SettingsCloudRelayActions::now()
{
    return nowAbsoluteTime();
}

} // namespace pelrano
