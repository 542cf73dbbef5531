#pragma once

#include <functional>

#include "server/peer_records.h"

namespace pelrano {

class Preferences;

// Records what the peer check learns about the apps in the settings: each app code and each
// platform once, in the order first seen (Preferences::clientAppCodes, clientPlatforms). The
// lists reach the settings file with its next save. An unknown app's wish for an update check
// goes to `updateCheck` (empty: none). The running program installs one for its life
// (setPeerRecorder); main thread.
class SettingsPeerRecorder : public PeerRecorder {
public:
    explicit SettingsPeerRecorder(Preferences& settings, std::function<void()> updateCheck = {});

    void appCodeSeen(const UString& code) override;
    void platformSeen(const UString& platform) override;
    void updateCheckWanted() override;

private:
    Preferences& m_settings;
    std::function<void()> m_updateCheck;
};

} // namespace pelrano
