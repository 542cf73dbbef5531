#pragma once

#include <cstdint>

namespace pelrano {

// The framework's two error alerts. They show only a built-in English text, never the
// error's own description, in a message box with an OK button (the application's alert hook,
// c_application.h; before an application exists, the default hook: a log line). In service
// mode nothing is shown: the text becomes a log line. Main thread.

// The alert for an error that reached the run loop (or a modal loop): "An error occurred"
// when the message number carries a text, else "An OS error occurred". Answers 1 (OK) once
// the box is dismissed, 0 in service mode. A message number outside 0, -1 and 1..25 raises
// failure 9 (the caller's guard then reports that).
int errorAlert(std::int32_t code, std::int32_t messageNumber);

// The alert for a failure during start-up: "An error occurred in startup" in every case.
int errorAlertStartup(std::int32_t code, std::int32_t messageNumber);

} // namespace pelrano
