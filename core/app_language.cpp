#include "core/app_language.h"

#include <cstring>

namespace pelrano {

namespace {

struct Entry {
    const char* key;
    const char* text;
};

constexpr Entry kEnglish[] = {
    {"ERR_UNEXPECTED", "An unexpected error occurred"},
    {"ERR_LIST_INDEX_OUT_OF_BOUNDS", "A list index is out of bounds"},
    {"ERR_MEMORY", "Not enough memory"},
    {"TRUE", "True"},
    {"FALSE", "False"},
    {"YES", "Yes"},
    {"NO", "No"},
    {"ON", "On"},
    {"OFF", "Off"},
};

} // namespace

UString AppLanguage::lookup(const char* key)
{
    if (key != nullptr) {
        for (const Entry& entry : kEnglish) {
            if (std::strcmp(entry.key, key) == 0)
                return UString(entry.text);
        }
    }
    return UString("*ERROR NO KEY*");
}

} // namespace pelrano
