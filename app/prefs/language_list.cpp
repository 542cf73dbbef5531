#include "app/prefs/language_list.h"

#include <QComboBox>

#include "core/text/app_language.h"
#include "core/text/ustring.h"
#include "framework/controls/c_popup_menu.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/windows/c_bartender.h"
#include "settings/preferences.h"

namespace pelrano {

int languageItemOf(std::string_view code)
{
    for (std::size_t i = 0; i < kLanguageChoices.size(); ++i) {
        if (code == kLanguageChoices[i].code)
            return static_cast<int>(i) + 1;
    }
    return 1;
}

const char* languageCodeOf(int item)
{
    if (item < 1 || item > static_cast<int>(kLanguageChoices.size()))
        return nullptr;
    return kLanguageChoices[static_cast<std::size_t>(item - 1)].code;
}

void fillLanguagePopup(CBroadcastPop& popup, const UString& language)
{
    if (CBartender* bartender = CBartender::instance()) {
        const std::int16_t menuId = popup.GetMenuId();
        bartender->RemoveMenuItems(menuId, 0, 0);
        for (std::size_t i = 0; i < kLanguageChoices.size(); ++i)
            bartender->InsertItem(-1, kLanguageChoices[i].name, menuId, static_cast<std::int32_t>(i));
    }
    if (CPopupMenu* menu = popup.GetPopupMenu())
        menu->SelectItem(languageItemOf(language.toMultiByte(kCodePageUTF8)), 0, true);
}

void saveLanguage(const CBroadcastPop& popup, Preferences& settings)
{
    if (CPopupMenu* menu = popup.GetPopupMenu()) {
        if (const char* code = languageCodeOf(menu->GetCurrentItem()))
            settings.language = code;
    }
    AppLanguage::shared().setLanguage(settings.languageCode().c_str());
}

} // namespace pelrano
