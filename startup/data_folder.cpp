#include "startup/data_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "startup/service_control.h"

namespace pelrano {

namespace {

constexpr const char* kFolderName = "pelrano";

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

} // namespace

std::string withTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

bool makeFolderPath(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    if (path.back() != '/' && ::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    return isFolder(path);
}

bool setFolderMode(const std::string& path, unsigned mode)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // The set-group-id bit the service manager gives the state folder stays: it passes the
    // service's group on to what the desktop writes there.
    return ::chmod(path.c_str(), (st.st_mode & S_ISGID) | mode) == 0;
}

DataFolderChoice desktopDataFolder()
{
    DataFolderChoice choice;
    std::string base;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] != '\0') {
        if (dataHome[0] == '/')
            base = dataHome;
        else
            choice.notes += std::string("Invalid XDG_DATA_HOME ") + dataHome + "\n";
    }
    if (base.empty()) {
        std::string home = homeFolder();
        if (home.empty())
            return choice;
        base = withTrailingSlash(home) + ".local/share";
    }
    std::string folder = withTrailingSlash(base) + kFolderName + "/";
    if (makeFolderPath(folder, kDesktopFolderMode)) {
        setFolderMode(folder, kDesktopFolderMode);
        choice.folder = folder;
    }
    return choice;
}

std::string serviceDataFolderPath()
{
    const char* state = std::getenv("STATE_DIRECTORY");
    if (state != nullptr && state[0] == '/') {
        std::string first(state);
        first = first.substr(0, first.find(':'));
        return withTrailingSlash(first);
    }
    return withTrailingSlash(kServiceStateFolder);
}

bool getServiceDataFolder(std::string& out)
{
    out.clear();
    const std::string folder = serviceDataFolderPath();
    if (!isFolder(folder) && !makeFolderPath(folder, kServiceFolderMode))
        return false;
    setFolderMode(folder, kServiceFolderMode);
    out = folder;
    return true;
}

} // namespace pelrano
