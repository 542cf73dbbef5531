// The translation tables as shipped: every full language carries every English key of each
// module with the same parameters and line breaks, each line is well formed, and a text left in
// English is a name or a word the language writes as English does. The service names of
// NETWORK_TYPE_ keys are product names and may stay as they are.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/embedded_resource.h"

namespace pelrano {
namespace {

const char* const kTranslatedModules[] = {"common", "email", "print", "pelrano"};

// Every language with tables of its own besides the English ones.
const char* const kFullLanguages[] = {"da", "de", "sp", "fr", "it", "jp", "cn", "nl", "no", "pt", "ru", "sv"};

// Texts that read the same in English and every language: product, protocol and format names.
const std::set<std::string> kSameInEveryLanguage = {"Pelrano", "LDAP", "HTML"};

// Words a language writes as English does, by language.
const std::map<std::string, std::set<std::string>> kSameAsEnglish = {
    {"da",
     {"OK", "Apps", "Port", "Printer", "Printer \"^0", "Server", "Start", "Status", "Stop", "Test", "Top",
      "URL", "Video", "note"}},
    {"de", {"OK", "Apps", "Port", "Remote", "Server", "Status", "Text", "URL", "Video"}},
    {"sp", {"CC", "Color", "Error", "General", "Manual", "No", "URL"}},
    {"fr",
     {"OK", "Apps", "Contact", "Copies", "Date", "Document", "Image", "Images", "Orientation", "Pages",
      "Port", "Portrait", "URL", "mobile", "note", "pager", "service"}},
    {"it", {"OK", "Email", "File", "No", "Password", "Server", "URL", "Video", "email"}},
    {"jp", {"OK", "CC", "URL"}},
    {"cn", {}},
    {"nl",
     {"OK", "Apps", "Contact", "Document", "Help", "Printer", "Printer \"^0", "Printers", "Server", "Status",
      "URL", "Video"}},
    {"no", {"OK", "Best", "Port", "Server", "Start", "Status", "Test", "URL", "Video"}},
    {"pt", {"OK", "Manual", "URL", "pager"}},
    {"ru", {"URL"}},
    {"sv", {"OK", "Port", "Server", "Status", "Text", "URL", "Video", "suffix"}},
};

struct TableLine {
    std::string flag;
    std::string text;
};

// Key -> line of one table; every line that is neither blank nor a comment must hold key, TAB,
// a flag, TAB and a text, with no key twice and valid UTF-8.
std::map<std::string, TableLine> readTranslationTable(const std::string& name)
{
    std::map<std::string, TableLine> lines;
    const std::optional<std::string_view> bytes = findEmbeddedResource(name);
    EXPECT_TRUE(bytes) << name << " is missing";
    if (!bytes)
        return lines;
    std::string_view rest = *bytes;
    int number = 0;
    while (!rest.empty()) {
        ++number;
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = name + ":" + std::to_string(number);
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) {
            ADD_FAILURE() << where << ": not key, TAB, flag, TAB, text";
            continue;
        }
        const std::string key(line.substr(0, tab1));
        TableLine entry{std::string(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                        std::string(line.substr(tab2 + 1))};
        EXPECT_FALSE(entry.flag.empty()) << where << ": empty flag";
        EXPECT_FALSE(entry.text.empty()) << where << ": empty text";
        EXPECT_EQ(entry.text.find('\r'), std::string::npos) << where << ": carriage return";
        EXPECT_EQ(entry.text.find('\t'), std::string::npos) << where << ": a third TAB";
        EXPECT_TRUE(lines.emplace(key, std::move(entry)).second) << where << ": " << key << " twice";
    }
    return lines;
}

// The parameters "^0".."^9" and the count of "\n" line breaks of a text.
std::pair<std::multiset<char>, int> textShape(const std::string& text)
{
    std::multiset<char> parameters;
    int breaks = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '^' && text[i + 1] >= '0' && text[i + 1] <= '9')
            parameters.insert(text[i + 1]);
        if (text[i] == '\\' && text[i + 1] == 'n')
            ++breaks;
    }
    return {parameters, breaks};
}

bool isValidUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t follow = lead < 0x80             ? 0
                                   : (lead & 0xE0) == 0xC0 ? 1
                                   : (lead & 0xF0) == 0xE0 ? 2
                                   : (lead & 0xF8) == 0xF0 ? 3
                                                           : 4;
        if (follow == 4 || (follow > 0 && i + follow >= text.size()))
            return false;
        for (std::size_t k = 1; k <= follow; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += follow + 1;
    }
    return true;
}

TEST(TranslationTablesTest, EveryFullLanguageHasEveryEnglishKeyWithItsShape)
{
    for (const char* module : kTranslatedModules) {
        const auto english = readTranslationTable(std::string("lang/") + module + ".en-us.txt");
        ASSERT_FALSE(english.empty()) << module;
        for (const char* code : kFullLanguages) {
            const std::string name = std::string("lang/") + module + "." + code + ".txt";
            const auto table = readTranslationTable(name);
            for (const auto& [key, line] : english) {
                const auto found = table.find(key);
                if (found == table.end()) {
                    ADD_FAILURE() << name << " lacks " << key;
                    continue;
                }
                EXPECT_EQ(found->second.flag, line.flag) << name << " " << key;
                EXPECT_EQ(textShape(found->second.text), textShape(line.text))
                    << name << " " << key << ": parameters or line breaks differ from English";
                EXPECT_TRUE(isValidUtf8(found->second.text)) << name << " " << key;
                if (found->second.text == line.text && key.rfind("NETWORK_TYPE_", 0) != 0) {
                    EXPECT_TRUE(kSameInEveryLanguage.count(line.text) ||
                                kSameAsEnglish.at(code).count(line.text))
                        << name << " " << key << " is still the English text \"" << line.text << "\"";
                }
            }
            for (const auto& [key, line] : table)
                EXPECT_TRUE(english.count(key)) << name << " has " << key << ", which English lacks";
        }
    }
}

TEST(TranslationTablesTest, BritishEnglishOnlyOverridesEnglishKeys)
{
    for (const char* module : kTranslatedModules) {
        const auto english = readTranslationTable(std::string("lang/") + module + ".en-us.txt");
        const std::string name = std::string("lang/") + module + ".en-uk.txt";
        for (const auto& [key, line] : readTranslationTable(name)) {
            const auto found = english.find(key);
            if (found == english.end()) {
                ADD_FAILURE() << name << " has " << key << ", which en-us lacks";
                continue;
            }
            EXPECT_NE(line.text, found->second.text) << name << " " << key << " repeats the en-us text";
            EXPECT_EQ(textShape(line.text), textShape(found->second.text)) << name << " " << key;
        }
    }
}

// Two things a user tells apart get two words: the server's Stop button and the tray's Quit, a
// paused queue and a document on hold.
TEST(TranslationTablesTest, DistinctThingsHaveDistinctWords)
{
    const auto lower = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::vector<std::string> codes(std::begin(kFullLanguages), std::end(kFullLanguages));
    codes.push_back("en-us");
    for (const std::string& code : codes) {
        SCOPED_TRACE(code);
        const auto product = readTranslationTable("lang/pelrano." + code + ".txt");
        const auto print = readTranslationTable("lang/print." + code + ".txt");
        std::string quit = lower(product.at("QUIT_APPNAME").text);
        quit.erase(quit.find("^0"), 2);
        const std::string stop = lower(product.at("STOP").text);
        EXPECT_EQ(quit.find(stop), std::string::npos) << "Stop \"" << stop << "\" in Quit \"" << quit << "\"";
        EXPECT_NE(product.at("PAUSED").text, print.at("HOLD").text);
    }
}

TEST(TranslationTablesTest, TheShapeCheckSeesWhatItGuards)
{
    EXPECT_EQ(textShape("a ^0 b ^1\\nc").first, (std::multiset<char>{'0', '1'}));
    EXPECT_EQ(textShape("a ^0 b ^1\\nc").second, 1);
    EXPECT_NE(textShape("^0 and ^1"), textShape("^0 and ^0"));
    EXPECT_TRUE(isValidUtf8("Grüße, 日本語"));
    EXPECT_FALSE(isValidUtf8("Gr\xfc\xdf"));
    EXPECT_FALSE(isValidUtf8("\xe6\x97"));
}

} // namespace
} // namespace pelrano
