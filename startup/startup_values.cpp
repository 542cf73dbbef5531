#include "startup/startup_values.h"

#include <climits>
#include <unistd.h>

namespace pelrano {

StartupValues& startupValues()
{
    static StartupValues values;
    return values;
}

std::string programDisplayName(const std::string& programPath)
{
    std::string name = programPath.substr(programPath.rfind('/') + 1);
    if (name.size() >= 4 && name[name.size() - 4] == '.')
        name.resize(name.size() - 4);
    return name;
}

void readProgramNames(StartupValues& values)
{
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        values.programPath.clear();
        values.programFolder.clear();
        values.displayName.clear();
        return;
    }
    values.programPath.assign(path, static_cast<std::size_t>(length));
    values.programFolder = values.programPath.substr(0, values.programPath.rfind('/') + 1);
    values.displayName = programDisplayName(values.programPath);
}

} // namespace pelrano
