#include "core/text/app_language.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/embedded_resource.h"
#include "support/text_pattern.h"
#include "tests/core/support/app_error.h"
#include "tests/core/support/text_helpers.h"

namespace pelrano {
namespace {

using test::utf8;

const char* const kLanguageCodes[] = {"en-us", "en-uk", "da", "de", "sp", "fr", "it",
                                      "jp",    "cn",    "nl", "no", "pt", "ru", "sv"};
const char* const kModuleNames[] = {"common", "print", "note", "email", "pelrano"};

// A service over the embedded tables with the program's modules and the given language.
std::unique_ptr<AppLanguage> realService(const char* code)
{
    return std::make_unique<AppLanguage>([code](AppLanguage& language) {
        for (const char* module : {"common", "print", "email", "pelrano"})
            language.addModule(module);
        language.setLanguage(code);
    });
}

std::string languageText(AppLanguage& language, const char* key, bool englishOnly = false,
                         bool emptyIfMissing = false)
{
    return utf8(language.text(key, englishOnly, emptyIfMissing));
}

TEST(AppLanguageTest, EnglishTexts)
{
    auto language = realService("en-us");
    EXPECT_EQ(languageText(*language, "ERR_UNEXPECTED"), "Unexpected");
    EXPECT_EQ(languageText(*language, "ERR_LIST_INDEX_OUT_OF_BOUNDS"), "List index out of range");
    EXPECT_EQ(languageText(*language, "ERR_CANT_CREATE_DIRECTORY"), "Couldn't create a directory");
    EXPECT_EQ(languageText(*language, "SHOW_APPNAME"), "Show ^0");
    EXPECT_EQ(languageText(*language, "SEND_TO_DEVICE"), "Send to Device");
    EXPECT_EQ(
        languageText(*language, "UPGRADE_PELRANO"),
        "The version of Pelrano on the server is too old.\r\nPlease upgrade it from the download page.");
    EXPECT_EQ(languageText(*language, "NO_SUCH_KEY"), "*ERROR NO KEY*");
    EXPECT_EQ(languageText(*language, "NO_SUCH_KEY", false, true), "");
    EXPECT_EQ(languageText(*language, nullptr), "*ERROR NO KEY*");
    EXPECT_TRUE(language->isEnglish());
}

TEST(AppLanguageTest, AnotherLanguageFallsBackToEnglish)
{
    auto language = realService("de");
    EXPECT_EQ(languageText(*language, "CANCEL"), "Abbrechen");
    EXPECT_EQ(languageText(*language, "ERR_MEMORY"), "Speicherfehler");
    EXPECT_EQ(languageText(*language, "NO_SUCH_KEY"), "*ERROR NO KEY*");
    EXPECT_EQ(languageText(*language, "NO_SUCH_KEY", false, true), "");
    EXPECT_EQ(languageText(*language, "CANCEL", true), "Cancel");
    language->setEnglishOnly(1);
    EXPECT_EQ(languageText(*language, "CANCEL"), "Cancel");
    language->setEnglishOnly(0);

    EXPECT_EQ(utf8(language->translateEnglishText(UString("Cancel"))), "Abbrechen");
    EXPECT_EQ(utf8(language->translateEnglishText(UString("No such text"))), "No such text");
    language->setLanguage("en-us");
    EXPECT_EQ(utf8(language->translateEnglishText(UString("Cancel"))), "Cancel");
    EXPECT_EQ(languageText(*language, "CANCEL"), "Cancel");
}

TEST(AppLanguageTest, BritishEnglishOverridesOnlyItsOwnKeys)
{
    auto language = realService("en-uk");
    EXPECT_EQ(languageText(*language, "COLOUR"), "Colour");
    EXPECT_EQ(languageText(*language, "GREYSCALE"), "Greyscale");
    EXPECT_EQ(languageText(*language, "ERR_CANT_SAVE_TO_DISC"), "Couldn't save file to disc");
    EXPECT_EQ(languageText(*language, "ERR_MEMORY"), "Memory error");
    EXPECT_EQ(languageText(*language, "COLOUR", true), "Color");
    EXPECT_TRUE(language->isEnglish());
    EXPECT_EQ(utf8(language->isoLanguageCode()), "en");

    language->setLanguage("en-us");
    EXPECT_EQ(languageText(*language, "COLOUR"), "Color");
}

TEST(AppLanguageTest, EveryModuleHasATableInEveryLanguage)
{
    for (const char* module : kModuleNames) {
        for (const char* code : kLanguageCodes) {
            const std::string name = std::string("lang/") + module + "." + code + ".txt";
            EXPECT_TRUE(findEmbeddedResource(name).has_value()) << name;
        }
    }
    EXPECT_FALSE(findEmbeddedResource("lang/common.xx.txt").has_value());
    for (const char* code : kLanguageCodes) {
        auto language = realService(code);
        EXPECT_EQ(languageText(*language, "OK").empty(), false) << code;
        EXPECT_EQ(utf8(language->languageCode()), code);
    }
}

// --- The table format and the loading rules, over tables given by the test ------------------

class FakeTables {
public:
    AppLanguage::TableSource source()
    {
        return [this](std::string_view name) -> std::optional<std::string_view> {
            ++reads[std::string(name)];
            const auto found = tables.find(std::string(name));
            if (found == tables.end())
                return std::nullopt;
            return std::string_view(found->second);
        };
    }

    std::map<std::string, std::string> tables;
    std::map<std::string, int> reads;
};

std::unique_ptr<AppLanguage> fakeService(FakeTables& fake, std::vector<const char*> modules, const char* code)
{
    return std::make_unique<AppLanguage>(
        [modules, code](AppLanguage& language) {
            for (const char* module : modules)
                language.addModule(module);
            language.setLanguage(code);
        },
        fake.source());
}

TEST(AppLanguageTest, TableFormat)
{
    FakeTables fake;
    fake.tables["lang/common.en-us.txt"] = "\xEF\xBB\xBF"
                                           "FIRST\t1\tfirst\n"
                                           "NO_FLAG\t\ttext\n"
                                           "NO_TEXT\t1\t\n"
                                           "ONE_TAB\tjust one\n"
                                           "#COMMENT\t1\tcomment\n"
                                           "\n"
                                           "LINES\t1\tone\\ntwo\n"
                                           "TABS\t2\ta\tb\n"
                                           "CR\t1\tcr\r\n"
                                           "SPACE \t1\tspace key\n"
                                           "UTF8\t1\tcaf\xC3\xA9 \xE2\x82\xAC\n"
                                           "FIRST\t1\tsecond\n"
                                           "LAST\t3\tno line feed";
    auto language = fakeService(fake, {"common"}, "en-us");
    EXPECT_EQ(languageText(*language, "FIRST"), "first");
    for (const char* skipped : {"NO_FLAG", "NO_TEXT", "ONE_TAB", "#COMMENT", "",
                                "\xEF\xBB\xBF"
                                "FIRST"})
        EXPECT_EQ(languageText(*language, skipped), "*ERROR NO KEY*") << skipped;
    EXPECT_EQ(languageText(*language, "LINES"), "one\r\ntwo");
    EXPECT_EQ(languageText(*language, "TABS"), "a\tb");
    EXPECT_EQ(languageText(*language, "CR"), "cr\r");
    EXPECT_EQ(languageText(*language, "SPACE "), "space key");
    EXPECT_EQ(languageText(*language, "SPACE"), "*ERROR NO KEY*");
    EXPECT_EQ(languageText(*language, "UTF8"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(languageText(*language, "LAST"), "no line feed");
    EXPECT_EQ(languageText(*language, "first"), "*ERROR NO KEY*"); // keys match case-sensitively
}

TEST(AppLanguageTest, ModulesLoadInOrderAndTheFirstEntryWins)
{
    FakeTables fake;
    fake.tables["lang/common.en-us.txt"] = "A\t1\tcommon a\n";
    fake.tables["lang/print.en-us.txt"] = "A\t1\tprint a\nB\t1\tprint b\n";
    fake.tables["lang/common.fr.txt"] = "A\t1\tfrench a\nEMPTY_IN_EN\t1\tx\n";
    fake.tables["lang/print.fr.txt"] = "";
    auto language = fakeService(fake, {"common", "print"}, "fr");
    EXPECT_EQ(languageText(*language, "A"), "french a");
    EXPECT_EQ(languageText(*language, "B"), "print b");
    EXPECT_EQ(languageText(*language, "A", true), "common a");
    EXPECT_EQ(language->modules().count(), 2);

    // The same code again reads nothing; another code reloads the current table only.
    const int englishReads = fake.reads["lang/common.en-us.txt"];
    language->setLanguage("fr");
    EXPECT_EQ(fake.reads["lang/common.fr.txt"], 1);
    // A code without tables reads the English ones into the current table.
    language->setLanguage("xx");
    EXPECT_EQ(fake.reads["lang/common.en-us.txt"], englishReads + 1);
    EXPECT_EQ(languageText(*language, "A"), "common a");
    language->setLanguage("en-us");
    EXPECT_EQ(fake.reads["lang/common.en-us.txt"], englishReads + 1);
    EXPECT_EQ(languageText(*language, "A"), "common a");
}

TEST(AppLanguageTest, ModuleErrors)
{
    FakeTables fake;
    fake.tables["lang/common.en-us.txt"] = "A\t1\ta\n";

    auto late = fakeService(fake, {"common"}, "en-us");
    languageText(*late, "A");
    const AppError tooLate = appErrorOf([&] { late->addModule("print"); });
    EXPECT_EQ(tooLate.code, kErrUnexpected);
    EXPECT_EQ(tooLate.message, "Add modules before setting language");
    EXPECT_EQ(late->modules().count(), 1);

    // An unknown module stops loading with 998; what came before stays.
    auto unknown = std::make_unique<AppLanguage>([](AppLanguage&) {}, fake.source());
    unknown->addModule("common");
    unknown->addModule("nonsense");
    const AppError noResource = appErrorOf([&] { unknown->setLanguage("en-us"); });
    EXPECT_EQ(noResource.code, kErrNoLanguageResource);
    EXPECT_EQ(noResource.message, "No lang resource");
    EXPECT_EQ(languageText(*unknown, "A"), "a");

    // A known module whose table is missing is the framework's failure.
    auto missing = std::make_unique<AppLanguage>([](AppLanguage&) {}, fake.source());
    missing->addModule("print");
    try {
        missing->setLanguage("en-us");
        ADD_FAILURE() << "a missing table loaded";
    } catch (const AppException&) {
        ADD_FAILURE() << "a missing table is not a program error";
    } catch (const CException& e) {
        EXPECT_EQ(e.code, -108);
    }
}

TEST(AppLanguageTest, SetUpRunsOnceAlsoWhenManyThreadsStartAtOnce)
{
    int runs = 0;
    FakeTables fake;
    fake.tables["lang/common.en-us.txt"] = "A\t1\ta\n";
    AppLanguage language(
        [&runs](AppLanguage& l) {
            ++runs;
            l.addModule("common");
            l.setLanguage("en-us");
        },
        fake.source());
    std::vector<std::thread> threads;
    std::vector<std::string> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = utf8(language.text("A")); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(runs, 1);
    for (const std::string& s : seen)
        EXPECT_EQ(s, "a");
}

// A worker may raise a translated error while the user changes the language: the text it got
// stays what it was, and lookups on another thread during changes answer one language or the
// other.
TEST(AppLanguageTest, TextsStayValidWhileTheLanguageChanges)
{
    auto language = realService("de");
    const UString& kept = language->text("CANCEL");
    language->setLanguage("fr");
    language->setLanguage("de");
    EXPECT_EQ(utf8(kept), "Abbrechen");

    const std::set<std::string> known = {"Abbrechen", utf8(language->text("CANCEL", true)), [&] {
                                             language->setLanguage("fr");
                                             return utf8(language->text("CANCEL"));
                                         }()};
    std::atomic<bool> changing{true};
    std::set<std::string> seen;
    std::thread reader([&] {
        while (changing.load())
            seen.insert(utf8(UString(language->text("CANCEL"))));
    });
    for (int i = 0; i < 40; ++i)
        language->setLanguage(i % 2 == 0 ? "de" : "fr");
    changing = false;
    reader.join();
    for (const std::string& text : seen)
        EXPECT_EQ(known.count(text), 1u) << text;
}

// --- Questions about the language -----------------------------------------------------------

TEST(AppLanguageTest, LanguageQuestions)
{
    struct Row {
        const char* code;
        const char* iso;
        const char* web;
        bool asianOrRussian;
        bool english;
    };
    const Row rows[] = {
        {"en-us", "en", "", false, true},  {"en-uk", "en", "", false, true},
        {"sp", "es", "-es", false, false}, {"jp", "ja", "", true, false},
        {"cn", "zh", "", true, false},     {"da", "da", "", false, false},
        {"fr", "fr", "-fr", false, false}, {"ru", "ru", "-ru", true, false},
        {"nl", "nl", "", false, false},    {"de", "de", "-de", false, false},
    };
    FakeTables fake;
    for (const Row& row : rows) {
        for (const char* module : {"common"})
            fake.tables[std::string("lang/") + module + "." + row.code + ".txt"] = "";
    }
    fake.tables["lang/common.en-us.txt"] = "";
    for (const Row& row : rows) {
        auto language = fakeService(fake, {"common"}, row.code);
        language->ensureLoaded();
        EXPECT_EQ(utf8(language->isoLanguageCode()), row.iso) << row.code;
        EXPECT_EQ(utf8(language->webLanguageSuffix()), row.web) << row.code;
        EXPECT_EQ(language->isAsianOrRussian(), row.asianOrRussian) << row.code;
        EXPECT_EQ(language->isEnglish(), row.english) << row.code;
    }
}

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::map<std::string, const char*> values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            m_saved[name] = old == nullptr ? std::optional<std::string>() : std::string(old);
            if (value == nullptr)
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value, 1);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

TEST(AppLanguageTest, DefaultLanguageComesFromTheLocale)
{
    const std::pair<const char*, const char*> rows[] = {
        {"de_DE.UTF-8", "de"}, {"pt_BR", "pt"},       {"en_GB.UTF-8", "en-us"},
        {"es_ES@euro", "sp"},  {"ja_JP.UTF-8", "jp"}, {"zh_CN", "cn"},
        {"nb_NO", "no"},       {"C", "en-us"},        {"POSIX", "en-us"},
        {"", "en-us"},         {"sv", "sv"},          {"tr_TR", "en-us"},
    };
    for (const auto& [locale, code] : rows)
        EXPECT_STREQ(AppLanguage::languageForLocale(locale), code) << locale;
    EXPECT_STREQ(AppLanguage::languageForLocale(nullptr), "en-us");

    AppLanguage language([](AppLanguage&) {});
    {
        const ScopedEnvironment env(
            {{"LC_ALL", nullptr}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}});
        EXPECT_EQ(utf8(language.defaultLanguage()), "fr");
    }
    {
        const ScopedEnvironment env({{"LC_ALL", "it_IT"}, {"LC_MESSAGES", "fr_FR.UTF-8"}});
        EXPECT_EQ(utf8(language.defaultLanguage()), "it");
    }
    {
        const ScopedEnvironment env({{"LC_ALL", ""}, {"LC_MESSAGES", nullptr}, {"LANG", nullptr}});
        EXPECT_EQ(utf8(language.defaultLanguage()), "en-us");
    }
}

TEST(AppLanguageTest, DefaultSetUpAddsTheProgramsModulesAndTheLocalesLanguage)
{
    const ScopedEnvironment env({{"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANG", "de_AT.UTF-8"}});
    AppLanguage language(AppLanguage::defaultSetup);
    EXPECT_EQ(languageText(language, "CANCEL"), "Abbrechen");
    EXPECT_EQ(utf8(language.languageCode()), "de");
    std::vector<std::string> modules;
    for (std::int32_t i = 0; i < language.modules().count(); ++i)
        modules.push_back(utf8(*language.modules().get(i)));
    EXPECT_EQ(modules, (std::vector<std::string>{"common", "print", "email", "pelrano"}));
}

TEST(AppLanguageTest, MenuTexts)
{
    AppLanguage::shared().setLanguage("en-us");
    struct Row {
        const char16_t* item;
        const char* text;
    };
    const Row rows[] = {
        {u"@SETTINGS", "Settings"},
        {u"@SETTINGS:", "Settings:"},
        {u"@SHOW_APPNAME...", "Show Pelrano..."},
        {u"@QUIT_APPNAME", "Quit Pelrano"},
        {u"@=Word", "Word"},
        {u"@NO_SUCH_KEY", ""},
        {u"@NO_SUCH_KEY...", "*ERROR NO KEY*..."},
        {u"@", ""},
        {u"@...", "*ERROR NO KEY*..."},
    };
    for (const Row& row : rows) {
        UString out("stale");
        EXPECT_EQ(utf8(translateMenuText(out, row.item)), row.text) << utf8(UString(row.item));
    }
}

// A plain menu item (the tray's) whose key no table holds is left empty, and its key goes to the
// missing-key record that test runs fail on, as a missing key of any other text does.
TEST(AppLanguageTest, AMenuItemWithoutItsKeyIsRecordedAsMissing)
{
    AppLanguage::shared().setLanguage("en-us");
    const std::string record = ::testing::TempDir() + "missing-menu-keys.txt";
    std::filesystem::remove(record);
    const char* running = std::getenv("PELRANO_MISSING_KEY_LOG");
    const std::string before = running != nullptr ? running : "";
    ::setenv("PELRANO_MISSING_KEY_LOG", record.c_str(), 1);
    UString out;
    translateMenuText(out, u"@NO_SUCH_TRAY_ITEM");
    translateMenuText(out, u"@SETTINGS");
    translateMenuText(out, u"@=Word");
    if (running != nullptr)
        ::setenv("PELRANO_MISSING_KEY_LOG", before.c_str(), 1);
    else
        ::unsetenv("PELRANO_MISSING_KEY_LOG");
    std::ifstream in(record);
    std::stringstream lines;
    lines << in.rdbuf();
    EXPECT_EQ(lines.str(), "NO_SUCH_TRAY_ITEM\n");
}

// --- Every key the program looks up has an English text -------------------------------------

std::set<std::string> keysLookedUpInSources()
{
    const std::filesystem::path root =
        std::filesystem::path(PELRANO_TEST_DATA_DIR).parent_path().parent_path().parent_path();
    // Every upper-case literal inside a lookup call's parentheses: `lookup("KEY")` and the choices
    // of `lookup(flag ? "ONE" : "OTHER")` alike.
    const test::TextPattern keyLiteral(R"("([A-Z][A-Z0-9_]+)\")");
    std::set<std::string> keys;
    for (const char* folder : {"core", "platform", "framework", "startup", "settings", "net", "printing",
                               "server", "mail", "app"}) {
        const std::filesystem::path dir = root / folder;
        if (!std::filesystem::is_directory(dir))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h")
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            for (std::size_t at = source.find("lookup("); at != std::string::npos;
                 at = source.find("lookup(", at + 1)) {
                std::size_t end = at + 7;
                for (int depth = 1; end < source.size() && depth > 0; ++end)
                    depth += source[end] == '(' ? 1 : source[end] == ')' ? -1 : 0;
                const std::string call = source.substr(at + 7, end - at - 7);
                for (const test::TextMatch& key : keyLiteral.allMatches(call))
                    keys.insert(key[1]);
            }
        }
    }
    return keys;
}

TEST(AppLanguageTest, EveryKeyTheProgramUsesHasAnEnglishText)
{
    std::set<std::string> keys = keysLookedUpInSources();
    EXPECT_TRUE(keys.count("ERR_UNEXPECTED")) << "the source scan found nothing";
    // The keys that program errors carry.
    for (const char* key : {"ERR_LIST_INDEX_OUT_OF_BOUNDS",
                            "NET_ERR_BINDING_SOCKET",
                            "ERR_UNEXPECTED",
                            "NET_ERR_ASYNC",
                            "NET_ERR_OPENING_STREAMS",
                            "ERR_INVALID_HEADER",
                            "ERR_INVALID_REQUEST_TYPE",
                            "ERR_UNKNOWN_TAG",
                            "ERR_CANT_CREATE_DIRECTORY",
                            "NET_ERR_TIMEOUT",
                            "ERR_INVALID_VERSION",
                            "ERR_INVALID_AUTH_KEY",
                            "ERR_INVALID_INFO",
                            "NET_CONNECTION_ERROR_CLOSE",
                            "ERR_CANT_SAVE_TO_DISC",
                            "ERR_CREATING_IMAGE",
                            "ERR_MEMORY",
                            "NET_ERR_NOT_CONNECTED",
                            "ERR_PRINTER_BY_NAME",
                            "ERR_INVALID_PASSWORD",
                            "ERR_STREAM_VERSION_LATER",
                            "NOT_IMPLEMENTED",
                            "ERR_HTTP_REDIRECT",
                            "UPGRADE_PELRANO",
                            "NET_ERR_SETTINGS_SSL",
                            "EMAIL_NO_LOGIN_FORM",
                            "EMAIL_RELAY_DENIED",
                            "EMAIL_RELAY_DENIED_AUTH",
                            "EMAIL_SEND_INVALID_FROM",
                            "CLIPBOARD_TRANSFER_DISABLED",
                            "UPDATE_PELRANO_APP",
                            "UPDATE_IPHONE_APP",
                            "SERVICE_COMPAT_MODE",
                            "SERVICE_EXTERNAL_APP",
                            "READER_INVALID_USER_OR_PASSWORD_ERR",
                            "NET_ERR_GETTING_HOST",
                            "NET_ERR_ACCEPT"})
        keys.insert(key);

    auto language = realService("en-us");
    for (const std::string& key : keys)
        EXPECT_NE(languageText(*language, key.c_str()), "*ERROR NO KEY*") << "no English text for " << key;
}

} // namespace
} // namespace pelrano
