// The queue folder's syncs: the group sync that names the files written for it once their data
// are on disk, and the checks that tell every waiting write when a sync failed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/bytes/data_file_io.h"
#include "core/errors/system_result.h"
#include "core/system/log_text.h"
#include "printing/conditional_logger.h"
#include "printing/queue_files.h"

namespace pelrano {

namespace {

// Syncs the data of `files` together and renames each one whose sync succeeded to its name in
// the open folder folderFd; one that failed is removed. `named` gets which ones were named. Runs
// on any thread: it touches nothing but the files.
template <typename Files> void nameFiles(const Files& files, int folderFd, std::vector<char>& named)
{
    std::vector<int> descriptors;
    for (const auto& file : files)
        descriptors.push_back(file.data.get());
    // Their data reach the disk together, in one flush of its cache; a name only then.
    const std::vector<bool> synced = fileio::syncDataTogether(descriptors);
    named.assign(files.size(), 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        named[i] = synced[i] && folderFd >= 0 &&
                   ::renameat(folderFd, file.temp.c_str(), folderFd, file.name.c_str()) == 0;
        if (!named[i] && folderFd >= 0)
            ::unlinkat(folderFd, file.temp.c_str(), 0);
    }
}

// Syncs the open folder `fd` through `sync` (fsync when empty).
SystemResult syncFolderFd(const std::function<int(int)>& sync, int fd)
{
    if (fd < 0)
        return SystemResult::failure(EBADF);
    return (sync ? sync(fd) : ::fsync(fd)) == 0 ? SystemResult::success() : SystemResult::lastError();
}

} // namespace

QueueFiles::~QueueFiles()
{
    if (m_groupSync && m_groupSync->thread.joinable())
        m_groupSync->thread.join();
    if (m_startsSync && m_startsSync->thread.joinable())
        m_startsSync->thread.join();
}

bool QueueFiles::syncQueueFolder()
{
    nameSyncedFiles();
    bool synced = !m_waitingSyncFailed;
    m_waitingSyncFailed = false;
    if (m_queueFolderUnsynced && !syncOpenFolder().ok())
        synced = false;
    return synced;
}

bool QueueFiles::startGroupSync(std::function<void()> finished)
{
    if (m_groupSync)
        return false;
    auto sync = std::make_unique<GroupSync>();
    sync->files.swap(m_unnamed);
    sync->syncFolder = m_queueFolderUnsynced;
    m_queueFolderUnsynced = false;
    sync->failedBefore = m_waitingSyncFailed;
    m_waitingSyncFailed = false;
    // The folder stays in place until the sync is settled: every change of it settles first.
    if (m_queueFolderFd.valid())
        sync->folder = UniqueFd(::openat(m_queueFolderFd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    sync->folderFd = sync->folder.valid() ? sync->folder.get() : -1;
    GroupSync* running = sync.get();
    const auto work = [running, syncCall = m_context.syncFolder] {
        nameFiles(running->files, running->folderFd, running->named);
        if (running->syncFolder)
            running->folderSynced = syncFolderFd(syncCall, running->folderFd);
    };
    m_groupSync = std::move(sync);
    try {
        running->thread = std::thread([work, finished = std::move(finished)] {
            work();
            finished();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the sync is made here, and the caller hears of it as it would.
        work();
        finished();
    }
    return true;
}

void QueueFiles::settleGroupSync()
{
    if (!m_groupSync || m_groupSync->settled)
        return;
    GroupSync& sync = *m_groupSync;
    if (sync.thread.joinable())
        sync.thread.join();
    bool durable = !sync.failedBefore;
    if (!logUnnamed(sync.files, sync.named))
        durable = false;
    if (sync.syncFolder) {
        SystemResult synced = sync.folderSynced;
        // As syncOpenFolder: a folder no longer at its path lost the files written into it.
        if (synced.ok() && !openFolderAtItsPath())
            synced = SystemResult::failure(ENOENT);
        if (!synced.ok()) {
            logSyncError(synced.error());
            durable = false;
        }
    }
    sync.files.clear();
    sync.settled = true;
    sync.durable = durable;
}

bool QueueFiles::endGroupSync()
{
    if (!m_groupSync)
        return true;
    settleGroupSync();
    const bool durable = m_groupSync->durable;
    m_groupSync.reset();
    return durable;
}

bool QueueFiles::inGroupSync(const std::string& path) const
{
    if (!m_groupSync || m_groupSync->settled)
        return false;
    return std::any_of(m_groupSync->files.begin(), m_groupSync->files.end(),
                       [&](const UnnamedFile& file) { return file.path == path; });
}

SystemResult QueueFiles::syncOpenFolder()
{
    m_queueFolderUnsynced = false;
    SystemResult synced =
        syncFolderFd(m_context.syncFolder, m_queueFolderFd.valid() ? m_queueFolderFd.get() : -1);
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
    if (m_unnamed.empty() && !m_groupSync)
        return false;
    const std::string full = fileio::filePathOf(path);
    return inGroupSync(full) || std::any_of(m_unnamed.begin(), m_unnamed.end(),
                                            [&](const UnnamedFile& file) { return file.path == full; });
}

void QueueFiles::nameSyncedFiles()
{
    // A group sync under way names its files first: the ones waiting now came after them.
    settleGroupSync();
    if (m_unnamed.empty())
        return;
    std::vector<UnnamedFile> files;
    files.swap(m_unnamed);
    std::vector<char> named;
    nameFiles(files, m_queueFolderFd.valid() ? m_queueFolderFd.get() : -1, named);
    // The writes that wait for the group sync hear that it failed: this one's sender with them.
    if (!logUnnamed(files, named))
        m_waitingSyncFailed = true;
}

bool QueueFiles::logUnnamed(const std::vector<UnnamedFile>& files, const std::vector<char>& named) const
{
    bool all = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (named[i] != 0)
            continue;
        all = false;
        UString line("Error syncing the queue file ");
        line += files[i].path.c_str();
        m_context.logger->log(line);
    }
    return all;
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
