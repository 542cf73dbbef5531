// The template manager: which files of the templates folder load, the names they are offered
// under, and lookups that reload edited files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/system/file_utils.h"
#include "printing/queue_document.h"
#include "printing/support/printing_fixture.h"
#include "printing/templates/template_manager.h"
#include "settings/format_attributes.h"

namespace pelrano::test {
namespace {

// Checks which files a template manager takes from its folder and how it follows later changes to
// them. A test writes files, calls initialise() once, and then compares three views: the templates
// held, the names offered in the contact layout option, and what a request naming a layout gets.
// These can differ, since a lookup may reload or drop a template while the offered names stay as
// they were.
std::string templateText(const char* type, const char* more = "")
{
    return std::string("<template><type>") + type + "</type>" + more + "</template>";
}

// The manager is a member and so is constructed before the constructor body builds the format
// attributes. It loads nothing until initialise(), which each test calls after writing its files.
class TemplateManagerTest : public PrintingFixture {
protected:
    TemplateManagerTest()
    {
        preferences->buildFormatAttributes();
        folder = preferences->programFolders().getTemplatesDirectory().toMultiByte(65001);
    }
    void write(const std::string& name, const std::string& text)
    {
        writeWholeFile(folder + "/" + name, text);
    }
    // The contact layout option's values.
    std::vector<std::string> offered()
    {
        std::vector<std::string> values;
        // The contact layout is the first attribute of the "CONT" entry. Its options hold the
        // built-in Card and List followed by the template names.
        for (const auto& entry : preferences->getFormatAttributesList())
            if (entry->name.equals("CONT"))
                for (const UString& option : entry->attributes.front()->options)
                    values.emplace_back(option.toMultiByte(65001));
        return values;
    }
    std::vector<std::string> loaded()
    {
        std::vector<std::string> names;
        for (const auto& kept : templates.templates())
            names.emplace_back(kept->name.toMultiByte(65001));
        return names;
    }
    // A null layout leaves the attribute off the request altogether, which is a different case
    // from naming a layout that does not exist.
    ContactTemplate* lookup(const char* layout)
    {
        QueueDocument request;
        if (layout != nullptr)
            request.addFormatAttribute(UString("Contact layout"), UString(layout));
        return templates.templateForRequest(request);
    }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    std::size_t loggedCount(const std::string& text) const
    {
        std::size_t count = 0;
        for (const std::string& line : logger.lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    std::string folder;
    TemplateManager templates{logger, *preferences};
};

using Names = std::vector<std::string>;

TEST_F(TemplateManagerTest, OnlyLowerCaseTxtFilesWithTheMarkerAndTypeLoad)
{
    write("A.txt", templateText("contact"));
    write("B.TXT", templateText("contact"));
    write(".hidden.txt", templateText("contact"));
    write("C.txt", "<template><name>C</name></template>");
    write("D.txt", templateText("Contact"));
    write("Badge.txt", templateText("contact", "<name>Name badge</name>"));
    // Only the last extension is removed, so this one is offered as "X.txt" beside the "X" of the
    // next file. It is written first but listed second, so the order does not follow the writing.
    write("X.txt.txt", templateText("contact"));
    write("X.txt", templateText("contact"));
    std::filesystem::create_directory(folder + "/Folder.txt");
    templates.initialise();

    EXPECT_EQ(loaded(), (Names{"A", "Name badge", "X", "X.txt"}));
    EXPECT_EQ(offered(), (Names{"Card", "List", "A", "Name badge", "X", "X.txt"}));
    EXPECT_TRUE(logger.has("Loading templates from \"" + folder + "\""));
    // A.txt, D.txt, Badge.txt, X.txt.txt and X.txt make five. D.txt is read because it has the
    // type element and is dropped only once its value proves to be "Contact".
    EXPECT_EQ(loggedCount("Loading template \""), 5u) << "the marked files, D.txt too";
    EXPECT_TRUE(logger.has("Loading template \"Badge.txt\""));
    EXPECT_FALSE(logger.has("B.TXT"));
    EXPECT_FALSE(logger.has("C.txt"));

    EXPECT_NE(lookup("Name badge"), nullptr);
    EXPECT_EQ(lookup("name badge"), nullptr) << "names compare exactly";
    // A <name> replaces the file name, so "Badge" no longer finds Badge.txt. "Card" finds nothing
    // either: it is offered, but no template stands behind it.
    EXPECT_EQ(lookup("Badge"), nullptr);
    EXPECT_EQ(lookup("Card"), nullptr);
    EXPECT_EQ(lookup(""), nullptr);
    EXPECT_EQ(lookup(nullptr), nullptr);
    EXPECT_EQ(templates.findByName(UString("A"))->filePath.toMultiByte(65001), folder + "/A.txt");
}

TEST_F(TemplateManagerTest, LookupsReloadEditedFilesAndKeepDeletedOnes)
{
    write("Labels.txt", templateText("contact", "<columns>2</columns>"));
    write("Gone.txt", templateText("contact", "<columns>5</columns>"));
    write("Retyped.txt", templateText("contact"));
    templates.initialise();
    // The log's length is kept because a reload writes a line; an unchanged count proves that the
    // repeated lookup did not read the file again.
    const std::size_t lines = logger.lines.size();

    ContactTemplate* labels = lookup("Labels");
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(lookup("Labels"), labels) << "unchanged: no reload";
    EXPECT_EQ(logger.lines.size(), lines);

    write("Labels.txt", templateText("contact", "<columns>3</columns>"));
    // The stored time is read before the next lookup, since the reload replaces the object that
    // labels points to and the pointer must not be used after it.
    setFileModificationTime(UString((folder + "/Labels.txt").c_str()), labels->fileTime - 10);
    ContactTemplate* edited = lookup("Labels");
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->columns, 3) << "a time gone back counts as a change";
    EXPECT_EQ(templates.templates().size(), 3u) << "the old object replaced";
    EXPECT_TRUE(logger.has("Loading template \"Labels.txt\""));

    std::filesystem::remove(folder + "/Gone.txt");
    ContactTemplate* gone = lookup("Gone");
    ASSERT_NE(gone, nullptr) << "a deleted file keeps its template";
    EXPECT_EQ(gone->columns, 5);

    write("Retyped.txt", templateText("Contact"));
    setFileModificationTime(UString((folder + "/Retyped.txt").c_str()), 1000);
    EXPECT_EQ(lookup("Retyped"), nullptr) << "no longer a contact template";
    // The failed reload also removes the old template, so the previous version cannot be found by
    // name any more, unlike that of a deleted file.
    EXPECT_EQ(templates.findByName(UString("Retyped")), nullptr);
    EXPECT_EQ(offered(), (Names{"Card", "List", "Gone", "Labels", "Retyped"})) << "still offered";
}

} // namespace
} // namespace pelrano::test
