// Which sheet the banner shows: the rules of its actions, the sheet's picture and duration, and
// the rotation through the sheets on a fake clock with a scripted random source.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/banners/update_info_test_support.h"

namespace pelrano {
namespace {

using test::bannerConfig;
using test::bannerSheet;

class UpdateInfoRotationTest : public ::testing::Test, public test::BannerManagerFixture {
protected:
    void SetUp() override
    {
        settings.clientAppCodes.add(UString("pip"));
        settings.clientPlatforms.add(UString("iPhone"));
    }
    // Loads the sheets into a new manager.
    std::unique_ptr<UpdateInfoManager> load(const std::string& sheets, const std::string& order = "file")
    {
        writeConfig(bannerConfig(sheets, order));
        auto manager = std::make_unique<UpdateInfoManager>(services());
        EXPECT_TRUE(manager->loadConfig());
        return manager;
    }
};

TEST_F(UpdateInfoRotationTest, RulesPassByPrefixKeyAndValue)
{
    UpdateInfoManager manager(services());
    const std::pair<const char*, bool> cases[] = {
        {"app:pip", true},
        {"+app:pip", true},
        {"<app:pip", true},
        {"-app:pip", false},
        {"app:pad", false},
        {"-app:pad", true},
        {"app", false},
        {"-app", true},
        {"app:pip:ignored", true},
        {"app:pi", false},
        {"device:iPhone", true},
        {"-device:iPhone", false},
        {"device:iphone", false},
        {"platform:Windows", true},
        {"platform:windows", false},
        {"-platform:windows", true},
        {">platform:Windows", true},
        // The running version is 3.2.
        {"<version:4.1.0.2", true},
        {"<version:3.10", false},
        {">version:3.1.9", true},
        {"+version:3.2.9", true},
        {"-version:3.2", false},
        {">version:not a number", true},
        {"version:9.9", true},
        {" app:pad", true},
        {"App:pad", true},
        {"--app:pip", true},
        {"-", true},
        {":app", false},
        {"", false},
    };
    for (const auto& [rule, passes] : cases)
        EXPECT_EQ(manager.ruleMatches(UString(rule)), passes) << rule;
}

TEST_F(UpdateInfoRotationTest, ASheetShowsItsFirstPassingActionOnlyWithItsPicture)
{
    writePictures({"a.png", "b.png"});
    auto manager =
        load(bannerSheet("a.png", 15,
                         {{"", {}},
                          {"https://refused.example/", {"app:pad"}},
                          {"https://chosen.example/", {"device:iPhone", "-app:pcl"}},
                          {"https://later.example/", {}}}) +
             bannerSheet("b.png", 0, {{"https://b.example/", {"app:pad"}}}) + bannerSheet("b.png", -4, {}));
    const auto& sheets = manager->sheets();
    ASSERT_TRUE(manager->showSheet(sheets[0], false));
    EXPECT_EQ(banners, (decltype(banners){{"https://chosen.example/", picture("a.png")}}));
    EXPECT_EQ(manager->nextSheetTime(), monotonic + 15);

    // Shown again: nothing is redrawn, the duration starts over.
    monotonic += 10;
    ASSERT_TRUE(manager->showSheet(sheets[0], false));
    EXPECT_EQ(banners.size(), 1U);
    EXPECT_EQ(manager->nextSheetTime(), monotonic + 15);

    // No passing action: refused, nothing changes. By force: its first action, unchecked.
    EXPECT_FALSE(manager->showSheet(sheets[1], false));
    EXPECT_EQ(manager->nextSheetTime(), monotonic + 15);
    ASSERT_TRUE(manager->showSheet(sheets[1], true));
    EXPECT_EQ(banners.back(), std::make_pair(std::string("https://b.example/"), picture("b.png")));
    EXPECT_EQ(manager->nextSheetTime(), 0) << "duration 0: no timed change";

    // A sheet without actions is never shown, not even by force.
    EXPECT_FALSE(manager->showSheet(sheets[2], false));
    EXPECT_FALSE(manager->showSheet(sheets[2], true));

    // Its picture gone, a sheet is refused even by force.
    ::unlink(picture("a.png").c_str());
    EXPECT_FALSE(manager->showSheet(sheets[0], true));
    EXPECT_EQ(banners.size(), 2U);
}

TEST_F(UpdateInfoRotationTest, FileOrderWrapsAndFallsBackToTheFirstSheetByForce)
{
    writePictures({"a.png", "b.png", "c.png"});
    auto manager = load(bannerSheet("a.png", 5, {{"https://a.example/", {}}}) +
                        bannerSheet("b.png", 5, {{"https://b.example/", {"-app:pip"}}}) +
                        bannerSheet("c.png", 5, {{"https://c.example/", {}}}));
    manager->showFirstSheet();
    EXPECT_EQ(manager->currentSheetIndex(), 0);
    // b is refused: c, then around to a.
    monotonic += 5;
    manager->idle();
    EXPECT_EQ(manager->currentSheetIndex(), 2);
    monotonic += 4.5;
    manager->idle();
    EXPECT_EQ(manager->currentSheetIndex(), 2) << "not due yet";
    monotonic += 0.5;
    manager->idle();
    EXPECT_EQ(manager->currentSheetIndex(), 0);
    EXPECT_EQ(banners.size(), 3U);
    EXPECT_EQ(banners[1].first, "https://c.example/");
    EXPECT_EQ(banners[2].first, "https://a.example/");

    // Every sheet refused: the first by force, the index at the one tried last.
    auto refused = load(bannerSheet("a.png", 5, {{"https://a.example/", {"app:none"}}}) +
                        bannerSheet("b.png", 5, {{"https://b.example/", {"app:none"}}}) +
                        bannerSheet("c.png", 5, {{"https://c.example/", {"app:none"}}}));
    banners.clear();
    refused->showFirstSheet();
    EXPECT_EQ(banners, (decltype(banners){{"https://a.example/", picture("a.png")}}));
    EXPECT_EQ(refused->currentSheetIndex(), 2);
}

TEST_F(UpdateInfoRotationTest, RandomOrderDrawsOnlyTheStartingPoint)
{
    writePictures({"a.png", "b.png", "c.png"});
    auto manager = load(bannerSheet("a.png", 5, {{"https://a.example/", {}}}) +
                            bannerSheet("b.png", 5, {{"https://b.example/", {"-app:pip"}}}) +
                            bannerSheet("c.png", 0, {{"https://c.example/", {}}}),
                        "random");
    ASSERT_TRUE(manager->randomOrder());
    randoms = {32767 /* 32767 % 3 = 1: b refused, c */, 3 /* a */, 3 /* a again */};
    manager->showFirstSheet();
    EXPECT_EQ(manager->currentSheetIndex(), 2);
    EXPECT_EQ(manager->nextSheetTime(), 0) << "c stays until something else changes the banner";
    manager->showNextSheet();
    EXPECT_EQ(manager->currentSheetIndex(), 0);
    monotonic += 5;
    manager->idle();
    EXPECT_EQ(manager->currentSheetIndex(), 0);
    EXPECT_EQ(banners.size(), 2U) << "the same sheet drawn again is not redrawn";
    EXPECT_EQ(manager->nextSheetTime(), monotonic + 5);
}

TEST_F(UpdateInfoRotationTest, AnEmptySetShowsNothing)
{
    UpdateInfoManager manager(services());
    manager.showFirstSheet();
    EXPECT_FALSE(manager.showNextSheet());
    EXPECT_TRUE(banners.empty());
    EXPECT_EQ(manager.currentSheetIndex(), 0);
}

} // namespace
} // namespace pelrano
