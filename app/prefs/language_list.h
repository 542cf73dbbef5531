#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pelrano {

class CBroadcastPop;
class Preferences;
class UString;

// One language the program's texts come in: its name written in that language (the same in
// every interface language, never a translation key) and the program's own code for it, the
// code the translation service and the settings file use ("cn", "sp" and "jp" are Chinese,
// Spanish and Japanese).
struct LanguageChoice {
    const char* name;
    const char* code;
};

// The languages of the settings dialog's language popup, in the order of its items (items
// count from 1).
inline constexpr std::array<LanguageChoice, 14> kLanguageChoices = {{
    {"English (USA)", "en-us"},
    {"English (UK)", "en-uk"},
    {"简体中文", "cn"},
    {"Dansk", "da"},
    {"Deutsch", "de"},
    {"Español", "sp"},
    {"Français", "fr"},
    {"Italiano", "it"},
    {"日本語", "jp"},
    {"Nederlands", "nl"},
    {"Norsk", "no"},
    {"Português", "pt"},
    {"русский", "ru"},
    {"Svenska", "sv"},
}};

// The popup's menu: the item list of menu 1000.
inline constexpr std::int16_t kLanguageMenuId = 1000;

// The item of a language code: the first whose code equals it exactly (case counts); item 1,
// English (USA), for any other code, the empty one included.
int languageItemOf(std::string_view code);
// The code of an item, or null outside 1..14.
const char* languageCodeOf(int item);

// Empties the popup's menu, puts in the 14 names in table order and makes the item of the
// settings' language current, broadcasting the choice. Filling it again leaves 14 items.
void fillLanguagePopup(CBroadcastPop& popup, const UString& language);
// The settings' language becomes the code of the popup's current item (unchanged when no item
// is chosen); the translation service is then switched to the settings' language, which
// changes nothing when it already serves it.
void saveLanguage(const CBroadcastPop& popup, Preferences& settings);

} // namespace pelrano
