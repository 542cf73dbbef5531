#pragma once

#include <string>
#include <vector>

#include <QString>

namespace pelrano {

// Qt's own texts in the program's language: the words of Qt's dialogs (the file and folder
// dialogs' labels, columns and buttons, the standard buttons of its button boxes, which the print
// dialog uses) follow the language the translation service has, and change with it.
//
// While an object lives, one translator is installed in the Qt application: it answers the
// standard buttons Qt shares with the program's own dialogs ("OK", "Cancel", "Yes", "No", "Save",
// "Abort", "Ignore", and the folder dialog's "Choose") from the program's tables first, so every
// dialog says them alike, and everything else from Qt's translation files for the language
// (qtbase_<language>.qm in Qt's translations folder, Debian's qt6-translations-l10n). English, and
// a language Qt ships no file for, keep Qt's English for what the tables do not hold. The
// translation service's language-change hook reloads it: open dialogs are retitled at once.
//
// Main thread; nothing happens without a Qt application.
class QtTranslations {
public:
    QtTranslations();
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Loads the files for the translation service's current language and installs them again.
    void follow();

private:
    class Translator;
    Translator* m_translator = nullptr;
};

// The names of Qt's translation files for a program language code, best first ("zh_CN" for
// "cn", "ja" for "jp", "es" for "sp", "nb" then "nn" for "no", "pt_PT" then "pt_BR" for "pt");
// none for English ("en-us", "en-uk") and an empty code.
std::vector<QString> qtLocaleNames(const std::string& code);

} // namespace pelrano
