#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printing/compat/print_dialog_automation.h"
#include "printing/support/fake_window_tree.h"
#include "printing/support/log_lines.h"

namespace pelrano::test {
namespace {

std::string at(const std::string& what, WindowHandle window)
{
    return what + " @" + std::to_string(window);
}

class PrintDialogAutomationTest : public ::testing::Test {
protected:
    // The handles of a dialog's controls, found as the automation finds them.
    WindowHandle control(WindowHandle dialog, const char* windowClass, std::int32_t id)
    {
        for (WindowHandle w : tree.descendants(dialog))
            if (tree.windowClass(w) == windowClass && tree.controlId(w) == id)
                return w;
        return 0;
    }
    // The actions on one window.
    std::vector<std::string> actionsOn(WindowHandle window)
    {
        std::vector<std::string> on;
        const std::string suffix = " @" + std::to_string(window);
        for (const std::string& a : tree.actions())
            if (a.size() > suffix.size() && a.compare(a.size() - suffix.size(), suffix.size(), suffix) == 0)
                on.push_back(a.substr(0, a.size() - suffix.size()));
        return on;
    }

    AllLogLines log;
    FakeWindowTree tree;
    SteppingAutomationClock clock;
};

TEST_F(PrintDialogAutomationTest, ADialogMissingOneControlIsNoPrintDialog)
{
    for (std::int32_t missing : {1, 2, 1056, 1057, 1058}) {
        FakeWindowTree local;
        SteppingAutomationClock localClock;
        local.addPrintDialog({}, missing);
        const WindowHandle complete = local.addPrintDialog();
        local.add(0, "#32771", 0); // another class is never a print dialog
        std::vector<WindowHandle> dialogs{999};
        findPrintDialogs(local, localClock, dialogs);
        EXPECT_EQ(dialogs, std::vector<WindowHandle>{complete}) << missing;
        // The failing dialog cost one pause of its search.
        EXPECT_EQ(localClock.pauses, std::vector<std::int64_t>{200}) << missing;
    }
}

TEST_F(PrintDialogAutomationTest, CopiesAreTypedAfterOneDelete)
{
    const WindowHandle dialog = tree.addPrintDialog();
    const WindowHandle copies = control(dialog, "Edit", 1153);
    EXPECT_TRUE(setCopies(tree, clock, dialog, 12));
    EXPECT_TRUE(setCopies(tree, clock, dialog, 0));
    EXPECT_EQ(actionsOn(copies),
              (std::vector<std::string>{"key 46", "char 1", "char 2", "key 46", "char 0"}));

    const WindowHandle bare = tree.addPrintDialog({}, 1153);
    EXPECT_FALSE(setCopies(tree, clock, bare, 3));
}

TEST_F(PrintDialogAutomationTest, PageRangeIsTypedAsGivenAfterFifteenDeletes)
{
    const WindowHandle dialog = tree.addPrintDialog();
    EXPECT_TRUE(setPageRange(tree, clock, dialog, 5, 2));
    std::vector<std::string> expected(15, "key 46");
    expected.insert(expected.end(), {"char 5", "char -", "char 2"});
    EXPECT_EQ(actionsOn(control(dialog, "Edit", 1152)), expected);
}

TEST_F(PrintDialogAutomationTest, PrinterRowsAreChosenByNameThenByServerAndShare)
{
    const std::string longName(298, 'p');
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int selected; // -1: none
    };
    const Case cases[] = {
        {"office", {"Office", "office", "office"}, 1},
        {"\\\\srv\\share", {"share on SRV", "x", "Share at srv"}, 2},           // the last partial wins
        {"\\\\srv\\share", {"share on srv", "\\\\srv\\share", "srv share"}, 1}, // exact ends the scan
        {"\\\\srv", {"srv", "\\\\srv x"}, -1},                                  // no share: exact only
        {"\\\\srv", {"\\\\srv"}, 0},
        {"lp", {"", "other", "lp"}, 2},
        {longName.c_str(), {longName + "and more"}, 0}, // rows are read in their first 298 bytes
        {"missing", {"a", "b"}, -1},
    };
    for (const Case& c : cases) {
        FakeWindowTree local;
        SteppingAutomationClock localClock;
        WindowHandle list = 0;
        const WindowHandle dialog = local.addPrintDialog(c.rows, -1, FakeWindowTree::kOwnProcess, &list);
        EXPECT_EQ(selectDialogPrinter(local, localClock, dialog, c.name), c.selected >= 0) << c.name;
        const std::vector<std::string> expected =
            c.selected >= 0 ? std::vector<std::string>{at("select " + std::to_string(c.selected), list)}
                            : std::vector<std::string>{};
        EXPECT_EQ(local.actions(), expected) << c.name;
    }
}

TEST_F(PrintDialogAutomationTest, NoMatchLogsTheNamesSeenWithoutEmptyRows)
{
    const WindowHandle dialog = tree.addPrintDialog({"alpha", "", "beta"});
    EXPECT_FALSE(selectDialogPrinter(tree, clock, dialog, "gamma"));
    EXPECT_TRUE(log.has("Compatibility printer not found, found:"));
    EXPECT_TRUE(log.has("alpha\\x0D\\x0Abeta")) << testing::PrintToString(log.lines());
}

TEST_F(PrintDialogAutomationTest, NoPrinterIsSelectedForNoNameOrAnotherProcess)
{
    const WindowHandle dialog = tree.addPrintDialog({"lp"});
    EXPECT_FALSE(selectDialogPrinter(tree, clock, dialog, nullptr));
    EXPECT_FALSE(selectDialogPrinter(tree, clock, dialog, ""));
    const WindowHandle foreign = tree.addPrintDialog({"lp"}, -1, 555);
    EXPECT_FALSE(selectDialogPrinter(tree, clock, foreign, "lp"));
    EXPECT_TRUE(log.has("selectPrinter diff process"));
    EXPECT_TRUE(tree.actions().empty());
}

TEST_F(PrintDialogAutomationTest, ConfirmFillsTheFirstNewDialogInOrder)
{
    std::vector<WindowHandle> known;
    WindowHandle list = 0;
    const WindowHandle first = tree.addPrintDialog({"pdf", "ipp"}, -1, FakeWindowTree::kOwnProcess, &list);
    const WindowHandle second = tree.addPrintDialog({"pdf", "ipp"});
    EXPECT_TRUE(confirmPrintDialog(tree, clock, known, "pdf", 2, 2, 3));
    std::vector<std::string> expected{at("select 0", list), at("key 46", control(first, "Edit", 1153)),
                                      at("char 2", control(first, "Edit", 1153))};
    for (int i = 0; i < 15; ++i)
        expected.push_back(at("key 46", control(first, "Edit", 1152)));
    for (const char* c : {"char 2", "char -", "char 3"})
        expected.push_back(at(c, control(first, "Edit", 1152)));
    expected.push_back(at("front", first));
    expected.push_back(at("click", control(first, "Button", 1)));
    EXPECT_EQ(tree.actions(), expected);
    EXPECT_TRUE(actionsOn(second).empty());
    EXPECT_TRUE(log.has("Confirmed print dialog"));
}

TEST_F(PrintDialogAutomationTest, ConfirmLeavesCopiesOneAndAMissingRangeAlone)
{
    const WindowHandle dialog = tree.addPrintDialog({"pdf"});
    EXPECT_TRUE(confirmPrintDialog(tree, clock, {}, nullptr, 1, 0, 7));
    EXPECT_EQ(tree.actions(),
              (std::vector<std::string>{at("front", dialog), at("click", control(dialog, "Button", 1))}));
    EXPECT_FALSE(log.has("confirm 2"));
}

TEST_F(PrintDialogAutomationTest, AnotherProcessDialogIsFilledButKeepsItsPrinter)
{
    const WindowHandle dialog = tree.addPrintDialog({"pdf"}, -1, 555);
    EXPECT_TRUE(confirmPrintDialog(tree, clock, {}, "pdf", 3, 0, 0));
    EXPECT_EQ(actionsOn(control(dialog, "Edit", 1153)), (std::vector<std::string>{"key 46", "char 3"}));
    EXPECT_EQ(actionsOn(control(dialog, "Button", 1)), std::vector<std::string>{"click"});
    EXPECT_TRUE(log.has("selectPrinter diff process"));
}

TEST_F(PrintDialogAutomationTest, AKnownDialogIsNeverTouchedAndTheCallFailsAfterSixtySeconds)
{
    std::vector<WindowHandle> known;
    tree.addPrintDialog({"pdf"});
    findPrintDialogs(tree, clock, known);
    ASSERT_EQ(known.size(), 1u);
    const std::int64_t start = clock.nowMillis();
    EXPECT_FALSE(confirmPrintDialog(tree, clock, known, "pdf", 2, 1, 2));
    EXPECT_TRUE(tree.actions().empty());
    EXPECT_GE(clock.nowMillis() - start, 60000);
    EXPECT_LT(clock.nowMillis() - start, 60100);
    EXPECT_TRUE(log.has("Failed to confirm print dialog"));
}

TEST_F(PrintDialogAutomationTest, ADialogOpeningLaterIsConfirmed)
{
    int listings = 0;
    WindowHandle late = 0;
    tree.beforeListing = [&] {
        if (++listings == 4)
            late = tree.addPrintDialog({"pdf"});
    };
    EXPECT_TRUE(confirmPrintDialog(tree, clock, {}, "", 1, 0, 0));
    EXPECT_EQ(actionsOn(control(late, "Button", 1)), std::vector<std::string>{"click"});
    EXPECT_TRUE(log.has("confirm 2")); // an empty name still goes to the printer step
    EXPECT_EQ(clock.pauses, (std::vector<std::int64_t>{50, 50, 50, 500}));
}

} // namespace
} // namespace pelrano::test
