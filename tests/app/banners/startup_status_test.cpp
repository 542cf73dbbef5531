// The start-up status line: its text and fraction by the time since it began, and its run in the
// banner manager's idle step on a fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/banners/startup_status.h"
#include "core/text/app_language.h"
#include "settings/preferences.h"
#include "tests/app/banners/update_info_test_support.h"

namespace pelrano {
namespace {

std::vector<StartupPrinter> printerList(const std::vector<bool>& fax)
{
    std::vector<StartupPrinter> printers;
    for (std::size_t i = 0; i < fax.size(); ++i)
        printers.push_back({UString(("P" + std::to_string(i)).c_str()), fax[i]});
    return printers;
}

TEST(StartupStatusTest, EachWindowShowsItsTextAndFraction)
{
    AppLanguage::shared().setLanguage("en-us");
    using F = PreferencesFlag;
    struct Row {
        double t;
        std::vector<bool> fax; // one entry per printer: whether it can fax
        std::uint32_t flags;
        const char* listening;
        const char* text;
        double fraction;
    };
    const Row rows[] = {
        {0, {}, 0, "", "Starting...", 0},
        {-2, {}, 0, "", "Starting...", 0},
        {1.0, {}, 0, "10.0.0.2:8080", "Checking the network...", 0.1},
        {1.6, {}, 0, "", "Checking the network...", 0.16},
        {1.6, {}, 0, "10.0.0.2:8080", "Listening on 10.0.0.2:8080", 0.16},
        {2.6, {}, 0, "10.0.0.2:8080", "Checking printers", 0.26},
        {3.0, {}, 0, "", "Checking printers", 0.3},
        {4.9, {}, 0, "", "Checking printers", 0.49},
        {3.0, {false}, 0, "", "Printer \"P0", 0.3},
        {4.9, {false}, 0, "", "Printer \"P0", 0.49},
        {3.0, {false, false, false, false}, 0, "", "Printer \"P0", 0.3},
        {3.49, {false, false, false, false}, 0, "", "Printer \"P0", 0.349},
        {3.5, {false, false, false, false}, 0, "", "Printer \"P1", 0.35},
        {4.6, {false, false, false, false}, 0, "", "Printer \"P3", 0.46},
        {5.0, {false}, 0, "", "Checking fax compatible printers", 0.5},
        {5.5, {}, 0, "", "Checking fax compatible printers", 0.55},
        {6.4, {false, true, false, true}, 0, "", "Printer enabled for faxing \"P3", 0.55},
        {5.5, {true, false, false}, 0, "", "Printer enabled for faxing \"P0", 0.55},
        {5.9, {true, false, false}, 0, "", "Checking fax compatible printers", 0.55},
        {6.6, {}, 0, "", "Checking file sharing status", 0.66},
        {6.9, {}, 0, "", "File sharing folder \"/home/u/Shared", 0.69},
        {6.9, {}, F::allowFileSharing, "", "File sharing disabled in settings", 0.69},
        {7.2, {}, 0, "", "Checking Remote Printing", 0.72},
        {7.7, {}, 0, "", "Remote printing not enabled in settings", 0.77},
        {7.7, {}, F::proxyCloud, "", "Remote printing starting", 0.77},
        {7.7, {}, F::proxyEmail, "", "Remote printing starting", 0.77},
        {8.3, {}, 0, "", "Clipboard sharing disabled in settings", 0.83},
        {8.3, {}, F::allowClipReceive, "", "Clipboard sharing enabled", 0.83},
        {9.0, {}, 0, "", "System tray setting turned off", 0.9},
        {9.0, {}, F::runHidden, "", "Preparing to hide window", 0.9},
        {10.5, {}, 0, "", "System tray setting turned off", 1.0},
        {11.1, {}, 0, "", "", 1.0},
    };
    for (const Row& row : rows) {
        StartupStatusInputs inputs;
        inputs.printers = printerList(row.fax);
        inputs.flags = row.flags;
        inputs.sharedFolder = UString("/home/u/Shared");
        inputs.listeningAddress = UString(row.listening);
        const StartupStatusStep step = startupStatusStep(row.t, inputs);
        const std::string trace =
            std::to_string(row.t) + " with " + std::to_string(row.fax.size()) + " printers";
        EXPECT_EQ(utf8Of(step.text), row.text) << trace;
        EXPECT_NEAR(step.fraction, row.fraction, 1e-6) << trace;
        EXPECT_EQ(step.finished, row.t > 11) << trace;
    }
}

class StartupStatusRunTest : public ::testing::Test, public test::BannerManagerFixture {};

TEST_F(StartupStatusRunTest, TheIdleStepRunsTheLineUntilItEnds)
{
    AppLanguage::shared().setLanguage("en-us");
    UpdateInfoManager manager(services());
    manager.idle();
    EXPECT_TRUE(statuses.empty()) << "not started: nothing shows";
    printers = printerList({false, true});
    manager.startStartupStatus();
    ASSERT_EQ(statuses.size(), 1U);
    EXPECT_EQ(statuses[0], std::make_pair(std::string("Starting..."), 0.0));
    monotonic += 3.2;
    manager.idle();
    EXPECT_EQ(statuses.back().first, "Printer \"P0");
    // A clock moved far on ends the line at the next step; later passes show nothing.
    monotonic += 60;
    manager.idle();
    EXPECT_EQ(statuses.back(), std::make_pair(std::string(), 1.0));
    EXPECT_EQ(manager.statusStartTime(), 0);
    const std::size_t shown = statuses.size();
    manager.idle();
    EXPECT_EQ(statuses.size(), shown);
}

} // namespace
} // namespace pelrano
