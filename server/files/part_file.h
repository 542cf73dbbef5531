#pragma once

#include <functional>
#include <string>

#include "core/bytes/unique_fd.h"
#include "core/errors/system_result.h"

namespace pelrano {

// A new file of a folder that is whole or absent: written under a hidden part name (".pelrano-",
// 16 hex digits, ".part"; created O_EXCL|O_NOFOLLOW, mode 0644) and given its final name only
// once complete, by a rename that never replaces anything. While it is written the part file is
// locked (flock), so a sweep (removeStalePart) in this or another process leaves it alone, while
// the lock of a killed writer is gone with it. A part file given up, or never given its name, is
// removed when the object goes. One thread at a time.
class PartFile {
public:
    PartFile() = default;
    ~PartFile() { discard(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Creates the part file in the folder (a descriptor of it is kept): success, or the errno of
    // the failure.
    SystemResult create(int folderFd);
    // The part file, open for writing; -1 when none is.
    int fd() const { return m_fd.get(); }
    bool open() const { return m_fd.valid(); }
    // Syncs the file, then renames it to the first name `nextName` hands out that is free (an
    // empty name: none is left) and syncs the folder (fileio::commitFileInFolder); the name goes
    // to `storedName`. Success, or the failure (EEXIST when every name offered was taken, EBADF
    // when no part file is open); the part file is removed then.
    SystemResult commit(const std::function<std::string()>& nextName, std::string& storedName);
    // Removes the part file, when one is open.
    void discard();

    // Makes an empty part file in the folder, neither kept open nor locked, for a writer that
    // opens and locks it itself (and gives it its name with fileio::commitFileInFolder); its
    // name goes to `name`. Success, or the errno of the failure.
    static SystemResult createEmpty(int folderFd, std::string& name);

    // Whether the name is one a part file has.
    static bool isPartName(const std::string& name);
    // Removes the part file of that name in the folder when it is one and nobody writes it (what
    // a killed writer left): true when removed.
    static bool removeStalePart(int folderFd, const std::string& name);
    // removeStalePart on every entry of the folder (not below it); answers how many went.
    static int removeStaleParts(int folderFd);

private:
    UniqueFd m_folder;
    UniqueFd m_fd;
    std::string m_name;
};

} // namespace pelrano
