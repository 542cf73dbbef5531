#pragma once

#include <string>
#include <string_view>

namespace pelrano {

// The system version number the program's own version tests compare against (major + minor /
// 10). It is the highest any test asks for, so every "at least this version" test takes the
// newest path.
inline constexpr double kWindowsVersion = 10.0;

// The system the program runs on, as the log's header names it.
struct OsDescription {
    std::string kernelRelease;    // uname's release, e.g. "6.1.0-18-amd64"; empty when unknown
    std::string distributionName; // os-release's PRETTY_NAME; empty when unknown
};

// Reads uname and the os-release file (`osReleasePath`; a missing or unreadable file leaves the
// name empty). Any thread.
OsDescription readOsDescription(const char* osReleasePath = "/etc/os-release");

// The PRETTY_NAME value of an os-release text: the value after "PRETTY_NAME=" at the start of a
// line, its enclosing double or single quotes removed and backslash escapes resolved; empty when
// the key is absent. Only the first 4096 bytes of a value are kept.
std::string osReleasePrettyName(std::string_view content);

// "Linux OS: " + release + " " + name: the header's operating-system text.
std::string operatingSystemText(const OsDescription& os);

} // namespace pelrano
