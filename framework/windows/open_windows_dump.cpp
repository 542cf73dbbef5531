#include "framework/windows/open_windows_dump.h"

#include <cstdio>
#include <fstream>

#include "framework/views/view_dump.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_window.h"

namespace pelrano {

std::string dumpOpenWindows()
{
    std::string dump;
    if (CDesktop* desktop = CDesktop::instance())
        desktop->ForEachWindow([&dump](CWindow& window) { dump += dumpViewTree(window); });
    return dump;
}

bool writeOpenWindowsDump(const std::string& path)
{
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file)
            return false;
        file << dumpOpenWindows();
        if (!file.flush()) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace pelrano
