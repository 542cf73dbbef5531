#pragma once

#include <QString>

#include <string_view>

namespace pelrano {

class CApplication;

// How the program shows its alerts (the about box, start-up and error alerts): a message box on
// the desktop; a log line in service mode and where no screen exists (Qt's "offscreen" and
// "minimal" platforms).
enum class AlertOutput { MessageBox, LogLine };

AlertOutput programAlertOutput(bool serviceMode, const QString& platformName);

// Logs `text` (the one log line of the alert), shows it in a message box captioned "Pelrano"
// with an OK button in the user's language, centred on the window it belongs to (the desktop's
// front window, a dialog, else the main frame window), and returns once
// the box was dismissed (OK, Escape or its close button) or the application stopped running.
// Meanwhile the application's event steps go on as in every modal loop of the framework
// (runModalWidget), so requests, chores and other alerts are served while the framework windows
// behind the box take no clicks or keys. CR LF in the text breaks lines. Main thread.
void showAlertMessageBox(CApplication& application, std::string_view text);

// Makes the application's alert the one of programAlertOutput for its Qt platform: the message
// box, or the framework's default (the log line).
void installProgramAlert(CApplication& application, bool serviceMode);

} // namespace pelrano
