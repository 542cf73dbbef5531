// ADD of the APPS page: what a typed file type adds to the helper applications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/prefs/helper_file_types.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

// Feeds typed file types one after another to addHelperFileType() on a single list, then reads the
// list back through typesOf() to see what was added and in which order.
std::vector<std::string> typesOf(const List<HelperApp>& apps)
{
    std::vector<std::string> types;
    for (std::int32_t i = 0; i < apps.count(); ++i)
        types.push_back(utf8Of(apps.get(i)->fileType()));
    return types;
}

TEST(HelperFileTypes, TypedTypesAreAddedOnceWithTheDesktopsApplication)
{
    List<HelperApp> apps(true, 10);
    apps.append(new HelperApp(UString("docx"), UString("/usr/bin/writer")));
    struct Case {
        const char* typed;
        AddedFileType result;
    };
    // The order matters, as the cases share one list: ".pdf" is added first, which makes "pdf" and
    // "PDF" known. One leading dot and the outer blanks are dropped, so "..tar" is stored as
    // ".tar" and "." counts as empty. Case is ignored beyond ASCII too, while the first spelling,
    // "Ünï", is the one kept.
    const Case cases[] = {
        {".pdf", AddedFileType::Added},   {"pdf", AddedFileType::Known},  {"PDF", AddedFileType::Known},
        {" .odt ", AddedFileType::Added}, {"", AddedFileType::Empty},     {"  ", AddedFileType::Empty},
        {".", AddedFileType::Empty},      {"DOCX", AddedFileType::Known}, {"..tar", AddedFileType::Added},
        {"Ünï", AddedFileType::Added},    {"ünï", AddedFileType::Known},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addHelperFileType(apps, UString(c.typed)), c.result) << c.typed;
    EXPECT_EQ(typesOf(apps), (std::vector<std::string>{"docx", "pdf", "odt", ".tar", "Ünï"}));
    EXPECT_TRUE(apps.get(1)->applicationPath().isEmpty());
    EXPECT_EQ(utf8Of(apps.get(0)->applicationPath()), "/usr/bin/writer");
}

} // namespace
} // namespace pelrano
