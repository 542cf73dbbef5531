#include "app/translated_texts.h"

#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/views/c_title_pane.h"

namespace pelrano {

void TranslatedTexts::text(CTextPane& pane, const char* key, const char* colonOf)
{
    m_entries.push_back(Entry{&pane, nullptr, key, colonOf});
    apply(m_entries.back());
}

void TranslatedTexts::title(C3DButton& button, const char* key)
{
    m_entries.push_back(Entry{nullptr, &button, key, nullptr});
    apply(m_entries.back());
}

void TranslatedTexts::retranslate() const
{
    for (const Entry& entry : m_entries)
        apply(entry);
}

const char16_t* TranslatedTexts::colonEnding(const UString& text)
{
    const std::u16string& chars = text.text();
    if (chars.ends_with(u"\uFF1A"))
        return u"\uFF1A";
    if (chars.ends_with(u" :") || chars.ends_with(u"\u00A0:"))
        return u" :";
    return u":";
}

void TranslatedTexts::apply(const Entry& entry)
{
    UString text = AppLanguage::lookup(entry.key);
    if (entry.colonOf != nullptr)
        text += UString(colonEnding(AppLanguage::lookup(entry.colonOf)));
    if (entry.pane != nullptr) {
        entry.pane->SetText(text);
        entry.pane->Refresh();
    } else if (entry.button != nullptr) {
        entry.button->SetTitle(text);
    }
}

} // namespace pelrano
