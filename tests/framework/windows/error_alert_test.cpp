/*
 * Checks where a numbered error message ends up: in an alert, in the log, or nowhere because its
 * number is refused. Three cases use a fixture that collects alerts and log lines; the last runs
 * without an application and catches the log through its own hook.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors/c_exception.h"
#include "core/text/app_hooks.h"
#include "framework/text/core_message_table.h"
#include "framework/windows/error_alert.h"
#include "tests/framework/support/application_fixture.h"

namespace pelrano {
namespace {

using ErrorAlert = test::ApplicationTest;

TEST_F(ErrorAlert, ShowsTheBuiltInTextForTheMessageNumber)
{
    EXPECT_EQ(errorAlert(-108, 0), 1);
    EXPECT_EQ(errorAlert(-192, 9), 1);
    // Second arguments 0 and -1 both select the OS text and 9 the general one; the first argument
    // never appears in the text.
    EXPECT_EQ(errorAlert(5, -1), 1);
    EXPECT_EQ(errorAlertStartup(-192, 9), 1);
    EXPECT_EQ(alerts, (std::vector<std::string>{"An OS error occurred", "An error occurred",
                                                "An OS error occurred", "An error occurred in startup"}));
    EXPECT_TRUE(logLines.empty());
}

TEST_F(ErrorAlert, BecomesALogLineInServiceMode)
{
    setServiceMode(true);
    EXPECT_EQ(errorAlert(-108, 0), 0);
    EXPECT_EQ(errorAlert(-192, 9), 0);
    EXPECT_EQ(errorAlertStartup(1, 0), 0);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(logLines, (std::vector<std::string>{"An OS error occurred", "An error occurred",
                                                  "An error occurred in startup"}));
}

TEST_F(ErrorAlert, AMessageNumberOutsideTheTableRaisesFailureNine)
{
    try {
        // The exception comes before anything is shown, so alerts stays empty.
        errorAlert(-43, 26);
        ADD_FAILURE() << "no failure";
    } catch (const CException& e) {
        EXPECT_EQ(e.code, kBadMessageNumber);
    }
    EXPECT_TRUE(alerts.empty());
}

TEST(ErrorAlertWithoutApplication, WritesTheTextToTheLog)
{
    std::vector<std::string> lines;
    setLogLineHook([&](std::string_view line, bool) { lines.emplace_back(line); });
    EXPECT_EQ(errorAlertStartup(-108, 0), 1);
    // The hook refers to the local vector, so it is removed before that vector goes away.
    setLogLineHook(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"An error occurred in startup"}));
}

} // namespace
} // namespace pelrano
