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

// The process's spool folder, made on first use and removed at exit. Every spool file is removed
// when its source closes, so the folder is empty by then; one still holding a file (a source the
// process never closed) is kept rather than deleted under a reader. Only the process that made it
// removes it, never a forked child that ends.
struct SpoolFolder {
    std::string path;
    pid_t owner = 0;
    ~SpoolFolder()
    {
        if (!path.empty() && owner == ::getpid())
            ::rmdir(path.c_str());
    }
};

const std::string& spoolFolder()
{
    static std::mutex lock;
    static SpoolFolder spool;
    std::string& folder = spool.path;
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
        spool.owner = ::getpid();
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
