#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/text/ustring.h"

namespace pelrano {

class Ask2Template;
class CApplication;

// The program's alerts and questions: framework dialogs built from the window templates
// (window_template.h), run modally (c_dialog_director.h). In service mode no window is made:
// each entry writes one log line (UTF-8) and answers 0 or false, as if the user had not agreed.
// A failure raised while an alert is built or shown deletes its director and reaches the
// caller; failures of handlers inside the modal loop are shown there and the dialog stays.

// A one-button alert, its height fitted to the message (at most the desktop's height less 20).
// Any thread: off the main thread the message's 8-bit form (at most 255 bytes) becomes a
// deferred alert (c_idle_alert.h) and the call returns at once.
void showAlert(const UString& message);
// An 8-bit text (a byte-order mark or UTF-8 recognised).
void showAlertCString(const char* text);
// A length-prefixed text.
void showAlertPascal(const unsigned char* text);

// A confirmation: OK, Cancel and a third button (titled only when thirdTitle is given); null
// titles keep the defaults. Answers 100, 101 or 102; 0 in service mode. Main thread.
std::int32_t showConfirm(const char16_t* message, const char16_t* thirdTitle, const char16_t* okTitle,
                         const char16_t* cancelTitle);

// An alert with OK and Cancel and, when a callback is given, a check box (titled checkTitle,
// checked as `initial`; the window 32 taller, and wider by what a long title needs, up to the
// desktop's width less 20). The callback hears the box's new state once when it differs from
// the initial one, whichever button closed the dialog. True when OK closed it. Main thread.
bool alertWithCheckBox(const char16_t* message, const char16_t* okTitle, const char16_t* cancelTitle,
                       const char16_t* checkTitle, const std::function<void(bool)>& changed, int initial);

// Asks for two values with the caller's template; the values are written back only when OK
// closed the dialog (true). Main thread.
bool askTwoValues(Ask2Template& windowTemplate, const UString& firstPrompt, UString& firstValue,
                  const UString& secondPrompt, UString& secondValue, const char16_t* okTitle,
                  const char16_t* cancelTitle);

// Makes showAlert the application's alert hook (the texts of deferred alerts and of the
// application's own reports then appear as framework alerts).
void installAlertHook(CApplication& application);

} // namespace pelrano
