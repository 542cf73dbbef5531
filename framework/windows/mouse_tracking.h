#pragma once

#include "framework/loop/event_record.h"

namespace pelrano {

// The framework's view of the left mouse button while a view tracks the mouse. Main thread.

// True while the framework believes the left button is held: set by a left press or double
// click in a framework window, cleared by the left button's release and right after a right
// press (a context click starts no tracking).
bool buttonDownFlag();
void setButtonDownFlag(bool down);

// Updates the button-down flag from a mouse record a window made of its input (what 1 or 2);
// other records change nothing.
void noteMouseButton(const EventRecord& event);

// What a window does with a mouse or key record of its input: notes the button state, then
// dispatches it to the views (failures kept, see view_dispatch.h).
void dispatchWindowInput(EventRecord& event) noexcept;

// One step of a tracking loop: false at once when the button-down flag is clear. Otherwise
// the prepared view's window grabs the mouse (when it is shown and nothing else holds the
// grab), the application's event loop runs one step (waiting at most kTrackingWait for
// something to arrive, so the loop also steps while the mouse rests), the grab is released,
// and the answer is the button-down flag. Without an application only the flag is answered.
// A failure raised by a callback of the step reaches the caller.
bool stillDownStep();

} // namespace pelrano
