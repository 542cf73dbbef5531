#pragma once

#include <cstdint>

#include "framework/automation/window_tree.h"

namespace pelrano {

class AutomationClock;

// Finding a control below a window and clicking it, within a time limit.
//
// A control matches by its control id and, when given (not null and not empty), its exact
// window class and its exact window text (byte for byte, case-sensitive; texts are compared
// in their first 199 bytes, as longer ones are cut). Descendants are searched depth first.
// Thread: the caller's; the pauses go through the clock.

// The first matching descendant of `parent`. One search, and when it finds nothing a pause of
// 200 ms; again until `limitSeconds` whole seconds have passed since the start. 0 when none
// turned up in time or the clock was stopped.
WindowHandle findChildWindow(WindowTree& tree, AutomationClock& clock, std::int32_t controlId,
                             const char* windowClass, WindowHandle parent, const char* windowText,
                             int limitSeconds);

// Brings `parent` to the front, finds the control (findChildWindow) and clicks it, then pauses
// 500 ms. True when it clicked.
bool clickChildWindow(WindowTree& tree, AutomationClock& clock, std::int32_t controlId,
                      const char* windowClass, const char* windowText, WindowHandle parent, int limitSeconds);

} // namespace pelrano
