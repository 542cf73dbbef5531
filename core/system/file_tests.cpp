#include "core/system/file_tests.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/bytes/unique_fd.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

std::string utf8Path(const char16_t* path)
{
    UString text(path);
    return std::string(text.toMultiByteSafe(65001));
}

// Opens a regular file for reading without blocking on special files; -1 when that fails or the
// entry is not a regular file.
UniqueFd openRegularForReading(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.valid() && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)))
        fd.reset();
    return fd;
}

bool opensUnlocked(const std::string& path)
{
    const UniqueFd fd = openRegularForReading(path);
    // A shared lock is refused only while someone holds an exclusive one.
    return fd.valid() && ::flock(fd.get(), LOCK_SH | LOCK_NB) == 0;
}

bool entryExists(std::string path)
{
    if (path.empty())
        return false;
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return true;
    return errno == EACCES;
}

} // namespace

bool fileExists(const char* path)
{
    return fileExistsByOpen(path) || folderExistsA(path);
}

bool fileExistsByOpen(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    return openRegularForReading(path).valid();
}

bool fileExistsW(const char16_t* path)
{
    if (path == nullptr || path[0] == 0)
        return false;
    return opensUnlocked(utf8Path(path));
}

bool pathExistsW(const char16_t* path)
{
    return fileExistsW(path) || folderExists(path);
}

bool folderExists(const char16_t* path, const char16_t* child)
{
    if (path == nullptr || path[0] == 0)
        return false;
    std::string full = utf8Path(path);
    if (child != nullptr && child[0] != 0) {
        if (full.back() != '/')
            full += '/';
        full += utf8Path(child);
    }
    return entryExists(full);
}

bool folderExistsA(const char* path)
{
    return path != nullptr && entryExists(path);
}

bool fileExists(const UString& path)
{
    return !path.isEmpty() && pathExistsW(path.wideChars());
}

bool folderExists(const UString& path)
{
    return fileExists(path);
}

double windowsVersionNumber()
{
    return 0;
}

} // namespace pelrano
