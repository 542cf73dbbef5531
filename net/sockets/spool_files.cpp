#include "net/sockets/spool_files.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/bytes/data_file_source.h"
#include "core/text/app_exception.h"

namespace pelrano {

namespace {

const std::string& spoolFolder()
{
    static std::mutex lock;
    static std::string folder;
    std::lock_guard guard(lock);
    if (folder.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pelrano-spool-XXXXXX";
        // mkdtemp makes the folder 0700 under a name nobody could have prepared.
        if (::mkdtemp(pattern.data()) == nullptr)
            throwAppException(
                AppException(kErrCantCreateDirectory, "Cannot make the spool folder", "openSpoolFile"));
        folder = pattern;
    }
    return folder;
}

} // namespace

void openSpoolFile(DataFileSource& source, const char* suffix)
{
    std::string path = spoolFolder() + "/dfs-XXXXXX." + suffix;
    const int fd = ::mkstemps(path.data(), static_cast<int>(std::string(suffix).size() + 1));
    if (fd < 0)
        throwAppException(AppException(kErrFileOpen, "Cannot make a spool file", "openSpoolFile"));
    ::close(fd);
    source.open(UString(path.c_str()), 1, true, true);
}

} // namespace pelrano
