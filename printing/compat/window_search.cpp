#include "printing/compat/window_search.h"

#include <string>

#include "printing/compat/automation_clock.h"

namespace pelrano {

namespace {

// The longest class or text that a window search compares: its 200-byte buffers less the end.
constexpr std::size_t kSearchTextBytes = 199;

bool matchesGiven(const char* wanted, const std::string& actual)
{
    if (wanted == nullptr || *wanted == '\0')
        return true;
    return actual.substr(0, kSearchTextBytes) == wanted;
}

WindowHandle searchOnce(WindowTree& tree, std::int32_t controlId, const char* windowClass,
                        WindowHandle parent, const char* windowText)
{
    for (WindowHandle window : tree.descendants(parent)) {
        if (tree.controlId(window) != controlId)
            continue;
        if (matchesGiven(windowClass, tree.windowClass(window)) &&
            matchesGiven(windowText, tree.windowText(window)))
            return window;
    }
    return 0;
}

} // namespace

WindowHandle findChildWindow(WindowTree& tree, AutomationClock& clock, std::int32_t controlId,
                             const char* windowClass, WindowHandle parent, const char* windowText,
                             int limitSeconds)
{
    const std::int64_t start = clock.nowMillis();
    for (;;) {
        if (WindowHandle found = searchOnce(tree, controlId, windowClass, parent, windowText))
            return found;
        if (!clock.sleepMillis(200))
            return 0;
        if ((clock.nowMillis() - start) / 1000 >= limitSeconds)
            return 0;
    }
}

bool clickChildWindow(WindowTree& tree, AutomationClock& clock, std::int32_t controlId,
                      const char* windowClass, const char* windowText, WindowHandle parent, int limitSeconds)
{
    tree.bringToFront(parent);
    const WindowHandle control =
        findChildWindow(tree, clock, controlId, windowClass, parent, windowText, limitSeconds);
    if (control == 0)
        return false;
    tree.click(control);
    clock.sleepMillis(500);
    return true;
}

} // namespace pelrano
