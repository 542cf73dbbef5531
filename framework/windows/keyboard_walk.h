#pragma once

#include <functional>

#include "framework/loop/event_record.h"

namespace pelrano {

class CView;
class CWindow;

// A control the keyboard walk stops at: pressing it from the keyboard does what a click does.
class KeyboardPressable {
public:
    KeyboardPressable() = default;
    KeyboardPressable(const KeyboardPressable&) = delete;
    KeyboardPressable& operator=(const KeyboardPressable&) = delete;
    virtual ~KeyboardPressable() = default;

    // Shows the pressed look for the control's usual time, then carries out its click.
    virtual void PressFromKeyboard() = 0;
};

// The keyboard walk of a window that takes it (the main window; dialogs walk their own
// fields). Its stops are the KeyboardPressable views of the window, in build order (depth
// first, subviews in list order), that are visible and take clicks, as is every enclosure up to
// the window. A window enabled with a field focuser walks its fields too: the views that can
// be the command target are stops in the same order; reaching one hands it to the focuser
// (which makes it the target), reaching a pressable makes the window the target, and either
// move is refused (the focus stays) when the field being left does not let go (its check
// failed). While a field is the target, Space is typed in it and Tab walks on from it.
// Keys, each with no other modifier than the one named:
//   Tab, Shift+Tab            the focus to the next or previous stop, round the end; from no
//                             focus (or a focus that is no stop any more) the walk starts
//                             where the focus was, else at the first or last stop
//   Space                     presses the focused stop
//   Ctrl+Tab, Ctrl+PageDown   one page forward (the page stepper with +1)
//   Ctrl+Shift+Tab, Ctrl+PageUp one page back (-1)
// The focused stop draws a dotted frame inside its edge (it asks isFocus when it draws) and
// the view dump marks it "F". The walk's state lives with the window's canvas and goes with it.
// Main thread.
namespace keyboard_walk {

using PageStepper = std::function<void(int delta)>;
// Makes a field the command target (and selects its text); false when that was refused.
using FieldFocuser = std::function<bool(CView& field)>;

// Lets the window take the walk; the stepper may be empty (no pages), and so may the focuser
// (the fields are then no stops).
void enable(CWindow& window, PageStepper stepper, FieldFocuser focuser = {});
bool isEnabled(const CWindow& window);
// Carries out a key press of the list above in a window that takes the walk: true when the
// key was taken (the switchboard then passes it no further).
bool handleKey(CWindow& window, const EventRecord& event);
// The focused stop of the window, or null.
CView* focus(const CWindow& window);
// Moves the focus (null for none), redrawing the old and the new focused view.
void setFocus(CWindow& window, CView* view);
// Whether the view is its window's focused stop.
bool isFocus(const CView& view);
// Whether the view is a stop now (pressable, visible, taking clicks all the way up); a field
// counts only in a window with a field focuser.
bool isStop(const CView& view);

} // namespace keyboard_walk

} // namespace pelrano
