// The main window's one placement, driven by the idle task on a fake clock over a fake window:
// a table of situations and what each does to the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/queue_chore.h"
#include "app/window_placement.h"

namespace pelrano {
namespace {

// The rows fill these members by position, so adding or moving one shifts the values of every row.
// The eight flags before the log line must be spelled out in each row, in this order.
struct Situation {
    const char* name;
    bool paused = false;
    bool serverProblem = false;
    bool dialogInFront = false;
    bool runHidden = false;
    bool newInstall = false;
    bool versionChanged = false;
    bool mouseMoved = false;
    bool hasTray = true;
    // The log line, then what happened to the window ("" for nothing).
    const char* line;
    const char* window;
    // A second log line, and whether the display minimises windows (a window manager runs).
    const char* more = nullptr;
    // It comes last, so a row that turns it off must also give the second log line, even if that
    // is a null pointer.
    bool minimises = true;
};

TEST(WindowPlacementTest, OnePlacementPerRunByTheFirstRuleThatFits)
{
    // The rows show the order of the rules. A pause or a dialog in front wins over running hidden,
    // and a server problem wins over a moved mouse; running hidden comes next and minimising is
    // the last choice. An empty window text with a log line means the rule was chosen but the
    // window was left alone. With run hidden, a changed version leaves it alone unless the install
    // is new, and without a tray the window is minimised instead of hidden.
    const Situation cases[] = {
        {"pause", true, false, false, true, true, false, false, true, "Showing window for pause or error",
         "maximised"},
        {"server problem", false, true, false, false, false, false, true, true,
         "Showing window for pause or error", "maximised"},
        {"dialog in front", false, false, true, true, false, false, false, true,
         "Showing window for pause or error", "maximised"},
        {"run hidden, new install", false, false, false, true, true, true, false, true, "Hiding window",
         "hidden"},
        {"run hidden, same version", false, false, false, true, false, false, false, true, "Hiding window",
         "hidden"},
        {"run hidden, version changed", false, false, false, true, false, true, false, true, "Hiding window",
         ""},
        {"run hidden, no tray", false, false, false, true, false, false, false, false, "Hiding window",
         "minimised"},
        {"plain start", false, false, false, false, false, false, false, true, "Minimising window",
         "minimised"},
        {"mouse moved", false, false, false, false, false, false, true, true, "Minimising window", ""},
        {"new install", false, false, false, false, true, false, false, true, "Minimising window", ""},
        // Nothing minimises on a display without a window manager: the window stays as it is.
        {"plain start, nothing minimises", false, false, false, false, false, false, false, true,
         "Minimising window", "", "Window left as it is: nothing here minimises it", false},
        {"run hidden, no tray, nothing minimises", false, false, false, true, false, false, false, false,
         "Hiding window", "", "Window left as it is: nothing here minimises it", false},
        {"run hidden, tray, nothing minimises", false, false, false, true, false, false, false, true,
         "Hiding window", "hidden", nullptr, false},
    };
    for (const Situation& c : cases) {
        // Clock, flags and records are made anew for each row, together with the placement,
        // because a placement acts once in its life.
        std::int64_t now = 1000;
        bool ready = false;
        std::vector<std::string> lines;
        std::vector<std::string> window;
        WindowPlacement::Inputs inputs;
        // The inputs are functions that look at the variables when called, so setting ready later
        // in the loop reaches a placement that was built earlier.
        inputs.ready = [&] { return ready; };
        inputs.printingPaused = [&] { return c.paused; };
        inputs.serverProblem = [&] { return c.serverProblem; };
        inputs.dialogInFront = [&] { return c.dialogInFront; };
        inputs.runHidden = [&] { return c.runHidden; };
        inputs.newInstall = [&] { return c.newInstall; };
        inputs.versionChanged = [&] { return c.versionChanged; };
        inputs.mouseActivitySeen = [&] { return c.mouseMoved; };
        inputs.hasTray = [&] { return c.hasTray; };
        inputs.minimises = [&] { return c.minimises; };
        WindowPlacement::Actions actions;
        actions.showMaximised = [&] { window.emplace_back("maximised"); };
        actions.hide = [&] { window.emplace_back("hidden"); };
        actions.minimise = [&] { window.emplace_back("minimised"); };
        // 65001 is the code page number of UTF-8.
        actions.logLine = [&](const UString& line) { lines.push_back(line.toMultiByte(65001)); };
        WindowPlacement placement(std::move(inputs), std::move(actions));

        QueueChore::Hooks hooks;
        hooks.monotonicMillis = [&] { return now; };
        // The hooks refer to the placement, so it is declared before the chore and outlives it.
        // The chore asks whether the window is placed and, when due, runs the placement.
        hooks.windowPlaced = [&] { return placement.placed(); };
        hooks.placeWindow = [&] { placement.run(); };
        QueueChore chore(std::move(hooks));
        chore.RunChore(nullptr); // initialises only
        // The clock goes from 1000 to 1100, a full interval, so the task is due here and what
        // holds it back is that ready is still false.
        now += 100;
        chore.RunChore(nullptr);
        EXPECT_TRUE(lines.empty()) << c.name << ": not before the server runs and the start-up is complete";
        ready = true;
        // Now ready is true but the clock stands at 1199, 99 after the last attempt at 1100. One
        // more makes 1200 and the window is placed, which pins the interval at exactly 100.
        now += 99;
        chore.RunChore(nullptr);
        EXPECT_TRUE(lines.empty()) << c.name << ": not before the interval";
        now += 1;
        chore.RunChore(nullptr);
        std::vector<std::string> said{c.line};
        if (c.more != nullptr)
            said.emplace_back(c.more);
        EXPECT_EQ(lines, said) << c.name;
        // The first character of the text decides: an empty text becomes an empty list, so a
        // window action that should not happen fails the comparison.
        EXPECT_EQ(window, (*c.window ? std::vector<std::string>{c.window} : std::vector<std::string>{}))
            << c.name;
        // At 1500 several intervals have passed, so an unchanged number of lines comes from the
        // placement being done and not from the timer.
        now += 300;
        chore.RunChore(nullptr);
        EXPECT_EQ(lines.size(), said.size()) << c.name << ": once per run";
    }
}

// The same chore is run with the service flag set and a counter in place of the real placement.
TEST(WindowPlacementTest, TheServiceNeverPlacesAWindow)
{
    std::int64_t now = 1000;
    int placements = 0;
    QueueChore::Hooks hooks;
    hooks.monotonicMillis = [&] { return now; };
    hooks.serviceMode = true;
    hooks.placeWindow = [&] { ++placements; };
    QueueChore chore(std::move(hooks));
    // The runs fall at 1000, 1100 and 1200. The first one initialises and the other two are a full
    // interval apart, so a chore outside the service would have come to its placement step.
    for (int i = 0; i < 3; ++i) {
        chore.RunChore(nullptr);
        now += 100;
    }
    EXPECT_EQ(placements, 0);
}

} // namespace
} // namespace pelrano
