#pragma once

#include <memory>
#include <string>

#include <QMessageBox>

namespace pelrano {

// A message box of the program, not yet shown: owned by the window it belongs to (the desktop's
// front window, else the main frame window: modalOwner), opened centred on that window within
// its screen, and with every standard button titled in the user's language. Qt places a dialog
// before the box has its size and allows for a window frame that may not be there, which would
// leave it off centre; Qt's own button titles would be English. Main thread.
std::unique_ptr<QMessageBox> makeProgramMessageBox(QMessageBox::Icon icon, const QString& title,
                                                   const QString& text, QMessageBox::StandardButtons buttons);

// Shows `text` and, below it, `commands` (one a line) in a read-only field of their own that never
// wraps them, from which they can be selected and copied whole; with an OK button in the user's
// language, opened centred on the window it belongs to as the message boxes are, and logged as
// one line like the program's other alerts. Returns once dismissed. In service mode, without an
// application or where nobody can answer (Qt's screenless platforms) only the log line is
// written. Main thread.
void showCommandAlert(const std::string& text, const std::string& commands);
// The alert's window itself, shown whatever the platform (with an application), unlogged.
void showCommandAlertBox(const std::string& text, const std::string& commands);

// Titles each standard button of the box by its translation key ("OK", "CANCEL", "YES", "NO",
// "ABORT", "RETRY", "IGNORE"), its first letter the button's mnemonic as in Qt's own titles
// (where that letter has a case: a Chinese or Japanese title has none).
void titleButtonsInUserLanguage(QMessageBox& box);

} // namespace pelrano
