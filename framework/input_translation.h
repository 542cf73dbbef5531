#pragma once

#include <cstdint>

#include "framework/event_record.h"

class QKeyEvent;
class QMouseEvent;

namespace pelrano {

class ViewWindow;

// Qt input events as the framework's event records. Main thread.

// Windows-style virtual key code of a Qt key (letters and digits are their upper-case ASCII
// codes; keypad digits come as the plain digit keys); 0 for keys without one.
std::int32_t virtualKeyOf(int qtKey);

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

} // namespace pelrano
