#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "settings/preferences.h"

namespace pelrano::bench {

// What the benchmarks of the running service share.

// The value of one line of /proc/<pid>/status ("VmHWM:", "VmRSS:"...), as the kernel wrote it;
// "?" when the process or the line is gone.
inline std::string processStatusLine(pid_t pid, const char* key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return line.substr(std::string(key).size());
    }
    return "?";
}

// The processor seconds (user and system, all threads) a process has used so far; 0 when it
// cannot be read.
inline double processCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name in parentheses: utime and stime are the 14th and 15th.
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::atof(field.c_str());
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Writes the settings file the service reads from its state folder: the port and what `adjust`
// sets. False when it could not be written.
inline bool writeServiceSettings(const std::string& stateFolder, std::uint16_t port,
                                 const std::function<void(Preferences&)>& adjust = {})
{
    PreferencesContext context;
    context.serviceMode = true;
    context.folders.serviceMode = true;
    context.folders.startupDataFolder = UString(stateFolder.c_str());
    Preferences settings(std::move(context));
    settings.serverPort = port;
    if (adjust)
        adjust(settings);
    return settings.save();
}

} // namespace pelrano::bench
