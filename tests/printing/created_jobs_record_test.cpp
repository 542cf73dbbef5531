// The record of the jobs the service created: what it keeps across a restart, and the restart's
// cancel of the held jobs that no queued document claims.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "printing/created_jobs_record.h"
#include "printing/support/queue_fixture.h"
#include "support/posted_tasks.h"

namespace pelrano::test {
namespace {

class CreatedJobsRecordTest : public QueueFixture {
protected:
    std::string recordPath() const { return home.path() + "/created-jobs"; }
    static std::vector<std::int32_t> ids(const std::vector<CreatedJob>& jobs)
    {
        std::vector<std::int32_t> out;
        for (const CreatedJob& job : jobs)
            out.push_back(job.id);
        return out;
    }
};

// The record reads back what was added beside the queue folder, leaves out lines that do not
// read and names a line cannot carry, keeps the jobs added after a read when it is replaced, and
// goes once nothing is left in it.
TEST_F(CreatedJobsRecordTest, TheRecordKeepsItsJobsBesideTheQueueFolder)
{
    CreatedJobsRecord record([this](UString& out) {
        out = UString((folder + "/").c_str());
        return true;
    });
    record.add(CreatedJob{7, UString("pelrano-a"), UString("ann")});
    record.add(CreatedJob{8, UString("pelrano-b"), UString()});
    record.add(CreatedJob{9, UString("pelrano\tc"), UString("ann")});
    record.add(CreatedJob{0, UString("pelrano-d"), UString("ann")});
    EXPECT_EQ(record.added(), 2u);
    {
        std::ofstream damaged(recordPath(), std::ios::binary | std::ios::app);
        damaged << "x1\tpelrano-e\tann\n12\n-3\tpelrano-f\tann\n";
    }
    const std::vector<CreatedJob> read = record.read();
    ASSERT_EQ(ids(read), (std::vector<std::int32_t>{7, 8}));
    EXPECT_EQ(text(read[0].name), "pelrano-a");
    EXPECT_EQ(text(read[0].owner), "ann");
    EXPECT_TRUE(read[1].owner.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(folder + "/created-jobs")) << "no file in the queue folder";
    // It names the users the jobs went as: readable by the service's user alone.
    const auto ownOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    EXPECT_EQ(std::filesystem::status(recordPath()).permissions() & std::filesystem::perms::all, ownOnly);

    record.add(CreatedJob{10, UString("pelrano-g"), UString("bob")});
    ASSERT_TRUE(record.replace(read.size(), {read[1]}));
    EXPECT_EQ(ids(record.read()), (std::vector<std::int32_t>{8, 10}));
    EXPECT_EQ(std::filesystem::status(recordPath()).permissions() & std::filesystem::perms::all, ownOnly);
    EXPECT_EQ(record.added(), 0u);
    ASSERT_TRUE(record.replace(2, {}));
    EXPECT_FALSE(std::filesystem::exists(recordPath()));
}

// Each job a start creates is recorded with its document's name and owner; the first pass after a
// restart hands the record to the printing system with the names the queued documents claim, and
// keeps what it leaves; a printing system that does not answer is asked again a pause later, and
// the record is not cut to the queue's jobs before it answered. Once the queue has emptied, the
// record goes.
TEST_F(CreatedJobsRecordTest, ARestartHandsItsRecordedJobsOverWithTheNamesItsQueueClaims)
{
    usePoster();
    controller->outcome = ScriptedController::Outcome::keepRunning;
    QueueDocument* kept = queueOne("P1", "kept");
    const std::string keptName = text(kept->handOverName);
    queue->printerList().addCompletedBatch(1);
    controller->onPrint = [&](QueueDocument&) { spooler.createdNotice(41); };
    queue->step().processQueue();
    runPosted();
    // A job of a document whose queue file went while the service was down.
    CreatedJobsRecord record([this](UString& out) {
        out = UString(folder.c_str());
        return true;
    });
    record.add(CreatedJob{40, UString("pelrano-gone"), UString("bob")});
    ASSERT_EQ(ids(record.read()), (std::vector<std::int32_t>{41, 40}));
    EXPECT_EQ(text(record.read()[0].owner), "ann");
    EXPECT_EQ(text(record.read()[0].name), keptName);

    reload(true);
    usePoster();
    queue->printerList().addCompletedBatch(1);
    controller->outcome = ScriptedController::Outcome::finish;
    controller->onPrint = [&](QueueDocument&) { spooler.createdNotice(42); };
    spooler.jobSearchAnswer = Spooler::JobSearch::none;
    std::vector<std::vector<std::int32_t>> handed;
    std::vector<std::string> claimedSeen;
    bool answers = false;
    spooler.onUnclaimed = [&](std::vector<CreatedJob>& created, const std::vector<std::string>& claimed) {
        handed.push_back(ids(created));
        claimedSeen = claimed;
        if (!answers)
            return false;
        // The held job nobody claims is cancelled; the others stay to look at.
        std::erase_if(created, [](const CreatedJob& job) { return job.id == 40; });
        return true;
    };
    stepAndFinish();
    runPosted();
    ASSERT_EQ(handed, (std::vector<std::vector<std::int32_t>>{{41, 40}}));
    EXPECT_EQ(claimedSeen, std::vector<std::string>{keptName});
    ASSERT_TRUE(queuedNames("P1").empty()) << "it printed meanwhile";
    queue->step().processQueue();
    EXPECT_EQ(handed.size(), 1u) << "asked again only a pause later";
    EXPECT_EQ(ids(record.read()), (std::vector<std::int32_t>{41, 40, 42})) << "nothing cut before an answer";

    answers = true;
    clock.advanceMillis(QueueStep::kFirstRetryMillis);
    queue->step().processQueue();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1], (std::vector<std::int32_t>{41, 40, 42}));
    EXPECT_TRUE(claimedSeen.empty());
    EXPECT_EQ(ids(record.read()), (std::vector<std::int32_t>{41, 42}));
    clock.advanceMillis(QueueStep::kFirstRetryMillis);
    queue->step().processQueue();
    EXPECT_EQ(handed.size(), 2u) << "once a run, once answered";

    // Another document prints and leaves: the queue is empty, and the record goes.
    queueOne("P1", "next");
    queue->printerList().addCompletedBatch(1);
    stepAndFinish();
    runPosted();
    ASSERT_TRUE(queuedNames("P1").empty());
    queue->step().processQueue();
    EXPECT_FALSE(std::filesystem::exists(recordPath()));
}

// A restart loads its printers and reads its queue folder beside the loop, and the loop's passes
// go on meanwhile: a pass before the queue was read hands nothing over, for no document would
// claim its held job yet and every one of them would be cancelled.
TEST_F(CreatedJobsRecordTest, NothingIsHandedOverBeforeTheQueueFolderWasRead)
{
    const std::string keptName = text(queueOne("P1", "kept")->handOverName);
    CreatedJobsRecord record([this](UString& out) {
        out = UString(folder.c_str());
        return true;
    });
    record.add(CreatedJob{41, UString(keptName.c_str()), UString("ann")});
    record.add(CreatedJob{40, UString("pelrano-gone"), UString("bob")});

    queue.reset();
    spooler.add("P1");
    queue = std::make_unique<PrinterManager>(queueContext());
    dispatcher->printerManager = queue.get();
    PostedTasks loaded;
    queue->startLoadingPrintersAndQueue(loaded.poster());
    const std::vector<std::function<void()>> tasks = loaded.wait();
    ASSERT_EQ(tasks.size(), 1u);
    std::vector<std::vector<std::int32_t>> handed;
    std::vector<std::string> claimedSeen;
    spooler.onUnclaimed = [&](std::vector<CreatedJob>& created, const std::vector<std::string>& claimed) {
        handed.push_back(ids(created));
        claimedSeen = claimed;
        return true;
    };
    queue->step().processQueue();
    EXPECT_TRUE(handed.empty()) << "handed over before the queue was read";

    tasks[0]();
    ASSERT_FALSE(queue->printerList().printersLoading());
    queue->step().processQueue();
    ASSERT_EQ(handed, (std::vector<std::vector<std::int32_t>>{{41, 40}}));
    EXPECT_EQ(claimedSeen, std::vector<std::string>{keptName});
}

} // namespace
} // namespace pelrano::test
