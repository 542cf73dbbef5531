/*
 * Checks that log and show-window calls are dropped while no hook is set, and that these and
 * alerts reach their hooks afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_hooks.h"
#include "core/ustring.h"

namespace pelrano {
namespace {

// Global because the hook lambdas capture nothing.
std::vector<std::u16string> g_seen;
int g_shown = 0;

TEST(AppHooksTest, CallsReachTheHooksOnceSet)
{
    logCoreLine(UString("dropped"));
    showMainWindow();
    EXPECT_EQ(g_shown, 0);

    setLogLineHook([](const UString& line) { g_seen.push_back(u"log:" + line.text()); });
    setAlertHook([](const UString& message) { g_seen.push_back(u"alert:" + message.text()); });
    setShowMainWindowHook([] { ++g_shown; });
    logCoreLine(UString("a line"));
    showAlertMessage(UString("a message"));
    showMainWindow();
    // Hooks outlast the test body, so they are cleared to keep later tests in this process from
    // reaching these lambdas.
    setLogLineHook(nullptr);
    setAlertHook(nullptr);
    setShowMainWindowHook(nullptr);

    EXPECT_EQ(g_seen, (std::vector<std::u16string>{u"log:a line", u"alert:a message"}));
    EXPECT_EQ(g_shown, 1);
}

} // namespace
} // namespace pelrano
