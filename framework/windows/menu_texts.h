#pragma once

#include "core/text/ustring.h"

class QMenu;

namespace pelrano {

class CException;

// Small helpers of the desktop layer: menu translation and the one-line texts of framework
// failures.

// Replaces the text of every item of the menu, submenus first (depth first), by its
// translation (translateMenuText: "@KEY", a trailing ":" or "..." kept, "^0" the product
// name); an item whose text does not start with "@", or is "@" alone, is left as it is. Texts
// are cut to 254 characters before they are translated. Separators, commands (the actions
// themselves) and attached submenus stay. A null menu does nothing. Main thread.
void translateMenu(QMenu* menu);

// The one-line text of a failure: the prefix, ": " when the text is then not empty, the
// framework's English message of the message number (when not 0), and " " with the error
// code (when not -1). The text is replaced. A message number outside 1..25 other than 0 and -1
// adds nothing of its own.
void exceptionText(UString& text, const CException& exception, const UString& prefix);
void exceptionText(UString& text, const CException& exception, const char* prefix);

// Shows exceptionText of the failure: in service mode (or without an application) as a log
// line, on the main thread as an alert, from any other thread queued for the idle loop.
void alertException(const CException& exception, const char* prefix);

// a when a is greater than b, else b (also when they are equal or either is not a number).
double maxDouble(double a, double b);

} // namespace pelrano
