#pragma once

namespace pelrano {

// What the framework needs of start-up before start-up's own subsystems exist: whether the
// program runs as a service. Start-up sets it once, before the application object is made. The
// program's log is reached through the core's log hook (core/text/app_hooks.h).

// The service-mode flag: true when the program runs as a system service ("-s"). Then no
// alert is ever shown: alerts become log lines. Any thread may read it.
bool isServiceMode();
void setServiceMode(bool serviceMode);

} // namespace pelrano
