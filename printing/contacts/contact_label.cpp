#include "printing/contacts/contact_label.h"

#include "core/text/app_language.h"

namespace pelrano {

void translateContactFieldLabel(UString& caption, const UString& label)
{
    UString key("PRINT_CONTACT_");
    key += label;
    key.replaceAll(" ", "_", false);
    key.toUpperCase();
    caption = AppLanguage::lookup(key.toMultiByte(65001), false, true);
    if (caption.isEmpty())
        caption = label;
    caption.titleCaseWords();
}

} // namespace pelrano
