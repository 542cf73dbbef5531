#include "startup/menu_text.h"

#include <cstring>
#include <string>

#include "core/app_language.h"
#include "core/version.h"

namespace pelrano {

UString translateMenuText(const char* text)
{
    if (text == nullptr || text[0] != '@' || text[1] == '\0')
        return UString(text);
    std::string key(text + 1);
    std::string ending;
    for (const char* suffix : {"...", ":"}) {
        std::size_t length = std::strlen(suffix);
        if (key.size() > length && key.compare(key.size() - length, length, suffix) == 0) {
            ending = suffix;
            key.resize(key.size() - length);
            break;
        }
    }
    std::string shown = AppLanguage::lookup(key.c_str()).toMultiByte(kCodePageUTF8);
    for (std::size_t at; (at = shown.find("^0")) != std::string::npos;)
        shown.replace(at, 2, kProgramName);
    UString result;
    result.assignBytes(shown.data(), static_cast<std::int64_t>(shown.size()), kCodePageUTF8);
    result += ending.c_str();
    return result;
}

} // namespace pelrano
