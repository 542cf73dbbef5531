#include "app/window_placement.h"

namespace pelrano {

WindowPlacement::WindowPlacement(Inputs inputs, Actions actions)
    : m_inputs(std::move(inputs)), m_actions(std::move(actions))
{
}

void WindowPlacement::log(const char* line) const
{
    if (m_actions.logLine)
        m_actions.logLine(UString(line));
}

void WindowPlacement::run()
{
    if (m_placed || !ask(m_inputs.ready))
        return;
    m_placed = true;
    if (ask(m_inputs.printingPaused) || ask(m_inputs.serverProblem) || ask(m_inputs.dialogInFront)) {
        log("Showing window for pause or error");
        act(m_actions.showMaximised);
        return;
    }
    const bool newInstall = ask(m_inputs.newInstall);
    if (ask(m_inputs.runHidden)) {
        log("Hiding window");
        if (newInstall || !ask(m_inputs.versionChanged)) {
            if (ask(m_inputs.hasTray))
                act(m_actions.hide);
            else
                minimise();
        }
        return;
    }
    log("Minimising window");
    if (!newInstall && !ask(m_inputs.mouseActivitySeen))
        minimise();
}

void WindowPlacement::minimise() const
{
    if (m_inputs.minimises && !m_inputs.minimises()) {
        log("Window left as it is: nothing here minimises it");
        return;
    }
    act(m_actions.minimise);
}

} // namespace pelrano
