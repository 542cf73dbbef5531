#include "startup/menu_text.h"

#include <cstring>

#include "core/text/app_language.h"

namespace pelrano {

UString translateMenuText(const char* text)
{
    if (text == nullptr || text[0] != '@' || text[1] == '\0')
        return UString(text);
    UString item;
    item.assignBytes(text, static_cast<std::int64_t>(std::strlen(text)), kCodePageUTF8);
    UString translated;
    return translateMenuText(translated, item.wideChars());
}

} // namespace pelrano
