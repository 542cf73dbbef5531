#include "core/system/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/bytes/data_file_io.h"
#include "core/bytes/unique_dir.h"
#include "core/bytes/unique_fd.h"
#include "core/system/file_tests.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "core/text/text_view.h"
#include "core/time/date_time.h"

namespace pelrano {

namespace {

// Deeper trees are left partly unwalked rather than risking the descriptor table or the stack.
constexpr int kMaxWalkDepth = 200;

std::string sysPath(const UString& path)
{
    return fileio::filePathOf(path);
}

UString fromSysName(const char* name)
{
    UString text;
    text.assignBytes(name, static_cast<int>(std::char_traits<char>::length(name)), 65001);
    return text;
}

// A name that does not survive the round trip through UTF-8 (not UTF-8 on disk) cannot be addressed
// by the program's paths.
bool roundTrips(const UString& name, const char* bytes)
{
    return sysPath(name) == bytes;
}

std::string joinSys(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Copies the regular file `source` over `destination` through the atomic replacement of the file layer:
// content and modification time of the source; the old destination's permissions when there was one,
// else the source's.
bool copyOver(const std::string& source, const std::string& destination)
{
    fileio::LockedFile in;
    if (!in.open(source, fileio::OpenRule::ReadExisting, fileio::Share::Read).ok())
        return false;
    struct stat st {};
    if (::fstat(in.fd(), &st) != 0)
        return false;
    return fileio::replaceFileAtomically(
               destination,
               [&](int fd) {
                   std::vector<char> chunk(1 << 16);
                   for (;;) {
                       const SystemValue<std::int64_t> n =
                           fileio::readAll(in.fd(), chunk.data(), static_cast<std::int64_t>(chunk.size()));
                       if (!n.ok())
                           return n.result();
                       if (n.value() == 0)
                           break;
                       if (const SystemResult written = fileio::writeAll(fd, chunk.data(), n.value());
                           !written.ok())
                           return written;
                   }
                   const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
                   if (::fchmod(fd, st.st_mode & 07777) != 0 || ::futimens(fd, times) != 0)
                       return SystemResult::lastError();
                   return SystemResult::success();
               })
        .ok();
}

[[noreturn]] void raiseCantCreateDirectory()
{
    throwAppException(AppException(109, AppLanguage::lookup("ERR_CANT_CREATE_DIRECTORY"), ""));
}

bool nameIsHidden(const char* name)
{
    return name[0] == '.';
}

// The entries of an open folder, "." and ".." left out.
std::vector<std::string> readNames(int folderFd)
{
    std::vector<std::string> names;
    const UniqueDir dir = UniqueDir::fromDescriptor(UniqueFd(::dup(folderFd)));
    if (!dir.valid())
        return names;
    ::rewinddir(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}

UniqueFd openFolderAt(int parentFd, const char* name)
{
    return UniqueFd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether a symbolic link leads to a regular file inside the tree whose real path is rootReal.
bool linkStaysInside(const std::string& linkPath, const std::string& rootReal)
{
    char resolved[PATH_MAX];
    if (::realpath(linkPath.c_str(), resolved) == nullptr)
        return false;
    const std::string target = resolved;
    const std::string prefix = rootReal == "/" ? rootReal : rootReal + "/";
    struct stat st {};
    return target.starts_with(prefix) && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens a listed file the way the listing tests it: readable, and not held exclusively by another.
bool fileOpensForListing(int folderFd, const char* name, bool viaLink)
{
    UniqueFd fd(
        ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (viaLink ? 0 : O_NOFOLLOW)));
    if (!fd.valid())
        return false;
    struct stat st {};
    return ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd.get(), LOCK_SH | LOCK_NB) == 0;
}

struct ListingWalk {
    StringList& files;
    StringList& folders;
    std::string folderPath;
    std::string rootReal;
    bool recursive;
    double deadline;
    bool stopped = false;

    void list(const UString& relativeBase, int depth)
    {
        std::string current = folderPath;
        if (!relativeBase.isEmpty())
            current = joinSys(current, sysPath(relativeBase));
        UniqueFd folderFd(
            ::open(current.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (depth > 0 ? O_NOFOLLOW : 0)));
        if (!folderFd.valid())
            return;
        for (const std::string& name : readNames(folderFd.get())) {
            if (deadline > 0 && currentAbsoluteTime() > deadline) {
                stopped = true;
                return;
            }
            if (nameIsHidden(name.c_str()))
                continue;
            struct stat st {};
            if (::fstatat(folderFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const UString entryName = fromSysName(name.c_str());
            if (!roundTrips(entryName, name.c_str()))
                continue;
            UString relative(relativeBase);
            if (relative.isEmpty())
                relative = entryName;
            else
                assignView(relative, std::u16string(textView(relativeBase)) + u"/" +
                                         std::u16string(textView(entryName)));
            if (S_ISDIR(st.st_mode)) {
                folders.append(relative);
                if (recursive && depth < kMaxWalkDepth) {
                    list(relative, depth + 1);
                    if (stopped)
                        return;
                }
            } else if (S_ISREG(st.st_mode)) {
                if (fileOpensForListing(folderFd.get(), name.c_str(), false))
                    files.append(relative);
            } else if (S_ISLNK(st.st_mode)) {
                if (linkStaysInside(joinSys(current, name), rootReal) &&
                    fileOpensForListing(folderFd.get(), name.c_str(), true))
                    files.append(relative);
            }
        }
    }
};

// Removes everything inside the open folder; links are removed as links.
void removeContentsAt(int folderFd, int depth)
{
    for (const std::string& name : readNames(folderFd)) {
        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth >= kMaxWalkDepth)
                continue;
            UniqueFd sub = openFolderAt(folderFd, name.c_str());
            if (sub.valid())
                removeContentsAt(sub.get(), depth + 1);
            ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(folderFd, name.c_str(), 0);
        }
    }
}

std::int64_t sizeAt(int folderFd, int depth)
{
    std::int64_t total = 0;
    for (const std::string& name : readNames(folderFd)) {
        if (nameIsHidden(name.c_str()))
            continue;
        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            total += st.st_size;
        } else if (S_ISDIR(st.st_mode) && depth < kMaxWalkDepth) {
            UniqueFd sub = openFolderAt(folderFd, name.c_str());
            if (sub.valid())
                total += sizeAt(sub.get(), depth + 1);
        }
    }
    return total;
}

// The path without one trailing "/" (the root stays "/").
std::string withoutTrailingSlash(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool renameWithin(const UString& path, const UString& newName)
{
    const std::string name = sysPath(newName);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || path.isEmpty())
        return false;
    const std::string from = withoutTrailingSlash(sysPath(path));
    const std::size_t slash = from.rfind('/');
    const std::string to = slash == std::string::npos ? name : from.substr(0, slash + 1) + name;
    return fileio::moveNoReplace(from, to).ok();
}

UString joinText(const UString& folder, const UString& name)
{
    UString path;
    return assignView(path, std::u16string(textView(folder)) +
                                (folder.isEmpty() || textView(folder).ends_with(u'/') ? u"" : u"/") +
                                std::u16string(textView(name)));
}

} // namespace

void createDirectory(const UString& path)
{
    const std::string target = sysPath(path);
    if (::mkdir(target.c_str(), 0777) == 0 || errno == EEXIST)
        return;
    UString line;
    line.assign(("Error " + std::to_string(errno) + " creating dir ").c_str(), 0);
    line += path;
    logCoreLine(line);
    raiseCantCreateDirectory();
}

bool tryCreateDirectory(const UString& path)
{
    try {
        createDirectory(path);
        return true;
    } catch (const AppException& e) {
        UString line;
        line.assign("Error creating directory \"", 0);
        line += path;
        line += "\" ";
        line += e.codeText;
        logCoreLine(line);
        std::fprintf(stderr, "Error creating dir %s\n", sysPath(path).c_str());
        return false;
    }
}

void createDirectoryPath(const UString& base, const UString& relativePath)
{
    if (!base.isEmpty() && !folderExists(base))
        raiseCantCreateDirectory();
    if (relativePath.isEmpty())
        return;
    std::u16string current(textView(base));
    if (current.size() > 1 && current.back() == u'/')
        current.pop_back();
    std::u16string_view rest = textView(relativePath);
    // An absolute path without a base starts at the root; "//" (a network path) creates nothing.
    if (current.empty() && rest.starts_with(u'/') && !rest.starts_with(u"//")) {
        current = u"/";
        rest.remove_prefix(1);
    }
    bool first = true;
    while (true) {
        const std::size_t slash = rest.find(u'/');
        const std::u16string_view field = rest.substr(0, slash);
        if (field.empty()) {
            if (!first)
                return;
        } else {
            if (!current.empty() && current.back() != u'/')
                current += u'/';
            current += field;
            UString folder;
            assignView(folder, current);
            if (!folderExists(folder))
                createDirectory(folder);
        }
        first = false;
        if (slash == std::u16string_view::npos)
            return;
        rest.remove_prefix(slash + 1);
    }
}

void createDirectoryPath(const UString& path)
{
    createDirectoryPath(UString(), path);
}

bool copyFile(const UString& source, const UString& destination)
{
    if (source.isEmpty() || destination.isEmpty())
        return false;
    return copyOver(sysPath(source), sysPath(destination));
}

bool replaceFileWithCopy(const UString& source, const UString& destination)
{
    return copyFile(source, destination);
}

bool moveFile(const UString& source, const UString& destination)
{
    if (source.isEmpty() || destination.isEmpty())
        return false;
    const std::string from = sysPath(source);
    const std::string to = sysPath(destination);
    const SystemResult moved = fileio::moveNoReplace(from, to);
    if (moved.ok())
        return true;
    if (moved.error() != EXDEV || fileio::pathExists(to))
        return false;
    // Another file system: a file moves as a copy, then the source goes.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !copyOver(from, to))
        return false;
    if (!fileio::removeFile(from).ok()) {
        // The copy goes again, so the file is only where it was; a copy that cannot go either is
        // a second whole file, which loses nothing.
        static_cast<void>(fileio::removeFile(to));
        return false;
    }
    return true;
}

bool renameFile(const UString& path, const UString& newName)
{
    return renameWithin(path, newName);
}

bool renameFolder(const UString& path, const UString& newName)
{
    return renameWithin(path, newName);
}

void removeFile(const UString& path)
{
    if (!path.isEmpty())
        static_cast<void>(fileio::removeFile(sysPath(path))); // no result: the caller asks nothing
}

bool copyFolder(const UString& source, const UString& destination, bool overwrite)
{
    // A source that is no folder copies nothing and says so.
    struct stat st {};
    if (::stat(sysPath(source).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (!folderExists(destination))
        createDirectory(destination);
    StringList files;
    StringList folders;
    listFolder(files, folders, source, UString(), false, 0);
    for (int i = 0; i < files.count(); ++i) {
        const UString& name = *files.get(i);
        const UString target = joinText(destination, name);
        if (!overwrite && fileExists(target))
            continue;
        if (!copyFile(joinText(source, name), target))
            return false;
    }
    for (int i = 0; i < folders.count(); ++i) {
        const UString& name = *folders.get(i);
        if (!copyFolder(joinText(source, name), joinText(destination, name), overwrite))
            return false;
    }
    return true;
}

void deleteFolderContents(const UString& folder)
{
    if (folder.isEmpty())
        return;
    UniqueFd fd(::open(sysPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        removeContentsAt(fd.get(), 0);
}

void deleteFolderTree(const UString& folder)
{
    if (folder.isEmpty())
        return;
    const std::string path = withoutTrailingSlash(sysPath(folder));
    struct stat st {};
    // A link given as the folder is removed as a link; what it points to stays.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    deleteFolderContents(folder);
    ::rmdir(path.c_str());
}

void listFolder(StringList& files, StringList& folders, const UString& folder, const UString& relativeBase,
                bool recursive, double deadline)
{
    const std::string folderPath = sysPath(folder);
    char resolved[PATH_MAX];
    if (::realpath(folderPath.empty() ? "." : folderPath.c_str(), resolved) == nullptr)
        return;
    ListingWalk walk{files, folders, folderPath, resolved, recursive, deadline};
    try {
        walk.list(relativeBase, 0);
    } catch (const CException&) {
        // The walk ends quietly; what was found stays in the lists.
    }
}

std::int64_t folderSize(const UString& folder)
{
    UniqueFd fd(::open(sysPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() ? sizeAt(fd.get(), 0) : 0;
}

double fileModificationTime(const UString& path, std::int64_t* size)
{
    if (size != nullptr)
        *size = 0;
    struct stat st {};
    if (path.isEmpty() || ::stat(sysPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    if (size != nullptr)
        *size = st.st_size;
    return absoluteTimeOf(st.st_mtim);
}

double fileModificationTime(const UString& path)
{
    return fileModificationTime(path, nullptr);
}

timespec timespecOf(double absoluteTime)
{
    // A time from outside (a peer's time stamp) may be anything: only a time a file can carry
    // converts, so the cast below never leaves the range of time_t.
    if (!std::isfinite(absoluteTime) || std::fabs(absoluteTime) > kMaxFileTimeSeconds) {
        timespec omit{};
        omit.tv_nsec = UTIME_OMIT;
        return omit;
    }
    const double unixTime = absoluteTime + kAbsoluteTimeEpochOffset;
    double whole = std::floor(unixTime);
    long nanos = std::lround((unixTime - whole) * 1e9);
    if (nanos >= 1000000000L) {
        whole += 1;
        nanos -= 1000000000L;
    }
    timespec out{};
    out.tv_sec = static_cast<time_t>(whole);
    out.tv_nsec = nanos;
    return out;
}

double absoluteTimeOf(const timespec& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9 -
           kAbsoluteTimeEpochOffset;
}

void setFileModificationTime(const UString& path, double absoluteTime)
{
    if (path.isEmpty() || !std::isfinite(absoluteTime))
        return;
    const timespec times[2] = {{0, UTIME_OMIT}, timespecOf(absoluteTime)};
    ::utimensat(AT_FDCWD, sysPath(path).c_str(), times, 0);
}

} // namespace pelrano
