// The update list: its reading, the choice of the release to offer and the release summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/updater/update_parser.h"
#include "core/errors/c_exception.h"

namespace pelrano::test {
namespace {

// The parser fills the vector it was given, so the vector is declared first and outlives it. An
// exception from the parse passes through to the caller, which the test of misplaced fields relies
// on.
std::vector<UpdateInfo> parseList(const std::string& list)
{
    std::vector<UpdateInfo> releases;
    UpdateParser parser(releases);
    parser.parse(UString(list.c_str()));
    return releases;
}

// The default address matters: a release without one is not kept, as the row with just a date
// shows. The texts are inserted as they are, without escaping.
std::string release(const std::string& version,
                    const std::string& more = "<url>https://d.example/p.deb</url>")
{
    return "<release><version>" + version + "</version>" + more + "</release>";
}

// The versions kept, in order, and the one offered.
std::string offered(const std::string& list)
{
    const UpdateSelection selection = selectUpdates(parseList(list), UString("3.2.0.7"));
    std::string out;
    // A star stands before the offered release and a blank follows every version, so "3.2.1 3.3 *4
    // " means three kept and the last offered. With nothing kept the loop does not run and the
    // selected index is not looked at.
    for (std::size_t i = 0; i < selection.releases.size(); ++i) {
        out += i == selection.selected ? "*" : "";
        out += utf8Of(selection.releases[i].version) + " ";
    }
    return out;
}

TEST(UpdateParserTest, WhichReleasesAreKeptAndWhichIsOffered)
{
    struct Case {
        std::string list;
        const char* expected;
    };
    const Case cases[] = {
        {release("3.2.0.7") + release("3.2.0.8"), "*3.2.0.8 "},
        {release("3.2.0.10") + release("3.2.0.6"), "*3.2.0.10 "},
        {release("3.2.1") + release("3.3") + release("4"), "3.2.1 3.3 *4 "},
        {release("v3.3") + release("  3.3"), "*  3.3 "},
        {release("3.2.1.5") + release("3.2.2.0"), "3.2.1.5 *3.2.2.0 "},
        {release("3.2.2.0") + release("3.2.1.5"), "*3.2.2.0 3.2.1.5 "},
        {release("3.3") + release("3.3.0.0"), "*3.3 3.3.0.0 "},
        {release("3.1") + release("3.3") + release("3.3.0.0"), "*3.3 3.3.0.0 "},
        {release("3.4", "<date>d</date>"), ""},
        {release("") + "<release></release>", ""},
        {"", ""},
        {"<html><body><p>Not found</p></body></html>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offered(c.list), c.expected) << c.list;
}

TEST(UpdateParserTest, TheLinuxElementWinsOverTheGenericAddress)
{
    struct Case {
        const char* fields;
        const char* url;
    };
    // The Linux address wins in either order, but its element name must be in lower case. Among
    // generic addresses the first that is not blank stays, and the blanks around it are kept.
    const Case cases[] = {
        {"<url_linux>https://d.example/l.deb</url_linux><url>https://d.example/g</url>",
         "https://d.example/l.deb"},
        {"<url>https://d.example/g</url><url_linux>https://d.example/l.deb</url_linux>",
         "https://d.example/l.deb"},
        {"<url>https://d.example/g</url><url>https://d.example/second</url>", "https://d.example/g"},
        {"<URL_LINUX>https://d.example/l.deb</URL_LINUX><url>https://d.example/g</url>",
         "https://d.example/g"},
        {"<url_6.1>https://d.example/w</url_6.1><url> spaced </url>", " spaced "},
        {"<url>  </url><url>https://d.example/g</url>", "https://d.example/g"},
    };
    for (const Case& c : cases) {
        const std::vector<UpdateInfo> releases =
            parseList(std::string("<release>") + c.fields + "</release>");
        // The size is asserted because the next line reads the first element.
        ASSERT_EQ(releases.size(), 1u) << c.fields;
        EXPECT_EQ(utf8Of(releases[0].url), c.url) << c.fields;
    }
    const std::vector<UpdateInfo> late = parseList("<release></release><version>3.3</version>");
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(utf8Of(late[0].version), "3.3") << "a field after the end tag fills the last release";
    EXPECT_EQ(parseList("<release/>").size(), 0u) << "read as the name \"release/\"";
    EXPECT_EQ(parseList("<release />").size(), 1u);
}

TEST(UpdateParserTest, AFieldBeforeAnyReleaseFailsTheList)
{
    // A version or address needs a release to be stored in, and before the first start tag there
    // is none, so the parse throws instead of dropping the value.
    EXPECT_THROW(parseList("<version>3.3</version><release></release>"), CException);
    EXPECT_THROW(parseList("<url>https://d.example/p</url>"), CException);
    EXPECT_NO_THROW(parseList("<title>3.3</title><release></release>")) << "other elements are ignored";
}

TEST(UpdateParserTest, VersionsCompareFieldByField)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"3.2.0.10", "3.2.0.7", 1},
        {"3.3", "3.3.0.0", 0},
        {"3.2.0.7", "3.2.0.7", 0},
        {"4", "3.99.99", 1},
        {"3.2", "3.2.0.1", -1},
        {"3.3beta", "3.3", 0},
        {"99999999999.1", "999999999.2", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVersionFields(versionFields(UString(c.a)), versionFields(UString(c.b))), c.order)
            << c.a << " against " << c.b;
    // Without a leading digit there are no fields at all, which fits the table above, where v3.3
    // is not offered.
    EXPECT_TRUE(versionFields(UString("v3.3")).empty());
    EXPECT_TRUE(versionFields(UString("")).empty());
}

TEST(UpdateParserTest, TheSummaryListsEveryKeptRelease)
{
    const std::vector<UpdateInfo> releases = parseList(
        release("3.3", "<date>1 May</date><description>Faster.\r\nSafer.</description>"
                       "<url>https://d.example/a.deb</url>") +
        release("3.4", "<date>2 June</date><description>More.</description><url>https://d.example/b</url>"));
    // The letter v, the version, the date and the dashes make one line and the description
    // follows. The line break stands between releases, not after the last one, and breaks inside a
    // description stay as they are.
    EXPECT_EQ(utf8Of(releaseSummary(releases)), "v3.3 1 May ------------ \r\nFaster.\r\nSafer.\r\n"
                                                "v3.4 2 June ------------ \r\nMore.");
    EXPECT_EQ(utf8Of(releaseSummary({})), "");
}

} // namespace
} // namespace pelrano::test
