#pragma once

#include <cstdint>

#include "framework/loop/event_record.h"

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace pelrano {

class CWindow;
class ViewWindow;

// Qt input events as the framework's event records. Main thread.

// Windows-style virtual key code of a Qt key (letters and digits are their upper-case ASCII
// codes; keypad digits come as the plain digit keys); 0 for keys without one.
std::int32_t virtualKeyOf(int qtKey);
// The Qt key of a virtual key code (the first Qt key that virtualKeyOf maps to it); 0 for none.
int qtKeyOf(std::int32_t virtualKey);

// Character for the key-down record of a virtual key: arrows 0x1C to 0x1F, the semicolon,
// minus, full-stop and slash keys their punctuation (colon and question mark with Shift),
// any other key its own code.
char16_t keyDownCharacter(std::int32_t virtualKey, bool shift);

// Left press and double click: mouse-down (what 1; click count 1 or 2); right press:
// mouse-down with the context-click bit; left release: mouse-up (what 2). `where` is the
// screen position, the modifiers come from the event, `when` is now in ticks. Other buttons
// give what 0 (nothing to dispatch).
EventRecord mouseEventRecord(const QMouseEvent& event, ViewWindow* window);

// Key press: key-down (what 5) or, for an automatic repeat, key-repeat (7); release: key-up
// (6) with the virtual key alone in `message`. A key press record carries the virtual key in
// bits 16-23 and the character in bits 0-7 of `message`, Shift in the modifiers and the full
// Unicode text the key typed. Shift or Control pressed alone give what 0. The context-menu
// key gives a context-click mouse-down at the window's client point (-2, -2).
EventRecord keyEventRecord(const QKeyEvent& event, ViewWindow* window);

// The window procedure's part: what a framework window does with Qt input on its canvas.
//
// Mouse: a press is first checked against a modal Qt window that the framework runs
// (modal_widget.h) and then against the desktop's front dialog: a press into a window behind
// either is refused (the framework beep while the application is in front) and the modal window
// or dialog raised again; a release over a window behind the modal Qt window is dropped too. Otherwise
// presses, double clicks and releases become records dispatched in order; a double click also leaves a
// mouse-up one tick later as the pending event, dispatched before anything else the next time a window
// dispatches (so a double click reads down, up, down, up, then the release's up). Keys: a key for a window
// behind a modal Qt window is dropped (and that window raised); a key press with Control or Alt first meets
// the menu bar's accelerators (an accelerator whose item is greyed does nothing; an enabled one dispatches
// its command); the context-menu key is a context click at the client point (-2, -2) of the desktop's front
// window (of the window itself without a desktop); other keys become key records.
void translateWindowInput(const QMouseEvent& event, CWindow& window);
void translateWindowInput(const QKeyEvent& event, CWindow& window);

// The wheel: the window under the screen point (the desktop's FindWindowAt; the window itself
// without a desktop), when it is active and not behind a modal Qt window, gives the deepest view under the
// point WheelScroll(0, lines, true) with lines = -delta / 120 truncated toward zero. The event is consumed
// either way.
void routeMouseWheel(const QWheelEvent& event, CWindow& window);

// Dispatches a record a window made: the pending event first (when there is one), then the
// record through the application's event pump (DispatchEvent keeps failures); without an
// application or desktop, straight to the views (failures kept, view_dispatch.h).
void dispatchWindowEvent(EventRecord& event) noexcept;
// The pending event (what 0 when none).
const EventRecord& pendingWindowEvent();

} // namespace pelrano
