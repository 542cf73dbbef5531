#pragma once

#include <string>

#include "core/text/app_language.h"
#include "core/text/ustring.h"

namespace pelrano::test {

// Makes the program's language the one given for a scope and puts the previous one back at its
// end. The language follows the user's locale when nothing chose it, so a case that compares
// translated texts (a mail page's "From: ", a part named "Content") sets the language it
// compares instead of passing only where the locale happens to be English.
class ScopedLanguage {
public:
    explicit ScopedLanguage(const char* code = "en-us")
    {
        AppLanguage& language = AppLanguage::shared();
        language.ensureLoaded();
        m_previous = utf8Of(language.languageCode());
        language.setLanguage(code);
    }
    ~ScopedLanguage() { AppLanguage::shared().setLanguage(m_previous.c_str()); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    std::string m_previous;
};

} // namespace pelrano::test
