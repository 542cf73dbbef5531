// The scan of the shared folder: one folder, or a tree, into the file manager's lists.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/bytes/unique_dir.h"
#include "core/system/file_utils.h"
#include "server/files/file_manager.h"
#include "server/files/part_file.h"
#include "server/files/shared_folder.h"
#include "server/files/shared_path.h"

namespace pelrano {

namespace {

// One folder being read: its entries in the order the system gives them.
struct ScanLevel {
    UniqueDir dir;
    std::string path;   // relative to the shared folder, "/" between names
    std::size_t record; // its index in the folder list; npos for the folder asked for
    std::int32_t count = 0;
    bool recurse = false;
    bool details = false;
    dev_t device = 0;
    ino_t inode = 0;
    // How the folder was reached: links on the way are followed by the shared folder's rules.
    SharedFolder::LinkWalk walk;
};

} // namespace

// Iterative, so a deep tree uses no stack; a folder already open further up (a link loop) is
// counted but not entered again; a folder whose path would pass the longest path an app can
// ask for is not entered either. A link the shared folder may not follow is neither counted nor
// listed.
std::int32_t FileManager::scanFolder(const SharedFolder& shared, const SharedPath& folder, bool recurse,
                                     bool details)
{
    SharedFolder::LinkWalk topWalk;
    SystemValue<UniqueFd> top = shared.openFolder(folder, &topWalk);
    struct stat topInfo {};
    if (!top.ok() || ::fstat(top.value().get(), &topInfo) != 0)
        return 0;
    std::vector<ScanLevel> levels;
    levels.push_back(ScanLevel{UniqueDir::fromDescriptor(std::move(top).value()), folder.text(),
                               std::string::npos, 0, recurse, details, topInfo.st_dev, topInfo.st_ino,
                               topWalk});
    if (!levels.back().dir.valid())
        return 0;
    std::int32_t topCount = 0;
    while (!levels.empty()) {
        ScanLevel& level = levels.back();
        const dirent* entry =
            m_files.size() + m_folders.size() >= kMaxRecords ? nullptr : ::readdir(level.dir.get());
        if (entry == nullptr) {
            if (level.record == std::string::npos)
                topCount = level.count;
            else
                m_folders[level.record].fileCount = level.count;
            levels.pop_back();
            continue;
        }
        const std::string name = entry->d_name;
        const int dirFd = level.dir.fd();
        if (!name.empty() && name[0] == '.') {
            PartFile::removeStalePart(dirFd, name);
            continue;
        }
        if (name.empty())
            continue;
        struct stat info {};
        UniqueFd child;
        SharedFolder::LinkWalk walk = level.walk;
        if (!shared.openListed(dirFd, name, walk, info, child).ok())
            continue;
        // A name an app could not send back (not UTF-8, a "\\" or a control character in it) is
        // counted but gets no record, nor is a folder of that name entered.
        const bool addressable = isAddressableDiskName(name);
        if (S_ISREG(info.st_mode)) {
            ++level.count;
            if (level.details && info.st_size > 0 && addressable) {
                const UString text = textOfDiskName(name);
                m_files.push_back(recordOf(text, text, info));
            }
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            continue;
        ++level.count;
        if ((!level.recurse && !level.details) || !addressable)
            continue;
        const std::string path = level.path.empty() ? name : level.path + "/" + name;
        if (path.size() > kMaxSharedPathBytes)
            continue;
        ServerFolder record;
        record.setPath(textOfDiskName(path));
        m_folders.push_back(record);
        bool loop = false;
        for (const ScanLevel& open : levels)
            loop = loop || (open.device == info.st_dev && open.inode == info.st_ino);
        UniqueDir listing = UniqueDir::fromDescriptor(std::move(child));
        if (!listing.valid())
            continue;
        const bool childRecurse = level.recurse && !loop;
        levels.push_back(ScanLevel{std::move(listing), path, m_folders.size() - 1, 0, childRecurse, false,
                                   info.st_dev, info.st_ino, walk});
    }
    return topCount;
}

} // namespace pelrano
