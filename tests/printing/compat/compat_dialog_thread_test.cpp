#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "printing/compat/compat_dialog_thread.h"
#include "printing/support/fake_window_tree.h"
#include "printing/support/log_lines.h"

namespace pelrano::test {
namespace {

TEST(CompatDialogThreadTest, TheThreadConfirmsTheNewDialogAndLeavesTheOpenOne)
{
    AllLogLines log;
    auto owned = std::make_unique<FakeWindowTree>();
    FakeWindowTree& tree = *owned;
    const WindowHandle open = tree.addPrintDialog({"pdf"});
    CompatDialogThread thread(std::move(owned), [] { return std::make_unique<SteppingAutomationClock>(); });
    int listings = 0;
    tree.beforeListing = [&] {
        // The first listing notes the open dialogs; the job's own dialog opens once the thread
        // is looking.
        if (++listings == 2)
            tree.addPrintDialog({"ipp", "pdf"});
    };
    thread.startDialogThread("pdf", 2, 0, 0);
    thread.closeThreadHandle();
    EXPECT_TRUE(thread.lastConfirmed());
    const std::string onOpen = " @" + std::to_string(open);
    for (const std::string& action : tree.actions())
        EXPECT_NE(action.substr(action.find(" @")), onOpen) << action;
    // The job's dialog: "pdf" is its second row.
    EXPECT_EQ(tree.actions().front().substr(0, 9), "select 1 ");
    EXPECT_TRUE(log.has("Confirmed print dialog"));
    EXPECT_FALSE(log.has("Error interacting with dialog"));
}

TEST(CompatDialogThreadTest, NoDialogLogsTheErrorAtTheLimit)
{
    AllLogLines log;
    CompatDialogThread thread(std::make_unique<FakeWindowTree>(),
                              [] { return std::make_unique<SteppingAutomationClock>(); });
    thread.startDialogThread("pdf", 1, 0, 0);
    EXPECT_TRUE(thread.running());
    thread.closeThreadHandle();
    EXPECT_FALSE(thread.running());
    EXPECT_FALSE(thread.lastConfirmed());
    EXPECT_TRUE(log.has("Error interacting with dialog"));
}

TEST(CompatDialogThreadTest, TheNextJobStopsAThreadStillWaiting)
{
    AllLogLines log;
    // Real clocks: the first thread would wait a minute, the next job cuts it short.
    CompatDialogThread thread(std::make_unique<FakeWindowTree>());
    thread.startDialogThread("pdf", 1, 0, 0);
    thread.startDialogThread("pdf", 1, 0, 0);
    EXPECT_TRUE(thread.running());
    thread.closeThreadHandle();
    EXPECT_FALSE(thread.lastConfirmed());
    std::size_t failures = 0;
    for (const std::string& line : log.lines())
        failures += line == "Error interacting with dialog" ? 1 : 0;
    EXPECT_EQ(failures, 2u);
}

} // namespace
} // namespace pelrano::test
