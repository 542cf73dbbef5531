#include "app/readme_path.h"

#include <filesystem>

#include "startup/startup_values.h"

namespace pelrano {

std::string installedReadmePath(const StartupValues& values)
{
    if (values.programPath.empty())
        return {};
#ifdef PELRANO_SOURCE_README
    if (isBuildTreeProgram(values.programPath))
        return PELRANO_SOURCE_README;
#endif
    const std::filesystem::path readme =
        std::filesystem::path(values.programFolder) / ".." / "share" / "doc" / "pelrano" / "README.md";
    return readme.lexically_normal().string();
}

} // namespace pelrano
