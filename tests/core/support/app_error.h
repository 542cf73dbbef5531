#pragma once

#include <cstdint>
#include <string>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/ustring.h"

namespace pelrano {

// What a raised AppException carried, for comparing in tests: the code (read from the code
// text, so exceptions made with a C-text message count too) and the message as UTF-8.
// `raised` is false, and the rest empty, when f raised nothing.
struct AppError {
    bool raised = false;
    std::int32_t code = 0;
    std::string message;
};

template <class F> AppError appErrorOf(F&& f)
{
    try {
        f();
    } catch (const AppException& e) {
        UString message(e.message);
        return {true, e.codeText.toLong(), message.toMultiByte(kCodePageUTF8)};
    }
    return {};
}

// The English text of a translation key, as UTF-8.
inline std::string englishText(const char* key)
{
    UString text = AppLanguage::lookup(key);
    return text.toMultiByte(kCodePageUTF8);
}

} // namespace pelrano
