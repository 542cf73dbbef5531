// The queue folder's syncs: the group sync that names the files written for it once their data
// are on disk, and the checks that tell every waiting write when a sync failed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/bytes/data_file_io.h"
#include "core/errors/system_result.h"
#include "core/system/log_text.h"
#include "printing/logger.h"
#include "printing/queue_files.h"

namespace pelrano {

bool QueueFiles::syncQueueFolder()
{
    nameSyncedFiles();
    bool synced = !m_waitingSyncFailed;
    m_waitingSyncFailed = false;
    if (m_queueFolderUnsynced && !syncOpenFolder().ok())
        synced = false;
    return synced;
}

SystemResult QueueFiles::syncOpenFolder()
{
    m_queueFolderUnsynced = false;
    SystemResult synced = !m_queueFolderFd.valid()              ? SystemResult::failure(EBADF)
                          : ::fsync(m_queueFolderFd.get()) == 0 ? SystemResult::success()
                                                                : SystemResult::lastError();
    // A folder removed (or moved away) since it was opened syncs well, but the files written into
    // it are no longer where the start reads the queue.
    if (synced.ok() && !openFolderAtItsPath())
        synced = SystemResult::failure(ENOENT);
    if (!synced.ok())
        logSyncError(synced.error());
    return synced;
}

SystemResult QueueFiles::writeUnnamed(int folderFd, const std::string& folder, const std::string& name,
                                      const fileio::FileFill& fill)
{
    std::string temp;
    SystemValue<UniqueFd> made = fileio::fillReplacementInFolder(folderFd, name, fill, temp);
    if (!made.ok())
        return made.result();
    m_unnamed.push_back({folder + "/" + name, std::move(made).value(), temp, name});
    return SystemResult::success();
}

bool QueueFiles::isUnnamed(const UString& path) const
{
    if (m_unnamed.empty())
        return false;
    const std::string full = fileio::filePathOf(path);
    return std::any_of(m_unnamed.begin(), m_unnamed.end(),
                       [&](const UnnamedFile& file) { return file.path == full; });
}

void QueueFiles::nameSyncedFiles()
{
    if (m_unnamed.empty())
        return;
    std::vector<UnnamedFile> files;
    files.swap(m_unnamed);
    std::vector<int> descriptors;
    for (const UnnamedFile& file : files)
        descriptors.push_back(file.data.get());
    // Their data reach the disk together, in one flush of its cache; a name only then.
    const std::vector<bool> synced = fileio::syncDataTogether(descriptors);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const UnnamedFile& file = files[i];
        const bool named = synced[i] && m_queueFolderFd.valid() &&
                           ::renameat(m_queueFolderFd.get(), file.temp.c_str(), m_queueFolderFd.get(),
                                      file.name.c_str()) == 0;
        if (named)
            continue;
        if (m_queueFolderFd.valid())
            ::unlinkat(m_queueFolderFd.get(), file.temp.c_str(), 0);
        // The writes that wait for the group sync hear that it failed: this one's sender with them.
        m_waitingSyncFailed = true;
        UString line("Error syncing the queue file ");
        line += file.path.c_str();
        m_context.logger->log(line);
    }
}

bool QueueFiles::openFolderAtItsPath() const
{
    struct stat open {};
    struct stat named {};
    return ::fstat(m_queueFolderFd.get(), &open) == 0 && ::stat(m_queueFolderPath.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void QueueFiles::logSyncError(int error) const
{
    UString line("Error syncing the queue folder ");
    line += m_queueFolderPath.c_str();
    line += ": ";
    line += logErrorText(error).c_str();
    m_context.logger->log(line);
}

} // namespace pelrano
