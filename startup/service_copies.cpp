#include "startup/service_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/bytes/unique_dir.h"
#include "core/bytes/unique_fd.h"
#include "startup/data_folder.h"

namespace pelrano {

namespace {

constexpr unsigned kCopiedFileMode = 0660;

struct CopyRun {
    const ServiceCopyRequest& request;
    std::string& detail;
    std::string& skipped;
    int entries = 0;
    std::uint64_t totalBytes = 0;
};

SystemResult fail(CopyRun& run, int error, const std::string& path)
{
    run.detail = path;
    return SystemResult::failure(error);
}

void skip(CopyRun& run, const std::string& path, const char* why)
{
    run.skipped += path + ": " + why + "\n";
}

// A folder of the user's, opened without following a link; -1 with errno when it is no folder,
// a link, or not the user's.
int openUserFolder(CopyRun& run, int parent, const char* name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != run.request.userId) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// A folder of the service's, made when missing; an existing link or non-folder is refused.
int openServiceFolder(CopyRun& run, int parent, const char* name, int& error)
{
    if (::mkdirat(parent, name, kServiceFolderMode) != 0 && errno != EEXIST) {
        error = errno;
        return -1;
    }
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ELOOP ? ENOTDIR : errno;
        return -1;
    }
    if (::fchown(fd, run.request.serviceUserId, run.request.serviceGroupId) != 0 ||
        ::fchmod(fd, S_ISGID | kServiceFolderMode) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Copies one regular file; answers success, or the errno that ends the folder's copy.
SystemResult copyFile(CopyRun& run, int sourceFolder, int targetFolder, const char* name,
                      const std::string& path)
{
    // O_NONBLOCK: a fifo swapped in after the listing does not block the open.
    UniqueFd source(::openat(sourceFolder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source.valid()) {
        skip(run, path, "cannot be opened");
        return SystemResult::success();
    }
    struct stat st {};
    if (::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        skip(run, path, "not a regular file");
        return SystemResult::success();
    }
    if (st.st_uid != run.request.userId) {
        skip(run, path, "belongs to another user");
        return SystemResult::success();
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > run.request.maxFileBytes || run.totalBytes + size > run.request.maxTotalBytes) {
        skip(run, path, "too large");
        return SystemResult::success();
    }
    // O_EXCL never follows a link and never replaces: what the service has stays.
    UniqueFd target(
        ::openat(targetFolder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCopiedFileMode));
    if (!target.valid()) {
        if (errno == EEXIST)
            return SystemResult::success();
        return fail(run, errno, path);
    }
    int error = 0;
    if (::fchown(target.get(), run.request.serviceUserId, run.request.serviceGroupId) != 0 ||
        ::fchmod(target.get(), kCopiedFileMode) != 0)
        error = errno;
    std::vector<char> buffer(65536);
    std::uint64_t copied = 0;
    while (error == 0) {
        const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (got == 0)
            break;
        copied += static_cast<std::uint64_t>(got);
        // A file that grows while it is read is cut off at the bound and not kept.
        if (copied > size || copied > run.request.maxFileBytes) {
            error = EFBIG;
            break;
        }
        for (ssize_t done = 0; done < got && error == 0;) {
            const ssize_t wrote =
                ::write(target.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
            if (wrote < 0 && errno != EINTR)
                error = errno;
            else if (wrote > 0)
                done += wrote;
        }
    }
    if (error != 0) {
        ::unlinkat(targetFolder, name, 0);
        if (error == EFBIG) {
            skip(run, path, "too large");
            return SystemResult::success();
        }
        return fail(run, error, path);
    }
    run.totalBytes += copied;
    return SystemResult::success();
}

SystemResult copyTree(CopyRun& run, int sourceFolder, int targetFolder, const std::string& path, int depth)
{
    std::vector<std::string> names;
    {
        // The stream reads through a duplicate, so that the caller's descriptor stays open.
        const UniqueDir folder = UniqueDir::fromDescriptor(UniqueFd(::dup(sourceFolder)));
        if (!folder.valid())
            return fail(run, errno, path);
        for (dirent* entry = ::readdir(folder.get()); entry != nullptr; entry = ::readdir(folder.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (++run.entries > run.request.maxEntries) {
                skip(run, path, "too many entries");
                break;
            }
            names.push_back(name);
        }
    }
    for (const std::string& name : names) {
        const std::string entryPath = path + "/" + name;
        struct stat st {};
        if (::fstatat(sourceFolder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            skip(run, entryPath, "cannot be read");
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            skip(run, entryPath, "a link");
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (depth >= run.request.maxDepth) {
                skip(run, entryPath, "nested too deep");
                continue;
            }
            UniqueFd source(openUserFolder(run, sourceFolder, name.c_str()));
            if (!source.valid()) {
                skip(run, entryPath, "not a folder of the user's");
                continue;
            }
            int error = 0;
            UniqueFd target(openServiceFolder(run, targetFolder, name.c_str(), error));
            if (!target.valid())
                return fail(run, error, entryPath);
            if (const SystemResult copied = copyTree(run, source.get(), target.get(), entryPath, depth + 1);
                !copied.ok())
                return copied;
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            skip(run, entryPath, "not a regular file");
            continue;
        }
        if (const SystemResult copied = copyFile(run, sourceFolder, targetFolder, name.c_str(), entryPath);
            !copied.ok())
            return copied;
    }
    return SystemResult::success();
}

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

SystemResult copyFoldersForService(const ServiceCopyRequest& request, std::string& detail,
                                   std::string& skipped)
{
    detail.clear();
    skipped.clear();
    CopyRun run{request, detail, skipped};
    const std::string userFolder = withoutTrailingSlash(request.userFolder);
    UniqueFd user(::open(userFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!user.valid())
        return errno == ENOENT ? SystemResult::success() : fail(run, errno, userFolder);
    struct stat st {};
    if (::fstat(user.get(), &st) != 0 || st.st_uid != request.userId)
        return fail(run, EPERM, userFolder);
    const std::string serviceFolder = withoutTrailingSlash(request.serviceFolder);
    const std::size_t slash = serviceFolder.rfind('/');
    if (serviceFolder.empty() || slash == std::string::npos)
        return fail(run, EINVAL, serviceFolder);
    const std::string parentPath = slash == 0 ? std::string("/") : serviceFolder.substr(0, slash);
    UniqueFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid())
        return fail(run, errno, parentPath);
    UniqueFd service;
    for (const char* name : kServiceCopiedFolders) {
        const std::string sourcePath = userFolder + "/" + name;
        UniqueFd source(openUserFolder(run, user.get(), name));
        if (!source.valid()) {
            if (errno != ENOENT)
                skip(run, sourcePath, "not a folder of the user's");
            continue;
        }
        int error = 0;
        if (!service.valid()) {
            service =
                UniqueFd(openServiceFolder(run, parent.get(), serviceFolder.c_str() + slash + 1, error));
            if (!service.valid())
                return fail(run, error, serviceFolder);
        }
        UniqueFd target(openServiceFolder(run, service.get(), name, error));
        if (!target.valid())
            return fail(run, error, serviceFolder + "/" + name);
        if (const SystemResult copied = copyTree(run, source.get(), target.get(), sourcePath, 1);
            !copied.ok())
            return copied;
    }
    return SystemResult::success();
}

bool requestingUserFolder(std::string& folder, uid_t& userId)
{
    folder.clear();
    const char* text = std::getenv("PKEXEC_UID");
    if (text == nullptr || text[0] == '\0')
        text = std::getenv("SUDO_UID");
    if (text == nullptr || text[0] == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value == 0 || value > 0x7fffffffUL)
        return false;
    userId = static_cast<uid_t>(value);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(userId, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return false;
    folder = withTrailingSlash(found->pw_dir) + ".local/share/pelrano/";
    return true;
}

} // namespace pelrano
