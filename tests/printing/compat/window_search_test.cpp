#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printing/compat/window_search.h"
#include "printing/support/fake_window_tree.h"

namespace pelrano::test {
namespace {

class WindowSearchTest : public ::testing::Test {
protected:
    FakeWindowTree tree;
    SteppingAutomationClock clock;
};

TEST_F(WindowSearchTest, LimitZeroIsOneSearchAndOnePause)
{
    const WindowHandle parent = tree.add(0, "#32770", 0);
    tree.add(parent, "Button", 2);
    EXPECT_EQ(findChildWindow(tree, clock, 1, "Button", parent, nullptr, 0), 0u);
    EXPECT_EQ(clock.pauses, (std::vector<std::int64_t>{200}));
}

TEST_F(WindowSearchTest, AFoundControlReturnsWithoutPausing)
{
    const WindowHandle parent = tree.add(0, "#32770", 0);
    const WindowHandle box = tree.add(parent, "Group", 5);
    const WindowHandle grandchild = tree.add(box, "Button", 1, "OK");
    tree.add(parent, "Button", 1, "Later");
    EXPECT_EQ(findChildWindow(tree, clock, 1, nullptr, parent, "", 3), grandchild);
    EXPECT_TRUE(clock.pauses.empty());
}

TEST_F(WindowSearchTest, ClassAndTextMatchExactlyInTheirFirst199Bytes)
{
    const WindowHandle parent = tree.add(0, "#32770", 0);
    const std::string longText(250, 'x');
    const WindowHandle longButton = tree.add(parent, "Button", 7, longText);
    const WindowHandle ok = tree.add(parent, "Button", 8, "OK");
    struct Case {
        std::int32_t id;
        const char* windowClass;
        const char* text;
        WindowHandle expected;
    };
    const std::string cut(199, 'x');
    const Case cases[] = {
        {8, "Button", "OK", ok},
        {8, "button", "OK", 0},
        {8, "Button", "ok", 0},
        {7, "Button", nullptr, longButton},
        {7, "Button", cut.c_str(), longButton},
        {7, "Button", longText.c_str(), 0},
        {9, nullptr, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findChildWindow(tree, clock, c.id, c.windowClass, parent, c.text, 0), c.expected)
            << c.id << " " << (c.windowClass ? c.windowClass : "-") << " " << (c.text ? c.text : "-");
}

TEST_F(WindowSearchTest, SearchesUntilTheWholeSecondsHavePassed)
{
    const WindowHandle parent = tree.add(0, "#32770", 0);
    EXPECT_EQ(findChildWindow(tree, clock, 1, "Button", parent, nullptr, 2), 0u);
    // Ten pauses of 200 ms make the second full second.
    EXPECT_EQ(clock.pauses.size(), 10u);
}

TEST_F(WindowSearchTest, ClickBringsTheParentForwardClicksAndPauses)
{
    const WindowHandle parent = tree.add(0, "#32770", 0);
    const WindowHandle ok = tree.add(parent, "Button", 1);
    EXPECT_TRUE(clickChildWindow(tree, clock, 1, "Button", nullptr, parent, 60));
    EXPECT_EQ(tree.actions(),
              (std::vector<std::string>{"front @" + std::to_string(parent), "click @" + std::to_string(ok)}));
    EXPECT_EQ(clock.pauses, (std::vector<std::int64_t>{500}));
}

TEST_F(WindowSearchTest, ClickOnAControlThatNeverComesFailsAtTheLimit)
{
    const WindowHandle parent = tree.add(0, "#32770", 0);
    EXPECT_FALSE(clickChildWindow(tree, clock, 1, "Button", nullptr, parent, 1));
    EXPECT_EQ(tree.actions(), (std::vector<std::string>{"front @" + std::to_string(parent)}));
    EXPECT_EQ(clock.pauses.size(), 5u);
}

TEST_F(WindowSearchTest, AStoppedClockEndsTheSearch)
{
    const WindowHandle parent = tree.add(0, "#32770", 0);
    clock.stop();
    EXPECT_EQ(findChildWindow(tree, clock, 1, "Button", parent, nullptr, 60), 0u);
}

} // namespace
} // namespace pelrano::test
