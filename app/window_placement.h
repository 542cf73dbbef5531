#pragma once

#include <functional>

#include "core/text/ustring.h"

namespace pelrano {

// The one placement of the main window in a desktop run, once the server runs and the start-up
// is complete. The first rule that fits:
//   1. printing paused, or a server problem (the start failed, the firewall blocks): the line
//      "Showing window for pause or error", the window shown maximised and raised;
//   2. a window of its own (a dialog) in front: the same;
//   3. "run hidden" set: "Hiding window"; the window hidden (minimised where there is no tray,
//      so it stays reachable) after a new install or when the version did not change; after a
//      version change it stays as it is;
//   4. otherwise "Minimising window"; the window minimised unless this is a new install or the
//      user already moved the mouse over a window of the program.
// Where nothing minimises windows (no window manager on the display), a window rule 3 or 4 would
// minimise is left as it is, with the line "Window left as it is: nothing here minimises it": it
// would stay on screen, taken for minimised, and spend the user's next click on being restored.
// Main thread.
class WindowPlacement {
public:
    struct Inputs {
        // Whether the server runs and the start-up is complete: the placement waits for both.
        std::function<bool()> ready;
        std::function<bool()> printingPaused;
        std::function<bool()> serverProblem;
        std::function<bool()> dialogInFront;
        std::function<bool()> runHidden;
        std::function<bool()> newInstall;
        std::function<bool()> versionChanged;
        std::function<bool()> mouseActivitySeen;
        std::function<bool()> hasTray;
        // Whether the display minimises windows (a window manager runs); unset counts as yes.
        std::function<bool()> minimises;
    };
    struct Actions {
        std::function<void()> showMaximised;
        std::function<void()> hide;
        std::function<void()> minimise;
        std::function<void(const UString&)> logLine;
    };

    WindowPlacement(Inputs inputs, Actions actions);

    // Places the window when it is ready and was not placed yet.
    void run();
    // Whether the placement happened (the idle task's interval then grows).
    bool placed() const { return m_placed; }

private:
    static bool ask(const std::function<bool()>& question) { return question && question(); }
    static void act(const std::function<void()>& action)
    {
        if (action)
            action();
    }
    void log(const char* line) const;
    void minimise() const;

    Inputs m_inputs;
    Actions m_actions;
    bool m_placed = false;
};

} // namespace pelrano
