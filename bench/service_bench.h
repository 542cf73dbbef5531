#pragma once

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <functional>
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
    return settings.save() != 0;
}

} // namespace pelrano::bench
