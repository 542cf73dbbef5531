#pragma once

#include <functional>
#include <string>
#include <unordered_set>

#include "server/wire/peer_records.h"

namespace pelrano {

class Preferences;
class StringList;

// Records what the peer check learns about the apps in the settings: each app code and each
// platform once, in the order first seen (Preferences::clientAppCodes, clientPlatforms). The
// lists reach the settings file with its next save. Both are bounded by the settings' server
// limits: a text is cut to ServerLimits::seenAppCharacters characters and a list keeps the
// newest ServerLimits::seenAppEntries texts (the oldest go first), so no number of peers makes
// them grow further; lists loaded from an older settings file are brought within the bounds
// when the recorder is made. A text is looked up in a set, not by scanning the list. An
// unknown app's wish for an update check goes to `updateCheck` (empty: none). The running
// program installs one for its life (setPeerRecorder); main thread.
class SettingsPeerRecorder : public PeerRecorder {
public:
    explicit SettingsPeerRecorder(Preferences& settings, std::function<void()> updateCheck = {});

    void appCodeSeen(const UString& code) override;
    void platformSeen(const UString& platform) override;
    void updateCheckWanted() override;

private:
    // One list of the settings with the set of its texts.
    struct SeenTexts {
        StringList& list;
        std::unordered_set<std::u16string> texts;
    };

    void bound(SeenTexts& seen);
    void record(SeenTexts& seen, const UString& text);
    std::u16string boundedText(const UString& text) const;

    Preferences& m_settings;
    std::function<void()> m_updateCheck;
    SeenTexts m_codes;
    SeenTexts m_platforms;
};

} // namespace pelrano
