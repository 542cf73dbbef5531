// Reading a banner folder's config.xml: what the parser builds, and which files loadConfig takes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/banners/update_info_parser.h"
#include "core/text/app_exception.h"
#include "tests/app/banners/update_info_test_support.h"

namespace pelrano {
namespace {

using test::bannerConfig;
using test::bannerSheet;

TEST(UpdateInfoParserTest, ElementsFillTheLastSheetAndActionWhereverTheyStand)
{
    std::vector<UpdateInfoSheet> sheets;
    UpdateInfoParser parser(sheets);
    parser.parse(UString("<u><order>random</order><sheet><duration> +12s</duration><action><rule>a</rule>"
                         "<url>one</url><rule>b</rule><url>two</url></action><action></action></sheet>"
                         "<display>late.png</display><event>abc</event><unknown>x</unknown>"
                         "<sheet><display>x &amp;amp;lt; y</display><duration>none</duration></sheet></u>"));
    ASSERT_EQ(sheets.size(), 2U);
    EXPECT_TRUE(parser.randomOrder());
    EXPECT_EQ(utf8Of(parser.event()), "abc");
    EXPECT_EQ(sheets[0].duration, 12);
    EXPECT_EQ(utf8Of(sheets[0].displayFile), "late.png") << "a display after its sheet's end still sets it";
    ASSERT_EQ(sheets[0].actions.size(), 2U);
    EXPECT_EQ(utf8Of(sheets[0].actions[0].url), "two");
    ASSERT_EQ(sheets[0].actions[0].rules.size(), 2U);
    EXPECT_EQ(utf8Of(sheets[0].actions[0].rules[1]), "b");
    EXPECT_TRUE(sheets[0].actions[1].url.isEmpty());
    // Decoded by the XML layer, then once more by the parser.
    EXPECT_EQ(utf8Of(sheets[1].displayFile), "x &lt; y");
    EXPECT_EQ(sheets[1].duration, 0);

    const struct {
        const char* xml;
        const char* code;
    } failures[] = {
        {"<u><version>2.0</version></u>", "105"},
        {"<u><version>1.0 </version></u>", "105"},
        {"<u><display>a.png</display><sheet/></u>", "100"},
        {"<u><sheet><action></action></sheet><sheet><rule>app:x</rule></sheet></u>", "100"},
        {"<u><action></action></u>", "100"},
    };
    for (const auto& row : failures) {
        std::vector<UpdateInfoSheet> none;
        UpdateInfoParser failing(none);
        try {
            failing.parse(UString(row.xml));
            ADD_FAILURE() << row.xml << " parsed";
        } catch (const AppException& e) {
            EXPECT_EQ(utf8Of(e.codeText), row.code) << row.xml;
        }
    }
}

class UpdateInfoConfigTest : public ::testing::Test, public test::BannerManagerFixture {};

TEST_F(UpdateInfoConfigTest, OnlyAWholeCheckedFileReplacesTheSheets)
{
    const std::string twoSheets = bannerSheet("a.png", 5, {{"https://a.example/", {}}}) +
                                  bannerSheet("b.png", 0, {{"https://b.example/", {"-app:x"}}});
    const std::string upper = "ABCDEF0123456789ABCDEF0123456789";
    struct Row {
        const char* name;
        std::function<void()> write;
        bool loads;
        bool random;
    };
    const Row rows[] = {
        {"valid", [&] { writeConfig(bannerConfig(twoSheets)); }, true, false},
        {"random order", [&] { writeConfig(bannerConfig(twoSheets, "random")); }, true, true},
        {"order in another case", [&] { writeConfig(bannerConfig(twoSheets, "Random")); }, true, false},
        {"no version",
         [&] {
             std::string text = bannerConfig(twoSheets);
             text.erase(text.find("<version>"), std::string("<version>1.0</version>\n").size());
             writeConfig(text);
         },
         true, false},
        {"version with a blank",
         [&] {
             std::string text = bannerConfig(twoSheets);
             text.replace(text.find("1.0</version>"), 3, "1.0 ");
             writeConfig(text);
         },
         false, false},
        {"digest in upper case", [&] { writeConfig(bannerConfig(twoSheets), &upper); }, false, false},
        {"no digest",
         [&] {
             std::string text = bannerConfig(twoSheets);
             text.erase(text.find("<event>"), std::string("<event>@EVENT@</event>\n").size());
             writeConfig(text);
         },
         false, false},
        {"one byte changed",
         [&] {
             writeConfig(bannerConfig(twoSheets));
             std::string text = test::readWholeFile(content("config.xml"));
             text[text.find("<duration>5")] = '[';
             test::writeWholeFile(content("config.xml"), text);
         },
         false, false},
        {"missing picture",
         [&] {
             writeConfig(bannerConfig(twoSheets + bannerSheet("c.png", 5, {{"https://c.example/", {}}})));
         },
         false, false},
        {"display outside the folder",
         [&] {
             writeConfig(bannerConfig(twoSheets + bannerSheet("../a.png", 5, {{"https://c.example/", {}}})));
         },
         false, false},
        {"empty display",
         [&] {
             writeConfig(bannerConfig(bannerSheet("", 5, {{"https://c.example/", {}}})));
         },
         false, false},
        {"misplaced rule",
         [&] { writeConfig(bannerConfig(twoSheets + "<sheet><rule>app:x</rule></sheet>")); }, false, false},
        {"no sheet", [&] { writeConfig(bannerConfig("")); }, false, false},
        {"no file", [&] { ::unlink(content("config.xml").c_str()); }, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writePictures({"a.png", "b.png", "a.png"});
        // A loaded set that a refused file must leave in place.
        UpdateInfoManager manager(services());
        writeConfig(bannerConfig(bannerSheet("a.png", 9, {{"https://old.example/", {}}}), "random"));
        ASSERT_TRUE(manager.loadConfig());
        logLines.clear();
        row.write();
        EXPECT_EQ(manager.loadConfig(), row.loads);
        if (row.loads) {
            ASSERT_EQ(manager.sheets().size(), 2U);
            EXPECT_EQ(utf8Of(manager.sheets()[1].actions[0].rules[0]), "-app:x");
            EXPECT_EQ(manager.randomOrder(), row.random);
        } else {
            ASSERT_EQ(manager.sheets().size(), 1U);
            EXPECT_EQ(manager.sheets()[0].duration, 9);
            EXPECT_TRUE(manager.randomOrder());
        }
    }
}

TEST_F(UpdateInfoConfigTest, AParseFailureIsLoggedWithItsCode)
{
    writePictures({"a.png"});
    std::string text = bannerConfig(bannerSheet("a.png", 5, {{"https://a.example/", {}}}));
    text.replace(text.find("1.0</version>"), 3, "2.0");
    writeConfig(text);
    UpdateInfoManager manager(services());
    EXPECT_FALSE(manager.loadConfig());
    EXPECT_EQ(logLines, std::vector<std::string>{
                            "Error in upateInfo config parse: Pelrano Upgrade required - updateInfo 105"});
}

TEST_F(UpdateInfoConfigTest, TheEntityDecodedTwiceReachesTheRecords)
{
    writePictures({"a.png"});
    writeConfig(bannerConfig(bannerSheet("a.png", 5, {{"https://a.example/?x=1&amp;lt;", {}}})));
    UpdateInfoManager manager(services());
    ASSERT_TRUE(manager.loadConfig());
    EXPECT_EQ(utf8Of(manager.sheets()[0].actions[0].url), "https://a.example/?x=1<");
}

} // namespace
} // namespace pelrano
