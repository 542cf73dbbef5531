#pragma once

namespace pelrano {

class UString;

// Hooks through which the core library reaches the log, the alerts and the main window without
// depending on the framework. The framework and the main document set them once during start-up,
// on the main thread, before other threads exist; they are read afterwards from any thread. An unset
// hook makes the call do nothing (the log line is dropped, the alert goes to standard error).

using LogLineHook = void (*)(const UString& line);
using AlertHook = void (*)(const UString& message);
using ShowMainWindowHook = void (*)();

void setLogLineHook(LogLineHook hook);
void setAlertHook(AlertHook hook);
void setShowMainWindowHook(ShowMainWindowHook hook);

// Writes one line to the program's log.
void logCoreLine(const UString& line);

// Shows the message through the application's alert (which logs it in service mode and queues it when
// called off the main thread).
void showAlertMessage(const UString& message);

// Shows the main window and brings it to the front.
void showMainWindow();

} // namespace pelrano
