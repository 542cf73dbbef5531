// A print's start is synced while the print is made: its jobs wait for the disk at the
// spooler's send gate, and a start the disk refuses sends no job.
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "printing/printer_list.h"
#include "printing/queue_files.h"
#include "printing/support/queue_fixture.h"
#include "support/failing_fsync.h"
#include "support/held_syncs.h"
#include "support/patience.h"

namespace pelrano::test {
namespace {

class QueueStartSyncTest : public QueueFixture {};

// The start's sync goes to the disk while the print is made: the print is made with the disk
// still holding that sync, and its job reaches the printing system only once the sync is done.
// (The queue is read back on the thread whose syncs are held: the step runs on its own thread.)
TEST_F(QueueStartSyncTest, ThePrintIsMadeWhileItsStartSyncsAndItsJobWaitsForTheDisk)
{
    const UString path = queueOne("P1", "a")->queueFilePath;
    controller->outcome = ScriptedController::Outcome::keepRunning;
    std::promise<void> made;
    std::future<void> printMade = made.get_future();
    std::atomic<int> sent{0};
    spooler.onSubmit = [&](const SpoolJob&) { ++sent; };
    controller->onPrint = [&](QueueDocument&) {
        made.set_value();
        SpoolJob job;
        job.printer = UString("P1");
        spooler.submitDocument(job);
    };
    bool printing = false;
    HeldSyncs disk([&] {
        reload(true);
        queue->step().processQueue();
        printing = queue->step().currentDocument != nullptr;
        queue.reset();
    });
    if (!disk.started())
        GTEST_SKIP() << "no seccomp listener here";
    ASSERT_TRUE(disk.waitHeld(1)) << "the start's sync reaches the disk";
    EXPECT_EQ(printMade.wait_for(kPatience), std::future_status::ready)
        << "the print waited for the start's sync";
    EXPECT_EQ(sent, 0) << "no job before the start is on disk";
    disk.release();
    disk.join();
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(printing);
    reload(false);
    EXPECT_EQ(queue->files().loadQueueFile(path)->printStarts, 1);
}

// A start whose sync the disk refuses, and whose whole file cannot be synced either, keeps the
// print's job from the printing system: the document goes to the error state with the start
// taken back.
TEST_F(QueueStartSyncTest, AStartTheDiskRefusesSendsNoJob)
{
    queueOne("P1", "a");
    controller->outcome = ScriptedController::Outcome::keepRunning;
    int sent = 0;
    spooler.onSubmit = [&](const SpoolJob&) { ++sent; };
    bool made = false;
    controller->onPrint = [&](QueueDocument&) {
        made = true;
        SpoolJob job;
        job.printer = UString("P1");
        spooler.submitDocument(job);
    };
    QueueStatus status = QueueStatus::queued;
    std::int32_t starts = -1;
    bool printing = true;
    const bool filtered = runWithFailingSync(SYS_fdatasync, -1, [&] {
        reload(true);
        queue->step().processQueue();
        const QueueDocument* d = queue->printerList().findPrinter(UString("P1"))->getDocument(0);
        status = d->printStatus();
        starts = d->printStarts;
        printing = queue->step().currentDocument != nullptr;
        queue.reset();
    });
    if (!filtered)
        GTEST_SKIP() << "no seccomp filter here";
    EXPECT_TRUE(made);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(status, QueueStatus::error);
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(printing);
}

// A document's start counts as on disk only by its own record's sync: once another document's
// record was begun, the first one's outcome is not known any more and is not taken for a success.
TEST_F(QueueStartSyncTest, OnlyADocumentsOwnRecordSaysItsStartIsOnDisk)
{
    QueueDocument* first = queueOne("P1", "a");
    QueueDocument* second = queueOne("P1", "b");
    EXPECT_FALSE(queue->files().printStartOnDisk(*first)) << "no record begun for it";
    ASSERT_TRUE(queue->files().beginPrintStarts(first));
    EXPECT_TRUE(queue->files().printStartOnDisk(*first));
    ASSERT_TRUE(queue->files().beginPrintStarts(second));
    EXPECT_FALSE(queue->files().printStartOnDisk(*first));
    EXPECT_TRUE(queue->files().printStartOnDisk(*second));
}

// The descriptors of this process open on files of the folder: "<number> <target>", where the
// target of a deleted file ends in " (deleted)".
std::set<std::string> openFilesOf(const std::string& folder)
{
    std::set<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(folder + "/", 0) == 0)
            open.insert(entry.path().filename().string() + " " + target);
    }
    return open;
}

// Documents started one after another share one sync of their starts, which holds their files
// open: once they are done and their files deleted, none of them stays open while the service
// idles (its bytes would stay on the disk).
TEST_F(QueueStartSyncTest, NoDeletedQueueFileStaysOpenOnceItsDocumentIsDone)
{
    for (const char* name : {"a", "b", "c", "d", "e"})
        queueOne("P1", name);
    // What the test's own requests hold is not the queue's.
    std::set<std::string> before;
    for (const std::string& open : openFilesOf(folder))
        before.insert(open.substr(0, open.find(' ')));
    controller->outcome = ScriptedController::Outcome::finishWithin;
    queue->printerList().addCompletedBatch(1);
    queue->step().processQueue();
    ASSERT_EQ(controller->printed.size(), 5u);
    ASSERT_TRUE(queuedNames("P1").empty());
    // A removed file's own descriptor is given up on a thread of its own (releaseRemovedFile),
    // soon after.
    std::vector<std::string> left;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    do {
        left.clear();
        for (const std::string& open : openFilesOf(folder))
            if (before.count(open.substr(0, open.find(' '))) == 0)
                left.push_back(open);
        if (left.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

} // namespace
} // namespace pelrano::test
