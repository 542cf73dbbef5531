#pragma once

#include <functional>
#include <string_view>

namespace pelrano {

// What the framework needs of start-up before start-up's own subsystems exist: whether the
// program runs as a service, and where its log lines go. Start-up sets both once, before the
// application object is made.

// The service-mode flag: true when the program runs as a system service ("-s"). Then no
// alert is ever shown: alerts become log lines. Any thread may read it.
bool isServiceMode();
void setServiceMode(bool serviceMode);

// Receives one log line (without its line end); `verbose` marks lines written only when
// verbose logging is on. The log file installs its writer here; until then lines go to the
// standard error stream and verbose lines are dropped. The hook may be called on any thread
// and must be thread-safe. An empty function restores the default.
using LogHook = std::function<void(std::string_view line, bool verbose)>;
void setLogHook(LogHook hook);

// Any thread: one line through the installed hook.
void logFrameworkLine(std::string_view line);
void logFrameworkVerbose(std::string_view line);

} // namespace pelrano
