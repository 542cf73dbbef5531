#pragma once

#include <string>

namespace pelrano {

// The view dump (view_dump.h) of every window of the desktop, one after the other in the
// desktop's order (empty without a desktop), then a line for each message box on screen:
//   QMessageBox title="..." text="..."
// Main thread.
std::string dumpOpenWindows();

// Writes dumpOpenWindows to `path` through a temporary file beside it renamed over it, so a
// reader never sees half a dump. False when it cannot be written. Main thread.
[[nodiscard]] bool writeOpenWindowsDump(const std::string& path);

} // namespace pelrano
