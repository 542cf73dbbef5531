#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text/c_string_string_hash.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"

namespace pelrano {

// The translation service: the text shown for an upper-case key such as "ERR_UNEXPECTED".
//
// The texts live in translation tables embedded at build time from resources/lang: one table per
// module ("common", "print", "note", "email", "pelrano") and language code ("en-us", "en-uk",
// "da", "de", "sp", "fr", "it", "jp", "cn", "nl", "no", "pt", "ru", "sv"), named
// "lang/<module>.<code>.txt". A table is UTF-8 lines of key, TAB, flag, TAB, text; a line
// without two TABs, with an empty flag or text, or whose key begins with "#" is skipped; the
// two characters backslash and "n" in a text become CR LF; parameters "^0".."^9" stay for the
// caller. The English table holds every module's "en-us" texts; the current table those of the
// chosen language (empty for "en-us"). Lookups answer from the current table, then English.
//
// Set-up: the first ensureLoaded (run by every lookup and by setLanguage) runs the language
// set-up hook once: the instance's own, else the program-wide one the settings install with
// setSetupHook, else defaultSetup (modules "common", "print", "email", "pelrano", then the
// language of the user's locale). Modules can be added only while the English table is empty.
//
// Threads: the first use may come from any thread; set-up runs once and other threads wait for
// it. setLanguage, setEnglishOnly and addModule belong to the main thread; other threads may look
// up texts meanwhile (a worker raising a translated error while the user changes the language):
// a change loads the new language's table beside the old one and keeps that, so that a text
// returned by a lookup stays valid for the service's life, and a table is never changed once
// lookups can see it. The tables' texts have their 8-bit forms fixed when loaded, so that
// copying or converting one on two threads at once writes nothing. Holders copy the texts.
class AppLanguage {
public:
    using SetupHook = std::function<void(AppLanguage&)>;
    // The bytes of a resource by its name ("lang/common.de.txt"); nullopt when it is missing.
    using TableSource = std::function<std::optional<std::string_view>(std::string_view name)>;

    // An empty hook uses the program-wide one; an empty source reads the embedded resources.
    // Seeds the C library's pseudo-random generator from the clock and the object's address.
    explicit AppLanguage(SetupHook setupHook = {}, TableSource source = {});
    AppLanguage(const AppLanguage&) = delete;
    AppLanguage& operator=(const AppLanguage&) = delete;
    ~AppLanguage() = default;

    // The program's one service, made on first use.
    static AppLanguage& shared();
    // shared().text(key, englishOnly, emptyIfMissing): the program's way to translate a key.
    static const UString& lookup(const char* key, bool englishOnly = false, bool emptyIfMissing = false);

    // The program-wide set-up hook (the settings' initTranslations); install it before the
    // first lookup. An empty hook restores defaultSetup.
    static void setSetupHook(SetupHook hook);
    // Told on the main thread each time the shared service's language changes (setLanguage with
    // another code), after its tables are loaded: the window side follows with texts the tables
    // do not hold (Qt's own). An empty hook removes it.
    using LanguageChangeHook = std::function<void()>;
    static void setLanguageChangeHook(LanguageChangeHook hook);
    // Adds "common", "print", "email" and "pelrano", then sets the language of the user's
    // locale (getDefaultLanguage).
    static void defaultSetup(AppLanguage& language);
    // The program's code for a POSIX locale name ("de_DE.UTF-8" gives "de", "es_ES" "sp",
    // "ja_JP" "jp", "zh_CN" "cn", "nb_NO" "no"); "en-us" for English (British included) and
    // every language without tables, and for a null or empty name.
    static const char* languageForLocale(const char* locale);

    // Appends a module name. AppException kErrUnexpected "Add modules before setting language"
    // once the English table is loaded (the list is then unchanged).
    void addModule(const char* name);
    // Told by the settings when they hold no language code; nothing to do.
    void languageNotSet() {}
    void setEnglishOnly(int flag) { m_englishOnly.store(flag, std::memory_order_relaxed); }
    // getDefaultLanguage into the result buffer (overwritten by the next call answering text).
    const UString& defaultLanguage();
    // The code of the user's locale: the first non-empty of LC_ALL, LC_MESSAGES and LANG.
    void getDefaultLanguage(UString& out) const;
    // Runs the set-up hook on the first call; later calls (and calls from inside the hook) do
    // nothing.
    void ensureLoaded();

    bool isAsianOrRussian() const;
    bool isEnglish() const;
    // "en" for codes starting "en", "ja" for "jp", "zh" for "cn", "es" for "sp", otherwise the
    // code itself; in the result buffer.
    const UString& isoLanguageCode();
    // "-" and the ISO code when that occurs in "de,fr,es,it,ru", else empty; in the result buffer.
    const UString& webLanguageSuffix();

    // Loads English if it is not loaded yet; then, for a code other than the current one, makes
    // it current: "en-us" empties the current table, any other code loads its tables (a code
    // without tables loads the "en-us" ones). A null code counts as empty.
    void setLanguage(const char* code);
    // ensureLoaded, empty `table`, then load every module's table for the code in module order.
    void loadTables(CStringStringHash& table, const char* code);
    // Appends one module's table for the code. A module without tables raises AppException
    // kErrNoLanguageResource "No lang resource"; a missing resource the framework failure
    // kOutOfMemory. Either way the table keeps what earlier modules put into it.
    void loadModuleTable(CStringStringHash& table, const UString& module, const char* code);

    // The current language's text of the first key whose English text is exactly `text`; the
    // text itself in "en-us", when no key has it, or when that key's text is empty.
    const UString& translateEnglishText(const UString& text);
    // The text of a key: the current language's unless englishOnly (argument or setEnglishOnly),
    // then English; otherwise emptyString with emptyIfMissing, else "*ERROR NO KEY*". A null key
    // is missing. Never raises, except what the first set-up raises. The shared service appends
    // each key it answers with "*ERROR NO KEY*" to the file PELRANO_MISSING_KEY_LOG names, when
    // that variable is set (test runs fail on any such key).
    const UString& text(const char* key, bool englishOnly = false, bool emptyIfMissing = false);

    const UString& languageCode() const { return m_languageCode; }
    const StringList& modules() const { return m_modules; }

private:
    UString m_resultText;
    std::atomic<int> m_englishOnly{0};
    // Loaded once, by the first setLanguage (which set-up runs).
    CStringStringHash m_englishTable;
    // The current language's table (null: English); a language change puts a new one in place
    // and keeps every table it loaded in m_loadedTables.
    std::atomic<const CStringStringHash*> m_currentTable{nullptr};
    std::vector<std::unique_ptr<CStringStringHash>> m_loadedTables;
    StringList m_modules;
    UString m_missingText;
    UString m_languageCode;

    SetupHook m_setupHook;
    TableSource m_source;
    std::recursive_mutex m_setupLock;
    bool m_setupStarted = false;
    std::atomic<bool> m_ready{false};
};

// The translation of a menu text whose first character is the marker "@": the key follows the
// marker; a trailing ":" or "..." is kept after the translated text (a missing key then shows
// "*ERROR NO KEY*"), a plain item is empty when its key is missing (the key is recorded as
// text() records a missing one); a key starting with "="
// is the literal text after it. Every "^0" becomes the product name "Pelrano". Uses the shared
// service.
UString& translateMenuText(UString& out, const char16_t* text);

} // namespace pelrano
