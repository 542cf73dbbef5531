/*
 * Answers translation keys from tables that are read on first use. A lookup first runs a set-up
 * hook, which lists the modules and picks a language; that loads the English table and, for
 * another language, a second table in front of it. Lookups take the second table through an atomic
 * pointer, so they can go on while the main thread changes the language. The change hook and the
 * record of missing keys act for the shared instance alone. Modules have to be added before the
 * first language is set, because setting it fills the English table.
 */
#include "core/text/app_language.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/code_page.h"
#include "core/text/embedded_resource.h"
#include "core/text/temp_strings.h"

namespace pelrano {

namespace {

// Modules that have tables, and the language codes that have tables of their own.
constexpr const char* kModules[] = {"common", "email", "note", "print", "pelrano"};
constexpr const char* kLanguages[] = {"en-us", "en-uk", "da", "de", "sp", "fr", "it",
                                      "jp",    "cn",    "nl", "no", "pt", "ru", "sv"};
constexpr const char* kEnglish = "en-us";

bool isKnown(const char* const* list, std::size_t count, const std::string& name)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (name == list[i])
            return true;
    }
    return false;
}

// The locks and hooks are function-local statics, built on first call, so a hook can be installed
// even while other static objects are still being constructed.
std::mutex& hookLock()
{
    static std::mutex lock;
    return lock;
}

AppLanguage::SetupHook& programHook()
{
    static AppLanguage::SetupHook hook;
    return hook;
}

// Appends every entry of one table's bytes. A line holds key, TAB, flag, TAB and text up to
// its LF; lines without two TABs, with an empty flag or text, or with a key starting "#" are
// skipped.
void appendTableEntries(CStringStringHash& table, std::string_view bytes)
{
    // A UTF-8 byte order mark would otherwise become part of the first key, and that key would
    // never be found.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    while (!bytes.empty()) {
        const std::size_t lineEnd = bytes.find('\n');
        const std::string_view line = bytes.substr(0, lineEnd);
        // A last line without LF gives npos: substr then took the whole rest, and removing all
        // bytes ends the loop.
        bytes.remove_prefix(lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1);

        const std::size_t tab1 = line.find('\t');
        if (tab1 == std::string_view::npos)
            continue;
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos)
            continue;
        const std::string key(line.substr(0, tab1));
        const std::string_view flag = line.substr(tab1 + 1, tab2 - tab1 - 1);
        const std::string_view text = line.substr(tab2 + 1);
        // An empty key passes this test; the size check only guards key[0].
        if (flag.empty() || text.empty() || (!key.empty() && key[0] == '#'))
            continue;
        auto value = std::make_unique<UString>();
        value->assignBytes(text.data(), static_cast<std::int64_t>(text.size()), kCodePageUTF8);
        value->replaceAll(u"\\n", u"\r\n", false);
        // Lookups on any thread read the text (copy it, convert it to 8 bits): its 8-bit forms
        // are fixed now, so that no read finds a cache left to fill.
        value->fixEightBitForms();
        table.put(key.c_str(), std::move(value));
    }
}

// Appends a key that the program's service could not answer to the file named by
// PELRANO_MISSING_KEY_LOG, once per key and process, so that test runs can fail on any text
// that would show "*ERROR NO KEY*". Without the variable nothing is recorded. The file holds one
// key a line; a null or empty key (a menu text with nothing between its marker and its "...")
// is named in words, so that no line of the file is blank.
void recordMissingKey(const char* key)
{
    const char* const logPath = std::getenv("PELRANO_MISSING_KEY_LOG");
    if (logPath == nullptr || *logPath == '\0')
        return;
    static std::mutex lock;
    static std::set<std::string> recorded;
    // The LF is part of the string, so one write call appends the complete line.
    const std::string line = std::string(key == nullptr ? "(null key)"
                                         : *key == '\0' ? "(empty key)"
                                                        : key) +
                             "\n";
    const std::lock_guard<std::mutex> guard(lock);
    // The key is marked as recorded before the file is opened, so a failed open is not tried again
    // for the same key.
    if (!recorded.insert(line).second)
        return;
    const int fd = ::open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// Not owned. It lets setLanguage and text tell the shared instance from separately made ones,
// which neither call the change hook nor record keys.
const AppLanguage* g_sharedService = nullptr;

std::string eightBit(const UString& s)
{
    // The conversion works on a copy, so the caller's constant string is left untouched.
    return UString(s).toMultiByteSafe(kCodePageUTF8);
}

} // namespace

// Loads no table: set-up waits for the first lookup or language change, so hooks can still be
// installed after construction.
AppLanguage::AppLanguage(SetupHook setupHook, TableSource source)
    : m_missingText("*ERROR NO KEY*"), m_setupHook(std::move(setupHook)), m_source(std::move(source))
{
    m_missingText.fixEightBitForms();
    if (!m_source)
        m_source = findEmbeddedResource;
    // The one seeding of the C library's generator; rand() draws elsewhere depend on it.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The generator belongs to the whole process, so constructing another instance restarts its
    // sequence.
    std::srand(
        static_cast<unsigned>(static_cast<std::uint32_t>(millis) * reinterpret_cast<std::uintptr_t>(this)));
}

AppLanguage& AppLanguage::shared()
{
    static AppLanguage service;
    // Runs once, after the service is constructed and before any caller receives it. So the
    // pointer is already set when the first set-up reaches setLanguage, and the change hook is
    // told of that first language too.
    [[maybe_unused]] static const bool registered = [] {
        g_sharedService = &service;
        return true;
    }();
    return service;
}

const UString& AppLanguage::lookup(const char* key, bool englishOnly, bool emptyIfMissing)
{
    return shared().text(key, englishOnly, emptyIfMissing);
}

// The hook is only stored here. An instance copies it when its set-up starts, so a later change
// has no effect on an instance already set up.
void AppLanguage::setSetupHook(SetupHook hook)
{
    const std::lock_guard<std::mutex> lock(hookLock());
    programHook() = std::move(hook);
}

namespace {

AppLanguage::LanguageChangeHook& languageChangeHook()
{
    static AppLanguage::LanguageChangeHook hook;
    return hook;
}

} // namespace

void AppLanguage::setLanguageChangeHook(LanguageChangeHook hook)
{
    const std::lock_guard<std::mutex> lock(hookLock());
    languageChangeHook() = std::move(hook);
}

void AppLanguage::defaultSetup(AppLanguage& language)
{
    // The modules come first: setLanguage fills the English table, after which addModule raises.
    for (const char* module : {"common", "print", "email", "pelrano"})
        language.addModule(module);
    UString code;
    language.getDefaultLanguage(code);
    language.setLanguage(eightBit(code).c_str());
}

const char* AppLanguage::languageForLocale(const char* locale)
{
    if (locale == nullptr)
        return kEnglish;
    const std::string name(locale);
    // Cuts at the first separator: "pt_BR.UTF-8" gives "pt", and a name without a separator, such
    // as "C", stays whole and ends up as "en-us".
    const std::string language = name.substr(0, name.find_first_of("_.@-"));
    struct Mapping {
        const char* language;
        const char* code;
    };
    static constexpr Mapping kMappings[] = {
        {"da", "da"}, {"de", "de"}, {"es", "sp"}, {"fr", "fr"}, {"it", "it"}, {"ja", "jp"}, {"zh", "cn"},
        {"nl", "nl"}, {"no", "no"}, {"nb", "no"}, {"nn", "no"}, {"pt", "pt"}, {"ru", "ru"}, {"sv", "sv"},
    };
    for (const Mapping& m : kMappings) {
        if (language == m.language)
            return m.code;
    }
    return kEnglish;
}

void AppLanguage::addModule(const char* name)
{
    // A filled English table means the module list has been used; a module added now would have no
    // texts in the tables already loaded.
    if (!m_englishTable.isEmpty())
        throwAppException(AppException(kErrUnexpected, "Add modules before setting language", "addModule"));
    m_modules.append(name);
}

const UString& AppLanguage::defaultLanguage()
{
    m_resultText.clear();
    getDefaultLanguage(m_resultText);
    return m_resultText;
}

void AppLanguage::getDefaultLanguage(UString& out) const
{
    const char* locale = nullptr;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable that is set but empty is passed over: LC_ALL="" with LANG="de_DE.UTF-8" gives
        // "de".
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    out = languageForLocale(locale);
}

void AppLanguage::ensureLoaded()
{
    // Pairs with the release stores below: a thread that sees true also sees the tables the hook
    // loaded, without taking the lock.
    if (m_ready.load(std::memory_order_acquire))
        return;
    // Recursive because the hook calls setLanguage, which comes back here through loadTables on
    // the same thread. Other threads wait here until the hook is done.
    const std::lock_guard<std::recursive_mutex> lock(m_setupLock);
    if (m_setupStarted)
        return; // set up already, or called again from inside the hook
    // Set before the hook runs, so that the nested call returns at once instead of starting the
    // hook again.
    m_setupStarted = true;

    SetupHook hook = m_setupHook;
    if (!hook) {
        // Held only while copying. The hook itself may reach setLanguage, which takes this same
        // non-recursive lock.
        const std::lock_guard<std::mutex> hooks(hookLock());
        hook = programHook();
    }
    if (!hook)
        hook = defaultSetup;
    try {
        hook(*this);
    } catch (...) {
        // A failed set-up also counts as done: the first caller gets the exception, and later
        // lookups answer from whatever was loaded.
        m_ready.store(true, std::memory_order_release);
        throw;
    }
    m_ready.store(true, std::memory_order_release);
}

bool AppLanguage::isAsianOrRussian() const
{
    return m_languageCode == u"jp" || m_languageCode == u"cn" || m_languageCode == u"ru";
}

// Goes by the code, not by the texts shown: a code without tables, such as "xx", shows English
// texts but gives false here. Before set-up the code is empty, which gives false too.
bool AppLanguage::isEnglish() const
{
    return m_languageCode == u"en-us" || m_languageCode == u"en-uk";
}

const UString& AppLanguage::isoLanguageCode()
{
    if (m_languageCode.startsWith("en"))
        m_resultText = "en";
    else if (m_languageCode == u"jp")
        m_resultText = "ja";
    else if (m_languageCode == u"cn")
        m_resultText = "zh";
    else if (m_languageCode == u"sp")
        m_resultText = "es";
    else
        m_resultText = m_languageCode;
    return m_resultText;
}

const UString& AppLanguage::webLanguageSuffix()
{
    // Has to be a copy: isoLanguageCode returns m_resultText itself, which the next line clears.
    // For "sp" the copy is "es" and the result "-es"; for "jp" it is "ja", which is not listed, so
    // the result is empty.
    const UString iso = isoLanguageCode();
    m_resultText.clear();
    if (!iso.isEmpty() && UString("de,fr,es,it,ru").contains(iso)) {
        m_resultText = "-";
        m_resultText.append(iso);
    }
    return m_resultText;
}

void AppLanguage::setLanguage(const char* code)
{
    const char* c = code == nullptr ? "" : code;
    // On a first call this also runs the set-up hook through loadTables. The hook's own language
    // is then in place before the code asked for here is compared with it.
    if (m_englishTable.isEmpty())
        loadTables(m_englishTable, kEnglish);
    if (eightBit(m_languageCode) == c)
        return;
    std::unique_ptr<CStringStringHash> table;
    // For "en-us" the table stays null, and lookups go straight to the English one.
    if (std::strcmp(c, kEnglish) != 0) {
        table = std::make_unique<CStringStringHash>();
        loadTables(*table, c);
    }
    // Changed only after loading has succeeded, so an exception from loadTables leaves the former
    // code and table in use.
    m_languageCode = UString(c);
    // Lookups on other threads may still be reading the table this one replaces: it stays.
    const CStringStringHash* current = table.get();
    // Moving the unique_ptr does not move the table, so the raw pointer taken above stays valid,
    // also when the vector grows.
    if (table != nullptr)
        m_loadedTables.push_back(std::move(table));
    // Release, matched by the acquire in text(): a lookup that sees the pointer sees the filled
    // table.
    m_currentTable.store(current, std::memory_order_release);
    if (this != g_sharedService)
        return;
    // The hook is copied and then called without the lock, so it may itself install or remove a
    // hook.
    LanguageChangeHook told;
    {
        const std::lock_guard<std::mutex> lock(hookLock());
        told = languageChangeHook();
    }
    if (told)
        told();
}

void AppLanguage::loadTables(CStringStringHash& table, const char* code)
{
    // Must come before the loop, since the set-up hook is what fills m_modules.
    ensureLoaded();
    table.clear();
    for (std::int32_t i = 0; i < m_modules.count(); ++i)
        loadModuleTable(table, *m_modules.get(i), code);
}

void AppLanguage::loadModuleTable(CStringStringHash& table, const UString& module, const char* code)
{
    const std::string moduleName = eightBit(module);
    if (!isKnown(kModules, std::size(kModules), moduleName))
        throwAppException(AppException(kErrNoLanguageResource, "No lang resource", "loadModuleTable"));
    // An unknown code falls back to English: "xx" with module "common" reads
    // "lang/common.en-us.txt".
    const std::string language =
        code != nullptr && isKnown(kLanguages, std::size(kLanguages), code) ? code : kEnglish;
    const std::optional<std::string_view> bytes = m_source("lang/" + moduleName + "." + language + ".txt");
    // failIfNull raises for the null pointer, so the bytes below are read only when the source had
    // them.
    if (!bytes)
        failIfNull(nullptr);
    appendTableEntries(table, *bytes);
}

// Searches the English table backwards, from text to key, then looks that key up as usual. The
// result may be the argument itself, so it must not outlive the caller's string.
const UString& AppLanguage::translateEnglishText(const UString& text)
{
    if (m_languageCode != u"en-us") {
        const char* key = m_englishTable.keyOfEqualText(text);
        if (key != nullptr && *key != '\0')
            return this->text(key);
    }
    return text;
}

const UString& AppLanguage::text(const char* key, bool englishOnly, bool emptyIfMissing)
{
    ensureLoaded();
    const UString* found = nullptr;
    const CStringStringHash* current = m_currentTable.load(std::memory_order_acquire);
    if (!englishOnly && m_englishOnly.load(std::memory_order_relaxed) == 0 && current != nullptr)
        found = current->get(key);
    // A key that the language's table lacks is answered in English.
    if (found == nullptr || found->isEmpty())
        found = m_englishTable.get(key);
    if (found != nullptr)
        return *found;
    // Returns the emptyString object itself; translateMenuText recognises a missing key by that
    // address.
    if (emptyIfMissing)
        return emptyString;
    if (this == g_sharedService)
        recordMissingKey(key);
    return m_missingText;
}

UString& translateMenuText(UString& out, const char16_t* menuText)
{
    const UString item(menuText);
    // Counts the key's characters after the marker. "@FILE_OPEN..." has 13 characters: n starts at
    // 12, loses 3 for the dots, and the 9 left are "FILE_OPEN".
    std::int64_t n = item.length() - 1;
    const bool colon = item.endsWith(":");
    const bool ellipsis = !colon && item.endsWith("...");
    if (colon)
        n -= 1;
    else if (ellipsis)
        n -= 3;
    UString key;
    // For "@" alone n is 0, and for an empty text -1; the key then stays empty.
    if (n > 0)
        item.substring(key, 1, 1 + n);

    if (key.startsWith("=")) {
        key.substring(out, 1, -1);
    } else {
        const std::string k = eightBit(key);
        if (colon) {
            out = AppLanguage::lookup(k.c_str());
            out += ":";
        } else if (ellipsis) {
            out = AppLanguage::lookup(k.c_str());
            out += "...";
        } else {
            // An item whose key no table holds is left empty, and recorded as any missing key.
            const UString& text = AppLanguage::lookup(k.c_str(), false, true);
            // Compares addresses, not contents. The recording is done here because text() returns
            // before its own when emptyIfMissing is set.
            if (&text == &emptyString)
                recordMissingKey(k.c_str());
            out = text;
        }
    }
    out.replaceParam(0, "Pelrano");
    return out;
}

} // namespace pelrano
