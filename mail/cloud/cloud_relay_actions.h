#pragma once

#include <cstdint>
#include <functional>

#include "core/text/ustring.h"

namespace pelrano {

class Preferences;

// What the cloud relay service's replies can change in the program: the relays' switches, the
// relay check period, the update check and the user's alerts. One object for the whole run, made
// at the top and handed to every cloud protocol; it also remembers when the service's last
// warning was shown. Main thread.
class CloudRelayActions {
public:
    virtual ~CloudRelayActions() = default;

    // Both relays off (mail and cloud), the settings written at once, the relay manager stopped;
    // every time, even when both were off. Stopping the manager may delete the protocol that asks.
    virtual void disableRelays() = 0;
    virtual void showAlert(const UString& text) = 0;
    // The absolute time of the latest update check that anyone asked for in this run; 0 for none.
    virtual double lastUpdateCheckRequestTime() = 0;
    virtual void requestUpdateCheck() = 0;
    // The relay check period in minutes (kept in memory; the next save of the settings stores it).
    virtual void setCheckMinutes(std::int16_t minutes) = 0;
    virtual std::int32_t checkMinutes() = 0;
    // Absolute time in seconds (nowAbsoluteTime).
    virtual double now() = 0;

    double lastServerWarningTime = 0;
};

// The service's "Pragma" commands: items at "|", each a name, ":" and a value (the value may hold
// ":"; an item without ":" is its own value). Names are compared exactly, blanks are not trimmed,
// unknown names and empty items are skipped; items act from left to right:
//
//     disableAccount     relays off (disableRelays); nothing after it is read
//     forceUpgrade       the upgrade alert each time; an update check unless one was asked for
//                        in the last hour
//     changeCheckPeriod  minutes 1..86399 (leading digits) become the check period, held at
//                        32,767 (the setting's 16 bits); anything else is ignored
//     warning            the value as an alert, unless empty or a warning was shown in the last
//                        minute (dropped, not queued)
//
// True when disableAccount was carried out: the caller must then treat its protocol as gone.
bool applyCloudActionItems(const UString& items, CloudRelayActions& actions);

// The program's actions over the settings object: the switches and the period are the settings',
// disableRelays saves them and then calls `stopRelayManager`; alerts, the update check and its
// time go to the given functions.
class SettingsCloudRelayActions : public CloudRelayActions {
public:
    struct Hooks {
        std::function<void()> stopRelayManager;
        std::function<void(const UString&)> showAlert;
        std::function<double()> lastUpdateCheckRequestTime;
        std::function<void()> requestUpdateCheck;
    };

    SettingsCloudRelayActions(Preferences& settings, Hooks hooks);

    void disableRelays() override;
    void showAlert(const UString& text) override;
    double lastUpdateCheckRequestTime() override;
    void requestUpdateCheck() override;
    void setCheckMinutes(std::int16_t minutes) override;
    std::int32_t checkMinutes() override;
    double now() override;

private:
    Preferences& m_settings;
    Hooks m_hooks;
};

} // namespace pelrano
