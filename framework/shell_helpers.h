#pragma once

namespace pelrano {

// The framework beep: the application's beep hook (Qt's beep without an application).
// Main thread.
void systemBeep();

} // namespace pelrano
