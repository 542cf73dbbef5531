#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "core/errors/system_result.h"
#include "core/text/ustring.h"
#include "server/files/shared_path.h"

namespace pelrano {

class DataSource;

// The file layer of the shared folder: the folder held open as a directory descriptor, and
// every entry reached from it by name (openat and its relatives), never by a path string built
// from app text, so nothing an app names can leave the folder by "..", an absolute path or a
// name the resolver refuses.
//
// Apps never make links: files are created O_EXCL|O_NOFOLLOW with mode 0644, and a received
// name ending in ".lnk" is a plain file. To list, fetch and store (and make folders) a link is
// followed only when root or the program's own user owns it (LinkRule), since those could reach
// its target anyway, and only while it has that one name (a hard link to it, which anyone may
// make where the system allows, is no sign of who placed it); each name on the way, those of a
// link's target included, is looked at without following it and then entered from its
// descriptor, so a link swapped in meanwhile is never followed. A link refused so makes the
// request fail with kErrRefusedRequest (translated "ERR_ACTION_NOT_ALLOWED") and is left out of a
// listing. Rename and delete follow no link at all: a link as the last name is the entry acted
// on, a link before it is an error. Only regular files are files: a FIFO, a socket or a device is
// opened O_NONBLOCK and turned away after fstat, so nothing waits on it.
//
// The program's own folders (LinkRule::guardedFolders) are never served, however they are
// reached: through a link, or by name when the shared folder holds them (or is one of them). A
// request into one is refused as a refused link is (EPERM for rename and delete), and a listing
// leaves them out. A shared folder inside one of them (the default one lies in the data folder)
// is served.
//
// Main thread only; each operation opens and closes what it needs.
// Which links the shared folder follows.
struct LinkRule {
    // Links owned by root or by this user are followed; those of any other user are refused.
    uid_t programUid = ::geteuid();
    // The program's own folders (data, settings, queue, logs, clips): nothing in them or below
    // is served. The shared folder itself stays served when it lies inside one of them.
    std::vector<UString> guardedFolders;
};

class SharedFolder {
public:
    // Where a walk through links has got to: whether a link was followed on the way, and
    // whether the folder reached lies inside a guarded folder (the shared folder, met first
    // going up, clears that unless it is guarded itself).
    struct LinkWalk {
        bool viaLink = false;
        bool guarded = false;
    };

    // Opens the folder at `root` (the setting's path, followed when it is a link). valid() is
    // false when it cannot be opened. The guarded folders that exist are looked up here.
    explicit SharedFolder(const UString& root, const LinkRule& rule = {});

    bool valid() const { return m_root.valid(); }
    // Whether the folder is one of the guarded folders or holds one at any depth (so that a
    // shared folder there would leave them out); false when the folder is not there.
    static bool holdsGuarded(const UString& folder, const std::vector<UString>& guardedFolders);
    int fd() const { return m_root.get(); }

    // The folder the path names, opened for reading entries, or the errno of the failure when
    // any name is missing or not a folder. `walk` (when given) receives where the walk got to.
    // Raises kErrRefusedRequest for a link it may not follow.
    SystemValue<UniqueFd> openFolder(const SharedPath& path, LinkWalk* walk = nullptr) const;
    // A regular file, opened read-only, or the errno of the failure (ENOENT for a FIFO, device
    // or folder). `info` receives its status when given. Raises kErrRefusedRequest for a link it
    // may not follow.
    SystemValue<UniqueFd> openFile(const SharedPath& path, struct stat* info) const;
    // Makes each missing folder of the path (mode 0755) and opens the last one. Raises
    // kErrCantCreateDirectory (translated "ERR_CANT_CREATE_DIRECTORY") when a folder cannot be
    // made or opened, kErrRefusedRequest for a link it may not follow.
    UniqueFd makeFolders(const SharedPath& path) const;
    // One entry of a folder being listed (`walk` is where the folder's walk got to): the status
    // of what it is, a link followed by the rules above, and for a folder the folder opened
    // (`walk` then holds where the walk got to there; invalid when it cannot be opened).
    // Success, or the errno of the failure; EPERM for a link that may not be followed.
    SystemResult openListed(int folderFd, const std::string& name, LinkWalk& walk, struct stat& info,
                            UniqueFd& folder) const;

    // Stores `bytes` as a new file named `name` (made valid, leading dots removed) in the folder,
    // whole or not at all (PartFile): written, given the time, synced and renamed without
    // replacing anything to the first free name of "name", "name-2", "name-3"... The stored name
    // goes to `storedName`. Success, or the failure (EIO for bytes whose copy raised); nothing is
    // left then. Raises what reading the bytes raises, leaving nothing either.
    static SystemResult storeFile(int folderFd, const UString& name, DataSource& bytes, double absoluteTime,
                                  std::string& storedName);
    // Stores as storeFile does a part file already written whole (the part file `partName` of
    // `partFolderFd`, open as `partFd`) by moving it into the folder: given the time, synced and
    // renamed without replacing anything, no byte copied. Success, or the failure (EXDEV when the
    // folder lies on another file system, ESTALE when the name no longer names that file); the
    // part file is left where it was then.
    static SystemResult moveInPart(int partFolderFd, const std::string& partName, int partFd, int folderFd,
                                   const UString& name, double absoluteTime, std::string& storedName);
    // Gives the entry the modification time (absolute time); the link itself is never touched.
    // Success, or the errno of the failure (ENOENT for the shared folder itself or none open).
    SystemResult setModificationTime(const SharedPath& path, double absoluteTime) const;

    // Success, or the errno of the failure. The rename never replaces an existing entry.
    SystemResult renameEntry(const SharedPath& path, const std::string& newName, bool folder) const;
    // Removes a file (or a link, never what it points to).
    SystemResult removeFile(const SharedPath& path) const;
    // Removes a folder with everything below it; links inside are removed, never followed.
    // A link to a folder is removed itself.
    SystemResult removeFolderTree(const SharedPath& path) const;

private:
    // Follows `names` from `folder` (replaced by the folder reached), each name looked at
    // without following it and entered from its descriptor, a link followed by the rules above.
    // With `leaf`, the last name is not entered: a link there is followed until it names no
    // link, and that name is left in *leaf ("." when the names end in a folder), missing or not.
    // Success, or the failure: an errno, or kRefusedLink.
    SystemResult walk(UniqueFd& folder, std::vector<std::string> names, LinkWalk& state,
                      std::string* leaf) const;
    // Whether the folder lies inside a guarded folder: going up from it, a guarded folder comes
    // before the shared folder and the top.
    bool insideGuarded(int folderFd) const;
    bool isGuarded(const struct stat& info) const;
    bool isRoot(const struct stat& info) const;
    // Where a walk from the shared folder starts: guarded when the shared folder is guarded.
    LinkWalk atRoot() const;

    // Opens the folder holding the entry, walking down from the shared folder without following
    // any link (a link before the last name is ELOOP or ENOTDIR), and reads the entry's own
    // status (a link not followed): success, or the errno of the failure.
    SystemResult openEntry(const SharedPath& path, UniqueFd& parent, struct stat& info) const;

    UniqueFd m_root;
    uid_t m_programUid;
    // Device and inode of the shared folder and of each guarded folder.
    std::pair<dev_t, ino_t> m_rootId{};
    std::vector<std::pair<dev_t, ino_t>> m_guarded;
    bool m_rootGuarded = false;
};

} // namespace pelrano
