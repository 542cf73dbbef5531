#include "startup/startup_values.h"

#include "framework/windows/shell_helpers.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <system_error>

namespace pelrano {

StartupValues& startupValues()
{
    static StartupValues values;
    return values;
}

std::string programDisplayName(const std::string& programPath)
{
    return stripShortExtension(std::string_view(programPath).substr(programPath.rfind('/') + 1));
}

bool isBuildTreeProgram(const std::string& programPath)
{
    std::filesystem::path folder = std::filesystem::path(programPath).parent_path();
    for (; !folder.empty(); folder = folder.parent_path()) {
        std::error_code error;
        if (std::filesystem::exists(folder / "CMakeCache.txt", error))
            return true;
        if (folder == folder.root_path())
            break;
    }
    return false;
}

std::string startupEntryProgram(const StartupValues& values)
{
    if (values.serviceMode || values.programPath.empty())
        return {};
    return values.programPath;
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
