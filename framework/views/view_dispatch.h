#pragma once

#include <exception>

#include "framework/loop/event_record.h"

namespace pelrano {

// The views' part of the framework's event dispatch, for the records a window makes of its
// input (input_translation.h). Main thread.
//
// - Mouse-down: the record's window routes the click (its RouteClick converts `where` to
//   client coordinates). Unless it is a special click or the converted point has a -1
//   coordinate, the record, `where` still in screen coordinates, becomes the last
//   mouse-down record.
// - Mouse-up: the last clicked view's HandleMouseUp; then, unless it is a special click, the
//   record becomes the last mouse-up record.
// - Key down, repeat and up: the current command target's HandleKeyDown, HandleKeyRepeat or
//   HandleKeyUp with the record's character and key code.
// Other kinds are not the views' and are ignored. Failures raised by handlers reach the
// caller.
void dispatchViewEvent(EventRecord& event);

// Runs dispatchViewEvent for input that arrives through Qt's own dispatch, where no failure
// may escape: a failure is kept (the last one wins) for raiseKeptInputFailure.
void dispatchViewEventGuarded(EventRecord& event) noexcept;
// Raises the kept failure, if any, and forgets it.
void raiseKeptInputFailure();

} // namespace pelrano
