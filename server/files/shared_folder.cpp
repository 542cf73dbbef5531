#include "server/files/shared_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core/bytes/data_file_io.h"
#include "core/bytes/data_file_source.h"
#include "core/bytes/data_source.h"
#include "core/bytes/unique_dir.h"
#include "core/system/file_names.h"
#include "core/system/file_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "server/files/part_file.h"

namespace pelrano {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
// Links one walk follows before it gives up (ELOOP), as the system's own limit.
constexpr int kMaxLinks = 40;
// Folders a look upwards passes before it counts the folder as guarded.
constexpr int kMaxUpwardSteps = 4096;
// The failure walk answers for a link it may not follow.
constexpr int kRefusedLink = -1;
// Candidates tried for a free name before the store gives up.
constexpr int kMaxNameCandidates = 100000;
// Nesting of a folder removal; a deeper tree is left with EMFILE-like failure rather than
// running out of descriptors.
constexpr int kMaxRemoveDepth = 512;

// Removes the entry (a file or a link itself, never a folder): success or the errno.
SystemResult unlinkedAt(int folderFd, const char* name)
{
    return ::unlinkat(folderFd, name, 0) == 0 ? SystemResult::success() : SystemResult::lastError();
}

SystemResult removeTreeAt(int parentFd, const char* name, int depth)
{
    if (depth > kMaxRemoveDepth)
        return SystemResult::failure(ELOOP);
    UniqueDir dir = UniqueDir::fromDescriptor(UniqueFd(::openat(parentFd, name, kFolderFlags | O_NOFOLLOW)));
    if (!dir.valid())
        return SystemResult::lastError();
    const int fd = dir.fd();
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            names.push_back(entryName);
    }
    SystemResult firstFailure;
    for (const std::string& entryName : names) {
        struct stat info {};
        if (::fstatat(fd, entryName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const SystemResult removed = S_ISDIR(info.st_mode) ? removeTreeAt(fd, entryName.c_str(), depth + 1)
                                                           : unlinkedAt(fd, entryName.c_str());
        if (firstFailure.ok())
            firstFailure = removed;
    }
    dir.reset();
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && firstFailure.ok())
        firstFailure = SystemResult::lastError();
    return firstFailure;
}

std::pair<dev_t, ino_t> idOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino};
}

// The names of a link's target, in the order they are walked.
void pushTargetNames(std::vector<std::string>& pending, const std::string& target)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t end = std::min(target.find('/', start), target.size());
        if (end > start)
            names.push_back(target.substr(start, end - start));
        start = end + 1;
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
}

[[noreturn]] void refuseLink()
{
    throwAppException(AppException(kErrRefusedRequest, AppLanguage::lookup("ERR_ACTION_NOT_ALLOWED")));
}

// The walk's answer; a refused link raises.
SystemResult walked(SystemResult result)
{
    if (result.error() == kRefusedLink)
        refuseLink();
    return result;
}

// The names a store offers in turn: the sanitized name, then "name-2", "name-3"... until the
// candidates run out (an empty name).
std::function<std::string()> storeNames(const UString& name)
{
    UString requested = name;
    sanitizeFileName(requested, false);
    return [requested, candidate = requested, counter = 2, tries = 0]() mutable -> std::string {
        if (tries++ > 0)
            nextNumberedFileName(candidate, requested, counter, "-");
        return tries > kMaxNameCandidates ? std::string() : utf8Of(candidate);
    };
}

} // namespace

SharedFolder::SharedFolder(const UString& root, const LinkRule& rule)
    : m_root(::open(fileio::filePathOf(root).c_str(), kFolderFlags)), m_programUid(rule.programUid)
{
    struct stat info {};
    if (m_root.valid() && ::fstat(m_root.get(), &info) == 0)
        m_rootId = idOf(info);
    for (const UString& folder : rule.guardedFolders) {
        struct stat guarded {};
        if (!folder.isEmpty() && ::stat(fileio::filePathOf(folder).c_str(), &guarded) == 0 &&
            S_ISDIR(guarded.st_mode))
            m_guarded.push_back(idOf(guarded));
    }
    m_rootGuarded = m_root.valid() && isGuarded(info);
}

bool SharedFolder::holdsGuarded(const UString& folder, const std::vector<UString>& guardedFolders)
{
    struct stat chosen {};
    if (::stat(fileio::filePathOf(folder).c_str(), &chosen) != 0 || !S_ISDIR(chosen.st_mode))
        return false;
    for (const UString& guarded : guardedFolders) {
        if (guarded.isEmpty())
            continue;
        // Up from the guarded folder by its ".." entries, so no link or second name of either
        // path hides that one lies inside the other.
        UniqueFd at(::open(fileio::filePathOf(guarded).c_str(), kFolderFlags));
        struct stat info {};
        for (int step = 0; at.valid() && ::fstat(at.get(), &info) == 0 && step < kMaxUpwardSteps; ++step) {
            if (idOf(info) == idOf(chosen))
                return true;
            UniqueFd parent(::openat(at.get(), "..", kFolderFlags));
            struct stat parentInfo {};
            if (!parent.valid() || ::fstat(parent.get(), &parentInfo) != 0 || idOf(parentInfo) == idOf(info))
                break;
            at = std::move(parent);
        }
    }
    return false;
}

SharedFolder::LinkWalk SharedFolder::atRoot() const
{
    LinkWalk state;
    state.guarded = m_rootGuarded;
    return state;
}

bool SharedFolder::isGuarded(const struct stat& info) const
{
    return std::find(m_guarded.begin(), m_guarded.end(), idOf(info)) != m_guarded.end();
}

bool SharedFolder::isRoot(const struct stat& info) const
{
    return m_root.valid() && idOf(info) == m_rootId;
}

bool SharedFolder::insideGuarded(int folderFd) const
{
    UniqueFd folder(::openat(folderFd, ".", kFolderFlags));
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0)
        return true;
    for (int step = 0; step < kMaxUpwardSteps; ++step) {
        if (isGuarded(info))
            return true;
        if (isRoot(info))
            return false;
        UniqueFd parent(::openat(folder.get(), "..", kFolderFlags));
        struct stat parentInfo {};
        if (!parent.valid() || ::fstat(parent.get(), &parentInfo) != 0)
            return true;
        if (idOf(parentInfo) == idOf(info))
            return false;
        folder = std::move(parent);
        info = parentInfo;
    }
    return true;
}

SystemResult SharedFolder::walk(UniqueFd& folder, std::vector<std::string> names, LinkWalk& state,
                                std::string* leaf) const
{
    std::vector<std::string> pending(names.rbegin(), names.rend());
    int links = 0;
    if (leaf != nullptr)
        leaf->clear();
    // One name taken over by swap: GCC 12 reads a const name moved out of the vector as
    // possibly uninitialised in an optimised build.
    std::string name;
    while (!pending.empty()) {
        name.swap(pending.back());
        pending.pop_back();
        const bool last = pending.empty();
        if (name == ".")
            continue;
        if (name == "..") {
            folder = UniqueFd(::openat(folder.get(), "..", kFolderFlags));
            if (!folder.valid())
                return SystemResult::lastError();
            state.guarded = insideGuarded(folder.get());
            continue;
        }
        UniqueFd node(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!node.valid()) {
            if (last && leaf != nullptr && errno == ENOENT) {
                *leaf = name;
                break;
            }
            return SystemResult::lastError();
        }
        struct stat info {};
        if (::fstat(node.get(), &info) != 0)
            return SystemResult::lastError();
        if (S_ISLNK(info.st_mode)) {
            // A second name of a link (a hard link to it) may be anyone's: its owner is then no
            // sign of who placed the name.
            if (info.st_nlink != 1 || (info.st_uid != 0 && info.st_uid != m_programUid))
                return SystemResult::failure(kRefusedLink);
            if (++links > kMaxLinks)
                return SystemResult::failure(ELOOP);
            std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
            const ssize_t length = ::readlinkat(node.get(), "", target.data(), target.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
                return length < 0 ? SystemResult::lastError()
                                  : SystemResult::failure(length == 0 ? ENOENT : ENAMETOOLONG);
            target.resize(static_cast<std::size_t>(length));
            if (target[0] == '/') {
                folder = UniqueFd(::open("/", kFolderFlags));
                if (!folder.valid())
                    return SystemResult::lastError();
            }
            if (!state.viaLink || target[0] == '/')
                state.guarded = insideGuarded(folder.get());
            state.viaLink = true;
            pushTargetNames(pending, target);
            continue;
        }
        if (last && leaf != nullptr) {
            *leaf = name;
            break;
        }
        folder = UniqueFd(::openat(node.get(), ".", kFolderFlags));
        if (!folder.valid())
            return SystemResult::lastError();
        // Below a folder already looked at, only the new folder itself can change the answer.
        if (isGuarded(info))
            state.guarded = true;
        else if (isRoot(info))
            state.guarded = false;
    }
    if (leaf != nullptr && leaf->empty())
        *leaf = ".";
    return state.guarded ? SystemResult::failure(kRefusedLink) : SystemResult::success();
}

SystemValue<UniqueFd> SharedFolder::openFolder(const SharedPath& path, LinkWalk* walkState) const
{
    if (!valid())
        return SystemResult::failure(ENOENT);
    UniqueFd folder(::openat(m_root.get(), ".", kFolderFlags));
    if (!folder.valid())
        return SystemResult::lastError();
    LinkWalk state = atRoot();
    if (const SystemResult reached = walked(walk(folder, path.names, state, nullptr)); !reached.ok())
        return reached;
    if (walkState != nullptr)
        *walkState = state;
    return folder;
}

SystemValue<UniqueFd> SharedFolder::openFile(const SharedPath& path, struct stat* info) const
{
    if (path.isRoot() || !valid())
        return SystemResult::failure(ENOENT);
    UniqueFd folder(::openat(m_root.get(), ".", kFolderFlags));
    if (!folder.valid())
        return SystemResult::lastError();
    LinkWalk state = atRoot();
    std::string leaf;
    if (const SystemResult reached = walked(walk(folder, path.names, state, &leaf)); !reached.ok())
        return reached;
    UniqueFd file(
        ::openat(folder.get(), leaf.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid())
        return SystemResult::lastError();
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return SystemResult::failure(ENOENT);
    if (info != nullptr)
        *info = status;
    return file;
}

UniqueFd SharedFolder::makeFolders(const SharedPath& path) const
{
    SystemValue<UniqueFd> top = openFolder(SharedPath());
    UniqueFd folder = top.ok() ? std::move(top).value() : UniqueFd();
    LinkWalk state = atRoot();
    for (const std::string& name : path.names) {
        if (!folder.valid())
            break;
        // The folder made in is one the walk so far was allowed to reach.
        if (::mkdirat(folder.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
            folder.reset();
        else if (!walked(walk(folder, {name}, state, nullptr)).ok())
            folder.reset();
    }
    if (!folder.valid())
        throwAppException(
            AppException(kErrCantCreateDirectory, AppLanguage::lookup("ERR_CANT_CREATE_DIRECTORY")));
    return folder;
}

SystemResult SharedFolder::storeFile(int folderFd, const UString& name, DataSource& bytes,
                                     double absoluteTime, std::string& storedName)
{
    const std::function<std::string()> nextName = storeNames(name);
    PartFile part;
    if (const SystemResult created = part.create(folderFd); !created.ok())
        return created;
    // The part file goes with `part` on every way out but the commit, a raise included.
    if (const SystemResult written = bytes.writeRangeAt(part.fd(), 0, bytes.length(), 0); !written.ok())
        return written;
    const timespec times[2] = {{0, UTIME_OMIT}, timespecOf(absoluteTime)};
    if (::futimens(part.fd(), times) != 0)
        return SystemResult::lastError();
    return part.commit(nextName, storedName);
}

SystemResult SharedFolder::moveInPart(int partFolderFd, const std::string& partName, int partFd, int folderFd,
                                      const UString& name, double absoluteTime, std::string& storedName)
{
    struct stat named {};
    struct stat open {};
    if (::fstatat(partFolderFd, partName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(partFd, &open) != 0)
        return SystemResult::lastError();
    if (!S_ISREG(named.st_mode) || idOf(named) != idOf(open))
        return SystemResult::failure(ESTALE);
    struct stat folder {};
    if (::fstat(folderFd, &folder) != 0)
        return SystemResult::lastError();
    if (folder.st_dev != named.st_dev)
        return SystemResult::failure(EXDEV);
    const timespec times[2] = {{0, UTIME_OMIT}, timespecOf(absoluteTime)};
    if (::futimens(partFd, times) != 0)
        return SystemResult::lastError();
    return fileio::commitFileInFolder(partFd, partFolderFd, partName, folderFd, storeNames(name), storedName);
}

SystemResult SharedFolder::openListed(int folderFd, const std::string& name, LinkWalk& state,
                                      struct stat& info, UniqueFd& folder) const
{
    folder = UniqueFd(::openat(folderFd, ".", kFolderFlags));
    if (!folder.valid())
        return SystemResult::lastError();
    std::string leaf;
    SystemResult result = walk(folder, {name}, state, &leaf);
    if (result.ok() && ::fstatat(folder.get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        result = SystemResult::lastError();
    if (result.ok() && S_ISDIR(info.st_mode)) {
        // A folder that cannot be opened is still listed; one a link may not lead to is not.
        const SystemResult entered = walk(folder, {leaf}, state, nullptr);
        if (entered.error() == kRefusedLink)
            result = entered;
        else if (!entered.ok())
            folder.reset();
    } else {
        folder.reset();
    }
    if (!result.ok())
        folder.reset();
    return result.error() == kRefusedLink ? SystemResult::failure(EPERM) : result;
}

SystemResult SharedFolder::setModificationTime(const SharedPath& path, double absoluteTime) const
{
    if (path.isRoot() || !valid())
        return SystemResult::failure(ENOENT);
    UniqueFd folder(::openat(m_root.get(), ".", kFolderFlags));
    if (!folder.valid())
        return SystemResult::lastError();
    LinkWalk state = atRoot();
    // A link the walk may not follow is a failure here (EPERM), not a raise: the date is kept
    // from an idle chore, where there is no request to refuse.
    if (const SystemResult reached = walk(folder, path.parent().names, state, nullptr); !reached.ok())
        return reached.error() == kRefusedLink ? SystemResult::failure(EPERM) : reached;
    const timespec times[2] = {{0, UTIME_OMIT}, timespecOf(absoluteTime)};
    return ::utimensat(folder.get(), path.leaf().c_str(), times, AT_SYMLINK_NOFOLLOW) == 0
               ? SystemResult::success()
               : SystemResult::lastError();
}

SystemResult SharedFolder::openEntry(const SharedPath& path, UniqueFd& parent, struct stat& info) const
{
    if (path.isRoot())
        return SystemResult::failure(EINVAL);
    if (!valid())
        return SystemResult::failure(ENOENT);
    // Each folder on the way is opened without following a link, so a link anywhere before
    // the last name is refused rather than leading out of the folder.
    parent = UniqueFd(::openat(m_root.get(), ".", kFolderFlags));
    const std::vector<std::string>& names = path.names;
    for (std::size_t i = 0; i + 1 < names.size() && parent.valid(); ++i)
        parent = UniqueFd(::openat(parent.get(), names[i].c_str(), kFolderFlags | O_NOFOLLOW));
    if (!parent.valid())
        return SystemResult::lastError();
    if (::fstatat(parent.get(), path.leaf().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return SystemResult::lastError();
    if (insideGuarded(parent.get()) || (S_ISDIR(info.st_mode) && isGuarded(info)))
        return SystemResult::failure(EPERM);
    return SystemResult::success();
}

SystemResult SharedFolder::renameEntry(const SharedPath& path, const std::string& newName, bool folder) const
{
    UniqueFd parent;
    struct stat info {};
    if (const SystemResult opened = openEntry(path, parent, info); !opened.ok())
        return opened;
    if (folder) {
        struct stat target {};
        const bool isFolder =
            S_ISDIR(info.st_mode) ||
            (S_ISLNK(info.st_mode) && ::fstatat(parent.get(), path.leaf().c_str(), &target, 0) == 0 &&
             S_ISDIR(target.st_mode));
        if (!isFolder)
            return SystemResult::failure(ENOTDIR);
    } else if (S_ISDIR(info.st_mode)) {
        return SystemResult::failure(EISDIR);
    }
    return fileio::renameNoReplaceAt(parent.get(), path.leaf(), parent.get(), newName);
}

SystemResult SharedFolder::removeFile(const SharedPath& path) const
{
    UniqueFd parent;
    struct stat info {};
    if (const SystemResult opened = openEntry(path, parent, info); !opened.ok())
        return opened;
    if (S_ISDIR(info.st_mode))
        return SystemResult::failure(EISDIR);
    return unlinkedAt(parent.get(), path.leaf().c_str());
}

SystemResult SharedFolder::removeFolderTree(const SharedPath& path) const
{
    UniqueFd parent;
    struct stat info {};
    if (const SystemResult opened = openEntry(path, parent, info); !opened.ok())
        return opened;
    if (S_ISLNK(info.st_mode))
        return unlinkedAt(parent.get(), path.leaf().c_str());
    if (!S_ISDIR(info.st_mode))
        return SystemResult::failure(ENOTDIR);
    return removeTreeAt(parent.get(), path.leaf().c_str(), 0);
}

} // namespace pelrano
