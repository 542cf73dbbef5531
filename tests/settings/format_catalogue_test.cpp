#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/text/app_language.h"
#include "settings/format_attributes.h"
#include "settings/preferences.h"
#include "support/scoped_locale.h"
#include "support/settings_fixture.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// One line per entry and per attribute: name, type, the TS flag and the options.
std::string dump(const FormatAttributesList& catalogue)
{
    std::string text;
    for (const auto& entry : catalogue) {
        text += "[" + utf8(entry->name) + "]\n";
        for (const auto& attribute : entry->attributes) {
            text += "  " + utf8(attribute->name) + " | " + utf8(attribute->type);
            if ((attribute->flags & FormatAttribute::kTSFlag) != 0)
                text += " | TS";
            if (!attribute->value.isEmpty())
                text += " | value=" + utf8(attribute->value);
            for (const UString& option : attribute->options)
                text += "\n    - " + utf8(option);
            text += "\n";
        }
    }
    return text;
}

// Compares with tests/settings/data/catalogue/<name>.txt; PELRANO_UPDATE_GOLDEN=1 rewrites it.
void expectGolden(const std::string& name, const std::string& text)
{
    const std::string path = std::string(PELRANO_TEST_DATA_DIR) + "/catalogue/" + name + ".txt";
    if (const char* update = std::getenv("PELRANO_UPDATE_GOLDEN"); update != nullptr && *update == '1')
        test::writeWholeFile(path, text);
    EXPECT_EQ(text, test::readWholeFile(path)) << path;
}

PrinterFacts printer(const char* name, bool duplex, bool fax, std::vector<const char*> trays = {})
{
    PrinterFacts facts;
    facts.name = name;
    facts.duplex = duplex;
    facts.fax = fax;
    for (const char* tray : trays)
        facts.trayNames.emplace_back(tray);
    return facts;
}

class FormatCatalogue : public SettingsTest {
protected:
    Preferences& settings(std::vector<PrinterFacts> printers, std::vector<const char*> coverPages = {})
    {
        PreferencesContext c = context();
        c.printerFacts = [printers](std::vector<PrinterFacts>& out) { out = printers; };
        c.folders.startupDataFolder = UString(((m_root / "data").string() + "/").c_str());
        std::filesystem::create_directories(m_root / "data");
        m_settings = std::make_unique<Preferences>(c);
        for (const char* name : coverPages)
            m_settings->coverSheets.append(name);
        return *m_settings;
    }

    std::unique_ptr<Preferences> m_settings;
};

TEST_F(FormatCatalogue, GoldenDumps)
{
    const struct {
        const char* name;
        std::vector<PrinterFacts> printers;
        std::vector<const char*> coverPages;
    } cases[] = {
        {"no_printers", {}, {}},
        {"one_duplex_among_several",
         {printer("Alpha", false, false), printer("Beta", true, false), printer("Gamma", false, false)},
         {"Memo.txt", "Minutes.final.txt", ".hidden", "a.b\\c"}},
        {"printer_with_trays",
         {printer("Office", false, false, {"Tray 1", "Manual feed"}), printer("Fax", false, true, {"Main"})},
         {}},
        {"printer_named_pdf", {printer("PDF", true, false)}, {}},
    };
    for (const auto& c : cases) {
        Preferences& prefs = settings(c.printers, c.coverPages);
        prefs.buildFormatAttributes();
        expectGolden(c.name, dump(prefs.getFormatAttributesList()));
    }
}

TEST_F(FormatCatalogue, AddFormatOption)
{
    Preferences& prefs = settings({printer("PDF", false, false)});
    prefs.buildFormatAttributes();
    for (const char* name : {"Card 2", "Badge"})
        prefs.addFormatOption("CONT", UString(name));
    prefs.addFormatOption("JPEG", UString("Poster"));
    prefs.addFormatOption("JPEG", UString("Poster"));
    const std::string before = dump(prefs.getFormatAttributesList());
    for (const char* code : {"jpeg", "TEXT", "PDF", "NONE"})
        prefs.addFormatOption(code, UString("ignored"));
    EXPECT_EQ(dump(prefs.getFormatAttributesList()), before);

    const FormatAttributesList& catalogue = prefs.getFormatAttributesList();
    const FormatAttributes& jpeg = *catalogue[0];
    ASSERT_EQ(jpeg.attributes.size(), 5u);
    EXPECT_EQ(utf8(jpeg.attributes[4]->name), "Custom template");
    EXPECT_EQ(utf8(jpeg.attributes[4]->type), "attrOption");
    EXPECT_EQ(jpeg.attributes[4]->options.size(), 2u);
    const std::vector<UString>& layouts = catalogue[1]->attributes[0]->options;
    ASSERT_EQ(layouts.size(), 4u);
    EXPECT_EQ(utf8(layouts[2]), "Card 2");
    EXPECT_EQ(utf8(layouts[3]), "Badge");
    // The printer named "PDF" comes after the format entry, which keeps its two attributes.
    EXPECT_EQ(catalogue[3]->attributes.size(), 2u);
    EXPECT_EQ(catalogue[6]->attributes.size(), 1u);

    // A new build drops the added options.
    prefs.buildFormatAttributes();
    EXPECT_EQ(catalogue[0]->attributes.size(), 4u);
    EXPECT_EQ(catalogue[1]->attributes[0]->options.size(), 2u);
}

TEST_F(FormatCatalogue, NamesStayEnglishInAnotherLanguage)
{
    Preferences& prefs = settings({printer("P", true, true, {"T"})});
    prefs.buildFormatAttributes();
    const std::string english = dump(prefs.getFormatAttributesList());
    AppLanguage::shared().setLanguage("de");
    prefs.buildFormatAttributes();
    EXPECT_EQ(dump(prefs.getFormatAttributesList()), english);
}

TEST(FormatAttributeTest, NumberValuesAreWholeNumbersWithoutADecimalPoint)
{
    const std::vector<std::pair<double, const char*>> cases = {
        {12, "12"},    {0, "0"},      {-0.4, "0"}, {2.5, "3"},         {-2.5, "-3"},
        {99.49, "99"}, {99.5, "100"}, {-7, "-7"},  {32767.2, "32767"}, {1e15, "1000000000000000"},
    };
    for (const char* name : {"C", "de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        const test::ScopedLocale locale(name);
        ASSERT_TRUE(locale.ok()) << name << " is not installed (scripts/deps.sh generates it)";
        for (const auto& [number, text] : cases) {
            FormatAttribute attribute("attrNumber");
            attribute.value = "old";
            attribute.setNumberValue(number);
            EXPECT_EQ(utf8(attribute.value), text) << number << " under " << name;
        }
    }
}

TEST_F(FormatCatalogue, AttributesAreFoundByTheEnglishTextOfTheirKey)
{
    Preferences& prefs = settings({printer("P", true, true, {"T"})});
    AppLanguage::shared().setLanguage("de");
    prefs.buildFormatAttributes();
    const FormatAttributes* text = findFormat(prefs.getFormatAttributesList(), UString("TEXT"));
    ASSERT_NE(text, nullptr);
    const FormatAttributes* pdf = findFormat(prefs.getFormatAttributesList(), UString("PDF"));
    ASSERT_NE(pdf, nullptr);
    struct Case {
        const FormatAttributes* entry;
        const char* key;
        const char* found; // the attribute's name, or null
    };
    for (const Case& c :
         {Case{text, "TEMPLATE_MARGINS", "Margins"}, Case{text, "PAGE_RANGE_TO", "Print to page"},
          Case{text, "PRINT_DUPLEX", "Duplex printing"}, Case{pdf, "TEMPLATE_MARGINS", nullptr},
          Case{text, "TEMPLATE_IMAGE_SIZE", nullptr}, Case{text, "NO_SUCH_KEY", nullptr}}) {
        SCOPED_TRACE(c.key);
        const FormatAttribute* attribute = c.entry->findAttributeByKey(c.key);
        if (c.found == nullptr) {
            EXPECT_EQ(attribute, nullptr);
        } else {
            ASSERT_NE(attribute, nullptr);
            EXPECT_EQ(utf8(attribute->name), c.found);
            EXPECT_EQ(attribute, c.entry->findAttribute(UString(c.found)));
        }
    }
    EXPECT_EQ(text->findAttribute(UString("margins")), nullptr) << "names compare exactly";
}

// A print request's options by name.
class FakeRequest : public PrintOptionSource {
public:
    bool getFormatAttribute(UString& out, const char* name) const override
    {
        out.clear();
        const auto found = values.find(name);
        if (found == values.end())
            return false;
        out = UString(found->second.c_str());
        return !out.isEmpty();
    }
    std::map<std::string, std::string> values;
};

class CoverPages : public FormatCatalogue {
protected:
    std::filesystem::path coverFolder()
    {
        return std::filesystem::path(utf8(m_settings->programFolders().getCoverPagesDirectory()));
    }
};

TEST_F(CoverPages, ListsTextTemplates)
{
    Preferences& prefs = settings({});
    const std::filesystem::path folder = coverFolder();
    for (const char* name : {"Memo.txt", "Notes.TXT", "readme.rtf", ".hidden.txt"})
        test::writeWholeFile((folder / name).string(), "x");
    std::filesystem::create_directory(folder / "Old.txt");
    prefs.readCoverSheets();
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < prefs.coverSheets.count(); ++i)
        names.push_back(utf8(*prefs.coverSheets.get(i)));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Memo.txt", "Notes.TXT"}));
    EXPECT_TRUE(logged("Checking cover sheets"));
    EXPECT_TRUE(logged("Cover sheets:"));
    EXPECT_TRUE(logged("Memo.txt"));
}

TEST_F(CoverPages, FillTable)
{
    Preferences& prefs = settings({});
    const std::filesystem::path folder = coverFolder();
    test::writeWholeFile((folder / "Memo.txt").string(),
                         "To: <Name> (<FAX NUMBER>)\nFrom: <from name>\nPages: <PAGES>, <pages>");
    test::writeWholeFile((folder / "Accents.txt").string(), "\xEF\xBB\xBF\x46\xC3\xBCr <name>");
    test::writeWholeFile((folder / "Nested.txt").string(), "<name>");
    // The files each refused name would reach were it taken as a path: without the refusal
    // their text would be the cover sheet.
    test::writeWholeFile((folder / ".." / "secret.txt").string(), "SECRET one folder up");
    test::writeWholeFile((folder / "a\\Memo.txt").string(), "SECRET behind a backslash");
    test::writeWholeFile((folder / "c:Memo.txt").string(), "SECRET behind a colon");
    std::filesystem::create_directory(folder / "sub");
    test::writeWholeFile((folder / "sub" / "x.txt").string(), "SECRET in a subfolder");
    const struct {
        const char* name;
        std::map<std::string, std::string> values;
        const char* text;
    } cases[] = {
        {"all fields",
         {{"Cover page", "Memo"}, {"Fax Recipient Name", "Bob"}, {"Fax Number", "555"}, {"From name", "Ann"}},
         "To: Bob (555)\nFrom: Ann\nPages: 4, 4"},
        {"missing fax number",
         {{"Cover page", "Memo"}, {"Fax Recipient Name", "Bob"}},
         "To: Bob ()\nFrom: \nPages: 4, 4"},
        {"bom kept as UTF-8",
         {{"Cover page", "Accents"}, {"Fax Recipient Name", "Zo\xC3\xAB"}},
         "F\xC3\xBCr Zo\xC3\xAB"},
        {"later placeholder inside a value",
         {{"Cover page", "Nested"}, {"Fax Recipient Name", "<pages>"}},
         "4"},
        {"no cover page", {{"Fax Recipient Name", "Bob"}}, ""},
        {"parent folder refused", {{"Cover page", "../secret"}}, ""},
        {"subfolder refused", {{"Cover page", "sub/x"}}, ""},
        {"backslash refused", {{"Cover page", "a\\Memo"}}, ""},
        {"colon refused", {{"Cover page", "c:Memo"}}, ""},
        {"missing template", {{"Cover page", "Nope"}}, ""},
    };
    for (const auto& c : cases) {
        FakeRequest request;
        request.values = c.values;
        UString text;
        prefs.fillCoverPage(text, request, 3);
        EXPECT_EQ(utf8(text), c.text) << c.name;
    }
}

} // namespace
} // namespace pelrano
