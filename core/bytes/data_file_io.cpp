#include "core/bytes/data_file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/bytes/unique_dir.h"
#include "core/text/ustring.h"

namespace pelrano::fileio {

namespace {

constexpr std::int64_t kMaxSystemCall = 10000000;
constexpr std::int64_t kCopyChunk = 1 << 20;

// Open files of this process: a negative count marks an exclusive holder, a positive one the
// number of shared readers.
std::mutex g_registryMutex;
std::map<std::pair<dev_t, ino_t>, int> g_openFiles;

bool registerOpen(dev_t device, ino_t inode, Share share)
{
    std::lock_guard lock(g_registryMutex);
    const auto key = std::make_pair(device, inode);
    auto it = g_openFiles.find(key);
    if (share == Share::None) {
        if (it != g_openFiles.end())
            return false;
        g_openFiles.emplace(key, -1);
        return true;
    }
    if (it == g_openFiles.end()) {
        g_openFiles.emplace(key, 1);
        return true;
    }
    if (it->second < 0)
        return false;
    ++it->second;
    return true;
}

void unregisterOpen(dev_t device, ino_t inode, Share share)
{
    std::lock_guard lock(g_registryMutex);
    auto it = g_openFiles.find(std::make_pair(device, inode));
    if (it == g_openFiles.end())
        return;
    if (share == Share::None || --it->second <= 0)
        g_openFiles.erase(it);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the open file holds no bytes (asked once its lock is taken). Such a file is not
// truncated: ext4 writes a file truncated to nothing out to the disk as soon as it is closed, so
// a new temporary file, removed after use, would cost a disk write and the freeing (and discard)
// of its blocks on removal, where it could have lived in the page cache alone.
bool isEmptyFile(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_size == 0;
}

} // namespace

LockedFile::~LockedFile()
{
    // Whoever needs the close's answer (a delayed write error) closes before.
    static_cast<void>(close());
}

SystemResult LockedFile::open(const std::string& path, OpenRule rule, Share share)
{
    // The file given up was only read, or its writer had its chance to close it and hear.
    static_cast<void>(close());
    int flags = O_CLOEXEC;
    flags |= rule == OpenRule::ReadExisting ? O_RDONLY : (O_RDWR | O_CREAT);
    UniqueFd owned(::open(path.c_str(), flags, 0666));
    const int fd = owned.get();
    if (fd < 0)
        return SystemResult::lastError();
    struct stat st {};
    int error = 0;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EISDIR;
    else if (!registerOpen(st.st_dev, st.st_ino, share))
        error = EWOULDBLOCK;
    else if (flock(fd, (share == Share::None ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        error = errno;
        unregisterOpen(st.st_dev, st.st_ino, share);
    } else if (rule == OpenRule::CreateAlways && !isEmptyFile(fd) && ftruncate(fd, 0) != 0) {
        error = errno;
        unregisterOpen(st.st_dev, st.st_ino, share);
    }
    if (error != 0)
        return SystemResult::failure(error);
    m_fd = std::move(owned);
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_share = share;
    return SystemResult::success();
}

SystemResult LockedFile::close()
{
    if (!m_fd.valid())
        return SystemResult::success();
    unregisterOpen(m_device, m_inode, m_share);
    return m_fd.close();
}

SystemValue<std::int64_t> LockedFile::size() const
{
    if (!m_fd.valid())
        return SystemResult::failure(EBADF);
    struct stat st {};
    if (fstat(m_fd.get(), &st) != 0)
        return SystemResult::lastError();
    return std::int64_t{st.st_size};
}

std::string filePathOf(const UString& path)
{
    UString copy(path);
    std::int64_t length = 0;
    const char* utf8 = copy.toMultiByte(kCodePageUTF8, &length);
    return std::string(utf8, static_cast<std::size_t>(length));
}

bool pathExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

SystemResult removeFile(const std::string& path)
{
    if (path.empty())
        return SystemResult::failure(ENOENT);
    return unlink(path.c_str()) == 0 ? SystemResult::success() : SystemResult::lastError();
}

namespace {

// One loop for every whole-run transfer: at the file position when fileOffset is negative,
// else at fileOffset. Returns the bytes moved (fewer only at the end of the file when reading)
// or the failure of a failing call; a write call that moves nothing fails with EIO.
SystemValue<std::int64_t> transferAll(int fd, std::uint8_t* readInto, const std::uint8_t* writeFrom,
                                      std::int64_t count, std::int64_t fileOffset)
{
    std::int64_t total = 0;
    while (total < count) {
        const auto n = static_cast<std::size_t>(std::min(count - total, kMaxSystemCall));
        const std::int64_t at = fileOffset < 0 ? -1 : fileOffset + total;
        ssize_t moved = 0;
        if (readInto != nullptr)
            moved = at < 0 ? ::read(fd, readInto + total, n) : ::pread(fd, readInto + total, n, at);
        else
            moved = at < 0 ? ::write(fd, writeFrom + total, n) : ::pwrite(fd, writeFrom + total, n, at);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0)
            return SystemResult::lastError();
        if (moved == 0 && readInto == nullptr)
            return SystemResult::failure(EIO);
        if (moved == 0)
            break;
        total += moved;
    }
    return total;
}

} // namespace

SystemResult writeAll(int fd, const void* data, std::int64_t count)
{
    return transferAll(fd, nullptr, static_cast<const std::uint8_t*>(data), count, -1).result();
}

SystemValue<std::int64_t> readAll(int fd, void* data, std::int64_t count)
{
    return transferAll(fd, static_cast<std::uint8_t*>(data), nullptr, count, -1);
}

SystemResult writeAt(int fd, const void* data, std::int64_t count, std::int64_t fileOffset)
{
    return transferAll(fd, nullptr, static_cast<const std::uint8_t*>(data), count, fileOffset).result();
}

SystemValue<std::int64_t> readAt(int fd, void* data, std::int64_t count, std::int64_t fileOffset)
{
    return transferAll(fd, static_cast<std::uint8_t*>(data), nullptr, count, fileOffset);
}

SystemResult copyRangeAt(int fromFd, std::int64_t fromOffset, int toFd, std::int64_t toOffset,
                         std::int64_t count)
{
    bool inKernel = true;
    std::vector<std::uint8_t> chunk;
    while (count > 0) {
        std::int64_t n = 0;
        if (inKernel) {
            loff_t from = fromOffset;
            loff_t to = toOffset;
            n = copy_file_range(fromFd, &from, toFd, &to,
                                static_cast<std::size_t>(std::min(count, kMaxSystemCall)), 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                          errno == EBADF || errno == ETXTBSY)) {
                // Not for these two files: the same copy through memory.
                inKernel = false;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return SystemResult::lastError();
        } else {
            if (chunk.empty())
                chunk.resize(static_cast<std::size_t>(std::min(count, kCopyChunk)));
            const std::int64_t want = std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), count);
            const SystemValue<std::int64_t> read = readAt(fromFd, chunk.data(), want, fromOffset);
            if (!read.ok())
                return read.result();
            n = read.value();
            if (const SystemResult written = writeAt(toFd, chunk.data(), n, toOffset); !written.ok())
                return written;
        }
        if (n == 0)
            return SystemResult::failure(EIO);
        fromOffset += n;
        toOffset += n;
        count -= n;
    }
    return SystemResult::success();
}

SystemValue<UniqueFd> createTempFile(int folderFd, const std::string& prefix, std::string& made)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = prefix;
        for (int i = 0; i < 6; ++i)
            made += kLetters[random() % (sizeof kLetters - 1)];
        UniqueFd fd(::openat(folderFd, made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.valid())
            return fd;
        if (errno != EEXIST)
            return SystemResult::lastError();
    }
    return SystemResult::failure(EEXIST);
}

namespace {

// One step of a replacement: success, or the errno of the failed call (lastError).
SystemResult stepResult(bool done)
{
    return done ? SystemResult::success() : SystemResult::lastError();
}

} // namespace

namespace {

// The temporary file of a replacement of `name` in the open folder, filled; the failure of the
// fill (EIO when it raises) in `result`.
SystemValue<UniqueFd> filledTemp(int folderFd, const std::string& name, const FileFill& fill,
                                 std::string& temp, SystemResult& result)
{
    SystemValue<UniqueFd> made = createTempFile(folderFd, "." + name + ".tmp-", temp);
    if (!made.ok())
        return made;
    try {
        result = fill(made.value().get());
    } catch (...) {
        result = SystemResult::failure(EIO);
    }
    return made;
}

} // namespace

SystemValue<UniqueFd> fillReplacementInFolder(int folderFd, const std::string& name, const FileFill& fill,
                                              std::string& temp)
{
    SystemResult result;
    SystemValue<UniqueFd> made = filledTemp(folderFd, name, fill, temp, result);
    if (made.ok() && !result.ok()) {
        unlinkat(folderFd, temp.c_str(), 0);
        return result;
    }
    return made;
}

SystemResult replaceFileInFolder(int folderFd, const std::string& name, const FileFill& fill, int mode,
                                 FileSync sync)
{
    std::string temp;
    SystemResult result;
    SystemValue<UniqueFd> made = filledTemp(folderFd, name, fill, temp, result);
    if (!made.ok())
        return made.result();
    UniqueFd owned = std::move(made).value();
    const int fd = owned.get();
    struct stat old {};
    // The file was made with mode 0600: only another mode needs a change of its inode's
    // metadata, and then a full fsync; otherwise the data and the size are what must reach the
    // disk, which fdatasync does without a second journal write.
    constexpr mode_t kCreatedMode = 0600;
    bool modeChanged = false;
    if (result.ok() && mode >= 0 && (static_cast<mode_t>(mode) & 07777) != kCreatedMode) {
        result = stepResult(fchmod(fd, static_cast<mode_t>(mode) & 07777) == 0);
        modeChanged = true;
    } else if (result.ok() && mode < 0 && fstatat(folderFd, name.c_str(), &old, 0) == 0 &&
               (old.st_mode & 07777) != kCreatedMode) {
        result = stepResult(fchmod(fd, old.st_mode & 07777) == 0);
        modeChanged = true;
    }
    if (result.ok() && sync == FileSync::ToDisk)
        result = stepResult((modeChanged ? fsync(fd) : fdatasync(fd)) == 0);
    if (const SystemResult closed = owned.close(); result.ok())
        result = closed;
    if (result.ok())
        result = stepResult(renameat(folderFd, temp.c_str(), folderFd, name.c_str()) == 0);
    if (!result.ok())
        unlinkat(folderFd, temp.c_str(), 0);
    return result;
}

std::vector<bool> syncDataTogether(const std::vector<int>& descriptors)
{
    std::vector<char> synced(descriptors.size(), 0);
    const std::size_t lanes = std::min(descriptors.size(), kSyncsAtOnce);
    // Lane k syncs the descriptors k, k + lanes, k + 2 * lanes...
    const auto syncLane = [&synced, &descriptors, lanes](std::size_t lane) {
        for (std::size_t i = lane; i < descriptors.size(); i += lanes)
            synced[i] = ::fdatasync(descriptors[i]) == 0;
    };
    std::vector<std::thread> workers;
    for (std::size_t lane = 1; lane < lanes; ++lane) {
        try {
            workers.emplace_back(syncLane, lane);
        } catch (const std::system_error&) {
            // No thread to spare: this one syncs the lane.
            syncLane(lane);
        }
    }
    if (lanes > 0)
        syncLane(0);
    for (std::thread& worker : workers)
        worker.join();
    return std::vector<bool>(synced.begin(), synced.end());
}

bool isReplaceTemporaryName(const std::string& entry, const std::string& name)
{
    const std::string prefix = "." + name + ".tmp-";
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void removeReplaceLeftovers(const std::string& target,
                            const std::function<bool(const std::string& path)>& mayRemove,
                            const std::function<void(const std::string& path)>& removed)
{
    const auto slash = target.find_last_of('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string folder = folderOf(target);
    const UniqueDir dir = UniqueDir::open(folder);
    if (!dir.valid())
        return;
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string entryName(entry->d_name);
        if (!isReplaceTemporaryName(entryName, name))
            continue;
        struct stat st {};
        if (::fstatat(dir.fd(), entryName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != self)
            continue;
        const std::string path = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + entryName;
        if (mayRemove && !mayRemove(path))
            continue;
        if (::unlinkat(dir.fd(), entryName.c_str(), 0) == 0 && removed)
            removed(path);
    }
}

SystemResult commitFileInFolder(int fd, int fromFolder, const std::string& tempName, int toFolder,
                                const std::function<std::string()>& nextName, std::string& storedName)
{
    if (fsync(fd) != 0)
        return SystemResult::lastError();
    for (std::string target = nextName(); !target.empty(); target = nextName()) {
        const SystemResult renamed = renameNoReplaceAt(fromFolder, tempName, toFolder, target);
        if (renamed.ok()) {
            storedName = target;
            // The bytes are on the disk already (synced above); the new name reaches it with
            // the folder.
            return stepResult(fsync(toFolder) == 0);
        }
        if (renamed.error() != EEXIST)
            return renamed;
    }
    return SystemResult::failure(EEXIST);
}

SystemResult replaceFileAtomically(const std::string& target, const FileFill& fill, int mode, FileSync sync)
{
    const auto slash = target.find_last_of('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string folder = folderOf(target);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder this process may write but not list is reached by path, and not synced.
    const bool readable = dir.valid();
    if (!readable)
        dir = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return SystemResult::lastError();
    if (const SystemResult replaced = replaceFileInFolder(dir.get(), name, fill, mode, sync); !replaced.ok())
        return replaced;
    // The rename itself reaches the disk with the folder's entry.
    if (readable && sync == FileSync::ToDisk)
        return stepResult(fsync(dir.get()) == 0);
    return SystemResult::success();
}

SystemResult replaceFileWithBytes(const std::string& target, std::string_view bytes, int mode, FileSync sync)
{
    return replaceFileAtomically(
        target,
        [bytes](int fd) { return writeAll(fd, bytes.data(), static_cast<std::int64_t>(bytes.size())); }, mode,
        sync);
}

SystemResult copyFile(const std::string& source, const std::string& destination)
{
    LockedFile in;
    if (const SystemResult opened = in.open(source, OpenRule::ReadExisting, Share::Read); !opened.ok())
        return opened;
    LockedFile out;
    if (const SystemResult opened = out.open(destination, OpenRule::CreateAlways, Share::None); !opened.ok())
        return opened;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kCopyChunk));
    for (;;) {
        const SystemValue<std::int64_t> n = readAll(in.fd(), chunk.data(), kCopyChunk);
        if (!n.ok())
            return n.result();
        if (n.value() == 0)
            break;
        if (const SystemResult written = writeAll(out.fd(), chunk.data(), n.value()); !written.ok())
            return written;
    }
    return out.close();
}

SystemResult renameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
    if (renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return SystemResult::success();
    const SystemResult refused = SystemResult::lastError();
    if (refused.error() != EINVAL && refused.error() != ENOSYS)
        return refused;
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing name as well.
    struct stat st {};
    if (fstatat(fromFolder, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return refused;
    if (linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0)
        return SystemResult::lastError();
    if (unlinkat(fromFolder, from.c_str(), 0) != 0) {
        // Both names would stay: the new one goes again, so the entry is where it was.
        const SystemResult kept = SystemResult::lastError();
        unlinkat(toFolder, to.c_str(), 0);
        return kept;
    }
    return SystemResult::success();
}

SystemResult moveNoReplace(const std::string& source, const std::string& destination)
{
    return renameNoReplaceAt(AT_FDCWD, source, AT_FDCWD, destination);
}

} // namespace pelrano::fileio
