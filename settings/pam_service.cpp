#include "settings/pam_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <grp.h>

#include <cerrno>
#include <vector>

#include "core/bytes/data_file_io.h"

namespace pelrano {

namespace {

// Makes the folder when missing, with `mode` whatever the file-creation mask; true when it is
// there as a folder (not a link).
bool haveFolder(const std::string& path, mode_t mode)
{
    if (::mkdir(path.c_str(), mode) == 0) {
        if (::chmod(path.c_str(), mode) != 0)
            return false;
    } else if (errno != EEXIST) {
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

} // namespace

bool installPamService(const std::string& folder, const std::string& serviceName)
{
    const SystemResult written =
        fileio::replaceFileWithBytes(folder + "/" + serviceName, kPamServiceText, 0644);
    errno = written.error();
    return written.ok();
}

bool installAccountHelperFiles(const std::string& paceFolder, const std::string& groupName,
                               const std::string& checkersFile, std::string& failedPath)
{
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    failedPath = paceFolder;
    if (::getgrnam_r(groupName.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        failedPath += " (group " + groupName + ")";
        errno = ENOENT;
        return false;
    }
    if (!haveFolder(paceFolder, 0700) || ::chown(paceFolder.c_str(), 0, found->gr_gid) != 0 ||
        ::chmod(paceFolder.c_str(), 0770) != 0)
        return false;
    const std::size_t slash = checkersFile.rfind('/');
    failedPath = checkersFile.substr(0, slash == std::string::npos ? 0 : slash);
    if (!failedPath.empty() && !haveFolder(failedPath, 0755))
        return false;
    failedPath = checkersFile;
    struct stat st {};
    if (::lstat(checkersFile.c_str(), &st) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    if (const SystemResult written = fileio::replaceFileWithBytes(checkersFile, kAccountCheckersText, 0644);
        !written.ok()) {
        errno = written.error();
        return false;
    }
    failedPath.clear();
    return true;
}

} // namespace pelrano
