// The queue folder while the service runs: made again when it is removed, and the failures of its
// sync answered and logged with the system's error.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors/system_result.h"
#include "printing/queue_files.h"
#include "printing/support/queue_fixture.h"
#include "support/failing_fsync.h"
#include "support/patience.h"

namespace pelrano::test {
namespace {

// A disk whose next write-back of a folder fails, reported as Linux reports it: once to each
// descriptor of the folder open at the failure, to whichever of the descriptor's users syncs it
// first. With `holdOtherThreads`, a sync from another thread than the test's waits until the
// test's own thread has synced, so that the test's sync meets the failure first.
class FolderWriteBackFailure {
public:
    void failNext(bool holdOtherThreads)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_failNext = true;
        m_hold = holdOtherThreads;
        m_ownerSynced = false;
    }

    int sync(int fd)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (std::this_thread::get_id() == m_owner) {
            m_ownerSynced = true;
            m_changed.notify_all();
        } else if (m_hold && !m_changed.wait_for(lock, kPatience, [this] { return m_ownerSynced; })) {
            ADD_FAILURE() << "the test's own sync never came";
        }
        if (m_failNext) {
            m_failNext = false;
            m_unreported = descriptorsOfTheFolderOf(fd);
        }
        if (m_unreported.erase(fd) > 0) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    }

private:
    // The open descriptors of this process on the folder `fd` is open on.
    static std::set<int> descriptorsOfTheFolderOf(int fd)
    {
        std::set<int> found;
        struct stat folder {};
        if (::fstat(fd, &folder) != 0)
            return found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            const int other = std::stoi(entry.path().filename().string());
            struct stat info {};
            if (::fstat(other, &info) == 0 && info.st_dev == folder.st_dev && info.st_ino == folder.st_ino)
                found.insert(other);
        }
        return found;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::thread::id m_owner = std::this_thread::get_id();
    bool m_failNext = false;
    bool m_hold = false;
    bool m_ownerSynced = false;
    std::set<int> m_unreported;
};

class QueueFolderTest : public QueueFixture {
protected:
    // Queues a request for P1 with the folder synced as `sync` says; `written` as queuePrintRequest
    // sets it.
    QueueDocument* queueNamed(const char* name, FolderSync sync, bool& written)
    {
        auto r = request("P1", name, "hello");
        return queue->files().queuePrintRequest(*queue->printerList().findPrinter(UString("P1")), *r, 1, true,
                                                UString("ann"), &written, sync);
    }
    bool loggedSyncError(const std::string& error) const
    {
        return logger.has("Error syncing the queue folder " + folder + ": " + error);
    }
};

// An administrator (or a clean-up) removes the whole queue folder while the service runs: the
// next print makes it again, closed to others as at start, and its file is there after a restart.
TEST_F(QueueFolderTest, ARemovedFolderIsMadeAgainForTheNextPrint)
{
    ASSERT_NE(queueOne("P1", "before.txt"), nullptr);
    ASSERT_TRUE(std::filesystem::exists(folder));
    std::filesystem::remove_all(folder);

    bool written = false;
    QueueDocument* after = queueNamed("after.txt", FolderSync::now, written);
    EXPECT_TRUE(written);
    EXPECT_TRUE(after->statusMessage.isEmpty()) << text(after->statusMessage);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    EXPECT_TRUE(std::filesystem::exists(text(after->queueFilePath)));

    reload(true);
    EXPECT_EQ(queuedNames("P1"), std::vector<std::string>{"after.txt"});
}

// Files written to wait for one sync of the folder, which is then removed before that sync: the
// next print makes the folder again, but the sync the waiting ones are answered by says they are
// gone, so their senders are not told they are safe; the sync after that has nothing left.
TEST_F(QueueFolderTest, WritesWaitingForASyncOfARemovedFolderHearTheyAreGone)
{
    bool written = false;
    queueNamed("waiting.txt", FolderSync::later, written);
    ASSERT_TRUE(written);
    std::filesystem::remove_all(folder);

    queueNamed("after.txt", FolderSync::later, written);
    ASSERT_TRUE(written);
    EXPECT_TRUE(queue->files().queueFolderUnsynced());
    EXPECT_FALSE(queue->files().syncQueueFolder());
    EXPECT_TRUE(loggedSyncError(logErrorText(ENOENT))) << testing::PrintToString(logger.lines);
    EXPECT_FALSE(queue->files().queueFolderUnsynced());
    EXPECT_TRUE(queue->files().syncQueueFolder());

    // A write synced at once meanwhile hears only of its own sync.
    queueNamed("later.txt", FolderSync::later, written);
    std::filesystem::remove_all(folder);
    queueNamed("now.txt", FolderSync::now, written);
    EXPECT_TRUE(written);
    EXPECT_FALSE(queue->files().syncQueueFolder());
}

// A write whose folder is synced at once makes the same sync as the group's, so when the disk
// refuses it the writes waiting for the group sync hear the failure too, whichever write made it
// (a new request, or a document's status rewritten); the sync after that has nothing left.
TEST_F(QueueFolderTest, AFailedSyncAtOnceReachesTheWritesThatWaitedForIt)
{
    bool written = false;
    QueueDocument* kept = queueNamed("kept.txt", FolderSync::now, written);
    ASSERT_TRUE(written);
    const std::vector<std::pair<const char*, std::function<void()>>> writers = {
        {"a new request", [&] { queueNamed("now.txt", FolderSync::now, written); }},
        {"a status record", [&] { queue->files().saveDocStatus(kept); }},
    };
    for (const auto& [what, write] : writers) {
        queueNamed("waiting.txt", FolderSync::later, written);
        ASSERT_TRUE(written) << what;
        ASSERT_TRUE(runWithFailingFsync(-1, write)) << what;
        EXPECT_TRUE(queue->files().queueFolderUnsynced()) << what;
        EXPECT_FALSE(queue->files().syncQueueFolder()) << what;
        EXPECT_FALSE(queue->files().queueFolderUnsynced()) << what;
        EXPECT_TRUE(queue->files().syncQueueFolder()) << what;
    }
}

// The folder is removed after a write that waits for the group sync and before it, with no write
// between: the sync of the open folder would succeed, but the file went with the folder, so the
// sync answers that it is gone. The next print makes the folder again.
TEST_F(QueueFolderTest, ASyncOfARemovedFolderSaysItsFilesAreGone)
{
    bool written = false;
    queueNamed("waiting.txt", FolderSync::later, written);
    ASSERT_TRUE(written);
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(queue->files().syncQueueFolder());
    EXPECT_TRUE(loggedSyncError(logErrorText(ENOENT))) << testing::PrintToString(logger.lines);

    QueueDocument* after = queueNamed("after.txt", FolderSync::now, written);
    EXPECT_TRUE(written);
    EXPECT_TRUE(std::filesystem::exists(text(after->queueFilePath)));
    EXPECT_TRUE(queue->files().syncQueueFolder());
}

// No queue folder can be named (here: no settings to find the documents folder by): a write fails
// as a disk failure, recorded in the document's status and logged, and the start restores
// nothing; neither raises past the queue files.
TEST_F(QueueFolderTest, AQueueFolderThatCannotBeNamedFailsItsWritesAndRestoresNothing)
{
    PrinterManagerContext unnamed = queueContext();
    unnamed.queueFolder = UString();
    unnamed.preferences = nullptr;
    QueueFiles files(unnamed, queue->printerList());
    files.readQueueFiles();
    EXPECT_TRUE(logger.has("Error making the queue folder")) << testing::PrintToString(logger.lines);
    auto r = request("P1", "a.txt", "hello");
    bool written = true;
    QueueDocument* document = files.queuePrintRequest(*queue->printerList().findPrinter(UString("P1")), *r, 1,
                                                      true, UString("ann"), &written);
    EXPECT_FALSE(written);
    ASSERT_NE(document, nullptr);
    EXPECT_NE(text(document->statusMessage).find(". Error: 125"), std::string::npos)
        << text(document->statusMessage);
}

// A file written to wait for the group sync gets its name only once its data are on disk: until
// the sync only its temporary file is there, so a crash leaves no named file with data the disk
// may not hold. A reader of the file by its name (a print's start) has it named first.
TEST_F(QueueFolderTest, AGroupedWriteIsNamedOnlyOnceItsDataAreSynced)
{
    bool written = false;
    QueueDocument* read = queueNamed("read.txt", FolderSync::later, written);
    ASSERT_TRUE(written);
    EXPECT_FALSE(std::filesystem::exists(text(read->queueFilePath)));
    EXPECT_EQ(folderEntries().size(), 1u);
    read->getBodyData().clear();
    queue->files().loadDocumentData(read);
    EXPECT_EQ(read->getBodyData().length(), 5);
    EXPECT_TRUE(std::filesystem::exists(text(read->queueFilePath)));

    QueueDocument* synced = queueNamed("synced.txt", FolderSync::later, written);
    ASSERT_TRUE(written);
    EXPECT_FALSE(std::filesystem::exists(text(synced->queueFilePath)));
    EXPECT_TRUE(queue->files().syncQueueFolder());
    EXPECT_TRUE(std::filesystem::exists(text(synced->queueFilePath)));
    reload(true);
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"read.txt", "synced.txt"}));
}

// The disk refuses the data of a file waiting for the group sync: the sync fails (its sender is
// told), the file is never named and its temporary file goes, and what was queued before stays.
TEST_F(QueueFolderTest, AFailedDataSyncFailsTheGroupAndLosesNothingElse)
{
    bool written = false;
    QueueDocument* kept = queueNamed("kept.txt", FolderSync::now, written);
    ASSERT_TRUE(written);
    QueueDocument* failed = queueNamed("failed.txt", FolderSync::later, written);
    ASSERT_TRUE(written);
    bool synced = true;
    ASSERT_TRUE(runWithFailingSync(SYS_fdatasync, -1, [&] { synced = queue->files().syncQueueFolder(); }));
    EXPECT_FALSE(synced);
    EXPECT_TRUE(logger.has("Error syncing the queue file")) << testing::PrintToString(logger.lines);
    EXPECT_FALSE(std::filesystem::exists(text(failed->queueFilePath)));
    EXPECT_EQ(folderEntries(),
              std::vector<std::string>{std::filesystem::path(text(kept->queueFilePath)).filename().string()});
    EXPECT_TRUE(queue->files().syncQueueFolder());
    reload(true);
    EXPECT_EQ(queuedNames("P1"), std::vector<std::string>{"kept.txt"});
}

// A sync that the disk refuses answers its error and the log quotes it; a second sync has nothing
// left to do.
TEST_F(QueueFolderTest, AFailedSyncAnswersAndLogsItsOwnError)
{
    bool written = false;
    queueNamed("a.txt", FolderSync::later, written);
    ASSERT_TRUE(written);
    ASSERT_TRUE(queue->files().queueFolderUnsynced());
    bool synced = true;
    ASSERT_TRUE(runWithFailingFsync(-1, [&] { synced = queue->files().syncQueueFolder(); }));
    EXPECT_FALSE(synced);
    EXPECT_TRUE(loggedSyncError(logErrorText(EIO))) << testing::PrintToString(logger.lines);
    EXPECT_FALSE(queue->files().queueFolderUnsynced());
    EXPECT_TRUE(queue->files().syncQueueFolder());
}

// The folder's write-back fails while a group sync and a sync at once are both under way: each
// of them hears of it, whichever syncs the folder first (the report goes once to each open
// descriptor of the folder), so neither's writes are told they are safe.
TEST_F(QueueFolderTest, AFailedFolderSyncFailsBothTheGroupSyncAndASyncAtOnce)
{
    for (const bool groupFirst : {true, false}) {
        SCOPED_TRACE(groupFirst ? "the group sync syncs first" : "the sync at once syncs first");
        FolderWriteBackFailure disk;
        PrinterManagerContext c = queueContext();
        c.syncFolder = [&disk](int fd) { return disk.sync(fd); };
        queue.reset();
        queue = std::make_unique<PrinterManager>(c);
        dispatcher->printerManager = queue.get();
        queue->printerList().addPrinter(new Printer(UString("P1")));

        bool written = false;
        queueNamed("grouped.txt", FolderSync::later, written);
        ASSERT_TRUE(written);
        disk.failNext(!groupFirst);
        std::promise<void> finished;
        ASSERT_TRUE(queue->files().startGroupSync([&finished] { finished.set_value(); }));
        if (groupFirst) {
            ASSERT_EQ(finished.get_future().wait_for(kPatience), std::future_status::ready);
        }
        queueNamed("now.txt", FolderSync::now, written);
        EXPECT_FALSE(written) << "the sync at once heard of the failure";
        EXPECT_FALSE(queue->files().endGroupSync()) << "the group sync heard of the failure";
        EXPECT_TRUE(loggedSyncError(logErrorText(EIO))) << testing::PrintToString(logger.lines);
        EXPECT_TRUE(queue->files().syncQueueFolder()) << "nothing waits any more";
        queue.reset();
        std::filesystem::remove_all(folder);
        logger.lines.clear();
    }
}

// A file written with its folder synced at once: a refused sync fails the write, and the log says
// why, with the system's error, beside the file's name.
TEST_F(QueueFolderTest, AFailedSyncAtOnceFailsTheWriteWithItsErrorLogged)
{
    bool written = true;
    QueueDocument* document = nullptr;
    ASSERT_TRUE(runWithFailingFsync(-1, [&] { document = queueNamed("now.txt", FolderSync::now, written); }));
    EXPECT_FALSE(written);
    ASSERT_NE(document, nullptr);
    EXPECT_NE(text(document->statusMessage).find(". Error: 125"), std::string::npos);
    EXPECT_TRUE(loggedSyncError(logErrorText(EIO))) << testing::PrintToString(logger.lines);
}

} // namespace
} // namespace pelrano::test
