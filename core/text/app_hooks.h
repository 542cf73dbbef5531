#pragma once

#include <functional>
#include <string_view>

namespace pelrano {

class UString;

// Hooks through which every library reaches the program's log and the alerts without depending
// on start-up or the framework. Start-up and the main document set them once, on the main thread,
// before other threads exist; they are read afterwards from any thread. An unset hook makes the
// call do nothing (the log line is dropped, the alert goes to standard error).

// Receives one line of the program's log (UTF-8, without its line end); `verbose` marks a line to
// be written only while verbose logging is on. Start-up installs the log file's writer here once
// the log is open. Called on any thread, so it must be thread-safe; it may be replaced while other
// threads log. An empty function removes it.
using LogLineHook = std::function<void(std::string_view line, bool verbose)>;
// Receives a line that a peer can make the program write again and again (a request's lines),
// with who caused it (`source`, never empty: the peer's address group) and what sort of line it
// is (`kind`, the line's fixed part), so that the log can count a source's lines of one kind
// instead of writing each. Called on any thread, so it must be thread-safe.
using SourceLineHook =
    std::function<void(std::string_view source, std::string_view kind, std::string_view line)>;
using AlertHook = void (*)(const UString& message);

// Sets both log hooks; without a source hook the lines of a source go to `hook` as ordinary lines.
void setLogLineHook(LogLineHook hook, SourceLineHook sourceHook = {});
void setAlertHook(AlertHook hook);

// The one way to write a line to the program's log, from any library and any thread. The text
// goes unchanged, a UString as UTF-8. The verbose forms reach the log only while verbose logging
// is on.
void logCoreLine(std::string_view line);
void logCoreLine(const char* line);
void logCoreLine(const UString& line);
void logCoreVerbose(std::string_view line);
void logCoreVerbose(const char* line);
void logCoreVerbose(const UString& line);
// A line that `source` (a peer's address group) made the program write, of the kind `kind` (its
// fixed part: "Got request pAuth", "Features"), through the source hook; with an empty source, or
// without a source hook, an ordinary line.
void logCoreSourceLine(std::string_view source, std::string_view kind, std::string_view line);
void logCoreSourceLine(std::string_view source, std::string_view kind, const UString& line);

// Shows the message through the application's alert (which logs it in service mode and queues it when
// called off the main thread).
void showAlertMessage(const UString& message);

} // namespace pelrano
