#pragma once

#include <cstdint>
#include <vector>

#include "framework/automation/window_tree.h"

namespace pelrano {

class AutomationClock;

// Finding the program's print dialog among the top-level windows, filling it in and pressing
// its OK button, for a print that goes through the dialog with nobody at the desktop.
//
// A print dialog is a top-level window of class "#32770" with "Button" descendants of the
// control ids 1 (OK), 2 (Cancel), 1056, 1057 and 1058 (the print-range choices). Inside it: the
// copies field ("Edit" 1153), the page-range field ("Edit" 1152) and the printers list view
// ("SysListView32" 1 inside "SHELLDLL_DefView" 1001). A control missing costs the 200 ms pause
// of a search that finds nothing (window_search.h).
//
// Steps are marked with verbose log lines; the outcome is logged. Nothing raises. Thread: the
// caller's (the dialog's windows are reached through the tree).

// Every print dialog open now, front first, replaces the contents of `dialogs`.
void findPrintDialogs(WindowTree& tree, AutomationClock& clock, std::vector<WindowHandle>& dialogs);

// One Delete key-down into the copies field, then the decimal copies typed. False when the
// dialog has no copies field.
bool setCopies(WindowTree& tree, AutomationClock& clock, WindowHandle dialog, std::int32_t copies);

// Fifteen Delete key-downs into the page-range field, then "<first>-<last>" typed as given.
// False when the dialog has no page-range field.
bool setPageRange(WindowTree& tree, AutomationClock& clock, WindowHandle dialog, std::int32_t firstPage,
                  std::int32_t lastPage);

// Selects the row of the printers list that names the printer: the first row equal to the name
// (exact, case-sensitive) wins; else, for a name "\\server\share", the last row containing both
// the server and the share part (either case). Rows are read in their first 298 bytes; empty
// rows are skipped. A null or empty name, a dialog of another process or a dialog without the
// list selects nothing. When no row matches, the rows seen are logged. True when selected.
bool selectDialogPrinter(WindowTree& tree, AutomationClock& clock, WindowHandle dialog,
                         const char* printerName);

// Waits up to 60 s (tested before each pass; 50 ms between passes) for a print dialog that is
// not in `known`; in the first one found (front first) selects the printer (when a name is
// given), types the copies (unless 1) and the page range (when both pages are above 0) and
// clicks OK (waiting up to 60 s for it). True with the log line "Confirmed print dialog"; false
// with "Failed to confirm print dialog" when none was confirmed in time or the clock was
// stopped. A dialog in `known` is never touched.
bool confirmPrintDialog(WindowTree& tree, AutomationClock& clock, const std::vector<WindowHandle>& known,
                        const char* printerName, std::int32_t copies, std::int32_t firstPage,
                        std::int32_t lastPage);

} // namespace pelrano
