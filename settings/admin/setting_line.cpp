#include "settings/admin/setting_line.h"

#include <fstream>

namespace pelrano {

std::string readSettingLine(const UString& settingsFolder, const char* fileName)
{
    std::string path = utf8Of(settingsFolder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += fileName;
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line))
        return {};
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

} // namespace pelrano
