#pragma once

#include <cstdint>

namespace pelrano {

class NetPrinterApp;

// Service mode ("-s"). systemd runs the program in the foreground as the unit's dedicated user;
// there is no dispatcher to hand the thread to, so the service runs on the main thread (where Qt's
// dispatcher is) and the stop request is SIGTERM (or SIGINT), brought to the loop by a signal pipe.

// The stop control.
inline constexpr std::int32_t kServiceControlStop = 1;

// SIGTERM, SIGINT and SIGHUP that arrive while the program starts wait (blocked, pending) until the loop
// can take them: start-up holds them before anything else and releases them once its signal pipe
// exists, so a stop during start-up still ends the program cleanly. Main thread, before any other
// thread is made (threads inherit the held mask).
void holdStopSignals();
void releaseStopSignals();

// Runs serviceMain with SIGTERM, SIGINT and SIGHUP turned into the stop control; returns when the
// service has stopped. They stay caught after it returns, to the process's end: a further one changes
// nothing.
void runServiceDispatcher(NetPrinterApp& application);

// Logs "Service run start", runs the application's loop, logs "Service run end".
void serviceMain(NetPrinterApp& application);

// The stop control ends the loop after its current step (the settings are not saved); every other
// control does nothing.
void serviceControlHandler(NetPrinterApp& application, std::int32_t control);

} // namespace pelrano
