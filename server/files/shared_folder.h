#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "core/bytes/unique_fd.h"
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
// name ending in ".lnk" is a plain file. Links the local user placed inside the folder are
// followed to list, fetch and store (as shortcuts are), while rename and delete follow no
// link at all: a link as the last name is the entry acted on, a link before it is an error. Only regular
// files are files: a FIFO, a socket or a device is opened O_NONBLOCK and turned away after fstat, so nothing
// waits on it.
//
// Main thread only; each operation opens and closes what it needs.
class SharedFolder {
public:
    // Opens the folder at `root` (the setting's path, followed when it is a link). valid() is
    // false when it cannot be opened.
    explicit SharedFolder(const UString& root);

    bool valid() const { return m_root.valid(); }
    int fd() const { return m_root.get(); }

    // The folder the path names, opened for reading entries; invalid (errno set) when any name
    // is missing or not a folder.
    UniqueFd openFolder(const SharedPath& path) const;
    // A regular file, opened read-only; invalid (errno set, ENOENT for a FIFO, device or
    // folder) otherwise. `info` receives its status when given.
    UniqueFd openFile(const SharedPath& path, struct stat* info) const;
    // Makes each missing folder of the path (mode 0755) and opens the last one. Raises
    // kErrCantCreateDirectory (translated "ERR_CANT_CREATE_DIRECTORY") when a folder cannot be
    // made or opened.
    UniqueFd makeFolders(const SharedPath& path) const;

    // Stores `bytes` as a new file named `name` (made valid, leading dots removed) in the folder:
    // a hidden temporary file in that folder is written, given the time, synced and renamed
    // without replacing anything to the first free name of "name", "name-2", "name-3"..., and the folder
    // synced. The stored name goes to `storedName`. False with errno set when it fails; the temporary file
    // is removed then and nothing else changed.
    [[nodiscard]] static bool storeFile(int folderFd, const UString& name, DataSource& bytes,
                                        double absoluteTime, std::string& storedName);
    // While a store writes, its temporary file is named ".pelrano-" with 16 hex digits and
    // ".part", and locked (flock). A part file that nobody holds is what a killed store left:
    // removeStalePart removes it (true) when the name is one and no store holds it.
    static bool isPartName(const std::string& name);
    static bool removeStalePart(int folderFd, const std::string& name);
    // Gives the entry the modification time (absolute time); the link itself is never touched.
    bool setModificationTime(const SharedPath& path, double absoluteTime) const;

    // 0, or the errno of the failure. The rename never replaces an existing entry.
    [[nodiscard]] int renameEntry(const SharedPath& path, const std::string& newName, bool folder) const;
    // Removes a file (or a link, never what it points to).
    [[nodiscard]] int removeFile(const SharedPath& path) const;
    // Removes a folder with everything below it; links inside are removed, never followed.
    // A link to a folder is removed itself.
    [[nodiscard]] int removeFolderTree(const SharedPath& path) const;

private:
    // Opens the folder holding the entry, walking down from the shared folder without following
    // any link (a link before the last name is ELOOP or ENOTDIR), and reads the entry's own
    // status (a link not followed): 0, or the errno of the failure.
    [[nodiscard]] int openEntry(const SharedPath& path, UniqueFd& parent, struct stat& info) const;

    UniqueFd m_root;
};

} // namespace pelrano
