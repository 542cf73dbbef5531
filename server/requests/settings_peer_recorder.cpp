#include "server/requests/settings_peer_recorder.h"

#include <algorithm>
#include <vector>

#include "settings/preferences.h"

namespace pelrano {

SettingsPeerRecorder::SettingsPeerRecorder(Preferences& settings, std::function<void()> updateCheck)
    : m_settings(settings), m_updateCheck(std::move(updateCheck)), m_codes{settings.clientAppCodes, {}},
      m_platforms{settings.clientPlatforms, {}}
{
    bound(m_codes);
    bound(m_platforms);
}

std::u16string SettingsPeerRecorder::boundedText(const UString& text) const
{
    std::u16string bounded = text.text();
    const auto limit = static_cast<std::size_t>(std::max(1, m_settings.serverLimits.seenAppCharacters));
    if (bounded.size() > limit) {
        std::size_t cut = limit;
        // Never keep half of a surrogate pair.
        if (bounded[cut - 1] >= 0xD800 && bounded[cut - 1] <= 0xDBFF)
            --cut;
        bounded.resize(cut);
    }
    return bounded;
}

// Cuts every text, drops repeats and keeps the newest texts within the count; the set is made
// anew from what stays.
void SettingsPeerRecorder::bound(SeenTexts& seen)
{
    std::vector<std::u16string> kept;
    seen.texts.clear();
    for (std::int32_t i = 0; i < seen.list.count(); ++i) {
        std::u16string text = boundedText(*seen.list.get(i));
        if (!text.empty() && seen.texts.insert(text).second)
            kept.push_back(std::move(text));
    }
    const auto limit = static_cast<std::size_t>(std::max(1, m_settings.serverLimits.seenAppEntries));
    if (kept.size() > limit)
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(limit));
    seen.list.deleteAll();
    seen.texts.clear();
    for (std::u16string& text : kept) {
        UString item;
        item.assignWide(text.data(), static_cast<std::int64_t>(text.size()));
        seen.list.add(item);
        seen.texts.insert(std::move(text));
    }
}

void SettingsPeerRecorder::record(SeenTexts& seen, const UString& text)
{
    // The settings may have reloaded the list since: the set follows it again.
    if (seen.texts.size() != static_cast<std::size_t>(seen.list.count()))
        bound(seen);
    std::u16string bounded = boundedText(text);
    if (bounded.empty() || seen.texts.count(bounded) != 0)
        return;
    const auto limit = static_cast<std::size_t>(std::max(1, m_settings.serverLimits.seenAppEntries));
    while (seen.list.count() > 0 && static_cast<std::size_t>(seen.list.count()) >= limit) {
        seen.texts.erase(seen.list.get(0)->text());
        seen.list.deleteAt(0);
    }
    UString item;
    item.assignWide(bounded.data(), static_cast<std::int64_t>(bounded.size()));
    seen.list.add(item);
    seen.texts.insert(std::move(bounded));
}

void SettingsPeerRecorder::appCodeSeen(const UString& code)
{
    record(m_codes, code);
}

void SettingsPeerRecorder::platformSeen(const UString& platform)
{
    record(m_platforms, platform);
}

void SettingsPeerRecorder::updateCheckWanted()
{
    if (m_updateCheck)
        m_updateCheck();
}

} // namespace pelrano
