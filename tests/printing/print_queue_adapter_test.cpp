// The request handling's view of the print queue over a real printer manager: documents are
// queued on disk before success, waiting documents are released through it, and invitations
// are redeemed once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "core/bytes/data_buffer.h"
#include "printing/print_queue_adapter.h"
#include "printing/support/queue_fixture.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/requests/request_manager.h"
#include "server/wire/envelope_factory.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/invitation.h"
#include "support/failing_fsync.h"
#include "support/held_syncs.h"
#include "support/posted_tasks.h"
#include "support/text_pattern.h"

namespace pelrano::test {
namespace {

class PrintQueueAdapterTest : public QueueFixture {
protected:
    std::string body(PrintRequest& document)
    {
        DataBuffer data;
        data.appendSource(document.getBodyData());
        return {reinterpret_cast<const char*>(data.data()), static_cast<std::size_t>(data.length())};
    }
    static std::int32_t codeOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const AppException& e) {
            return static_cast<std::int32_t>(e.codeText.toLong());
        }
        return 0;
    }

    PrintQueueAdapter adapter{*queue};
    // The server's side of the apps' conversations over this queue.
    AwaitingAuthorisation awaiting{[] { return 0.0; }};
    RequestServices services{*preferences,
                             adapter,
                             awaiting,
                             nullptr,
                             [this](DataFileSource& file) { preferences->openTempFile(file, "tmp"); },
                             {}};
};

std::string textOf(DataSource& source)
{
    DataBuffer bytes;
    bytes.appendSource(source);
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.length())};
}

TEST_F(PrintQueueAdapterTest, PrintersAreTheManagersInListOrder)
{
    const std::vector<UString> names = adapter.printerNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(text(names[0]), "P1");
    EXPECT_EQ(text(names[1]), "P2");
    EXPECT_TRUE(adapter.findPrinter(UString("P2")));
    EXPECT_FALSE(adapter.findPrinter(UString("p2")));
    auto document = request("P1", "a.txt", "x");
    EXPECT_TRUE(adapter.canPrintDocument(UString("P1"), *document));
    document->setFormat(UString("JPEG"));
    EXPECT_FALSE(adapter.canPrintDocument(UString("P1"), *document));
}

TEST_F(PrintQueueAdapterTest, QueuedRequestIsOnDiskAndPrintsOnceItsBatchCompletes)
{
    auto r = request("P2", "a.txt", "the body");
    r->setCredentials(UString("sam"), UString("secret"));
    adapter.queuePrintRequest(UString("P2"), *r, 7, true, UString("sam"));

    ASSERT_EQ(folderEntries().size(), 1u);
    EXPECT_EQ(fileBytes(folder + "/" + folderEntries()[0]).find("secret"), std::string::npos);
    std::vector<PrintRequest*> batch = adapter.getBatchDocuments(7);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(adapter.documentState(*batch[0]), QueueStatus::queued);
    EXPECT_EQ(text(batch[0]->getUserName()), "sam");
    EXPECT_TRUE(batch[0]->getPassword().isEmpty());

    stepAndFinish();
    EXPECT_TRUE(controller->printed.empty()) << "the batch is still open";
    adapter.addCompletedBatch(7);
    stepAndFinish();
    ASSERT_EQ(controller->printed, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(controller->bodies[0], 8);
    EXPECT_TRUE(folderEntries().empty());
    EXPECT_TRUE(adapter.getBatchDocuments(7).empty());
}

TEST_F(PrintQueueAdapterTest, RemovedBatchLeavesTheQueueWithItsFilesAndNeverPrints)
{
    adapter.queuePrintRequest(UString("P1"), *request("P1", "a.txt", "one"), 7, true, UString("sam"));
    adapter.queuePrintRequest(UString("P2"), *request("P2", "b.txt", "two"), 7, true, UString("sam"));
    adapter.queuePrintRequest(UString("P2"), *request("P2", "c.txt", "other"), 8, true, UString("sam"));
    ASSERT_EQ(folderEntries().size(), 3u);

    adapter.removeBatchDocuments(7);
    EXPECT_TRUE(adapter.getBatchDocuments(7).empty());
    EXPECT_EQ(folderEntries().size(), 1u);
    adapter.addCompletedBatch(7);
    adapter.addCompletedBatch(8);
    stepAndFinish();
    stepAndFinish();
    EXPECT_EQ(controller->printed, std::vector<std::string>{"c.txt"});
}

TEST_F(PrintQueueAdapterTest, WaitingDocumentIsReleasedAndKeepsItsStateOverARestart)
{
    auto r = request("P1", "wait.txt", "later");
    adapter.queuePrintRequest(UString("P1"), *r, 9, false, UString("ignored"));
    PrintRequest* waiting = adapter.getBatchDocuments(9).at(0);
    EXPECT_EQ(adapter.documentState(*waiting), QueueStatus::authorising);
    EXPECT_TRUE(waiting->getUserName().isEmpty());
    EXPECT_EQ(waiting->getBodyData().length(), 0);

    // What the authorisation's release does.
    adapter.loadDocumentData(*waiting);
    EXPECT_EQ(body(*waiting), "later");
    waiting->setCredentials(UString("kim"), UString());
    adapter.setDocumentState(*waiting, QueueStatus::queued);
    adapter.saveDocFile(*waiting);
    waiting->getBodyData().clear();

    reload(true);
    PrintQueueAdapter restarted(*queue);
    PrintRequest* back = restarted.getBatchDocuments(9).at(0);
    EXPECT_EQ(restarted.documentState(*back), QueueStatus::queued);
    EXPECT_EQ(text(back->getUserName()), "kim");
    restarted.loadDocumentData(*back);
    EXPECT_EQ(body(*back), "later");
}

// Given a loop to post to, documents queued together share one sync of the queue folder: the
// files are written and listed at once, the sync runs in the one task posted by the first
// waiting reply, and every waiting reply hears of it. Without one, each write syncs at once.
TEST_F(PrintQueueAdapterTest, RequestsQueuedTogetherShareOneFolderSync)
{
    EXPECT_FALSE(adapter.queueWritesPending());
    adapter.queuePrintRequest(UString("P1"), *request("P1", "a.txt", "one"), 7, true, UString("sam"));
    EXPECT_FALSE(adapter.queueWritesPending()) << "synced at once";

    PostedTasks posted;
    PrintQueueAdapter grouped(*queue, posted.poster());
    std::vector<bool> answers;
    grouped.queuePrintRequest(UString("P1"), *request("P1", "b.txt", "two"), 8, true, UString("sam"));
    ASSERT_TRUE(grouped.queueWritesPending());
    grouped.whenQueueDurable([&](bool durable) { answers.push_back(durable); });
    grouped.queuePrintRequest(UString("P2"), *request("P2", "c.txt", "three"), 9, true, UString("kim"));
    grouped.whenQueueDurable([&](bool durable) { answers.push_back(durable); });
    EXPECT_EQ(folderEntries().size(), 3u) << "the files are there before the sync";
    std::vector<std::function<void()>> tasks = posted.wait();
    ASSERT_EQ(tasks.size(), 1u) << "one sync for both";
    tasks[0]();
    EXPECT_TRUE(answers.empty()) << "the sync ends in a task of its own";
    for (auto& task : posted.wait())
        task();
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_FALSE(grouped.queueWritesPending());

    // A sync posted by an adapter that has gone does nothing.
    grouped.queuePrintRequest(UString("P1"), *request("P1", "d.txt", "four"), 10, true, UString("sam"));
    {
        PrintQueueAdapter leaving(*queue, posted.poster());
        leaving.whenQueueDurable([&](bool durable) { answers.push_back(durable); });
    }
    for (auto& task : posted.wait())
        task();
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_TRUE(grouped.syncQueue());
    EXPECT_FALSE(grouped.queueWritesPending());

    reload(true);
    for (const std::int32_t batch : {7, 8, 9, 10})
        EXPECT_EQ(PrintQueueAdapter(*queue).getBatchDocuments(batch).size(), 1u) << batch;
}

// The group sync runs beside the loop: while the disk holds it, the loop goes on and queues the
// next request, whose reply waits for the next sync (it starts as the first ends); each reply
// hears only once its own document's sync is done. A print step that reads a file the sync under
// way is naming waits for it, so no file is read before its content is on disk.
TEST_F(PrintQueueAdapterTest, TheLoopGoesOnWhileTheGroupSyncWaitsForTheDisk)
{
    PostedTasks posted;
    std::atomic<int> answered{0};
    std::atomic<bool> durable{true};
    std::promise<void> nextQueued;
    std::future<void> loopWentOn = nextQueued.get_future();
    const auto answer = [&](bool synced) {
        durable = durable && synced;
        ++answered;
    };
    std::atomic<bool> pending{true};
    // The loop's thread is the one the filter binds.
    HeldSyncs disk([&] {
        PrintQueueAdapter grouped(*queue, posted.poster());
        grouped.queuePrintRequest(UString("P1"), *request("P1", "a.txt", "one"), 7, true, UString("sam"));
        grouped.whenQueueDurable(answer);
        for (auto& task : posted.wait())
            task();
        // Back from the posted sync while the disk still holds it.
        grouped.queuePrintRequest(UString("P1"), *request("P1", "b.txt", "two"), 8, true, UString("sam"));
        grouped.whenQueueDurable(answer);
        nextQueued.set_value();
        while (answered < 2) {
            for (auto& task : posted.wait())
                task();
        }
        pending = grouped.queueWritesPending();
    });
    if (!disk.started())
        GTEST_SKIP() << "no seccomp listener here";
    ASSERT_TRUE(disk.waitHeld(1)) << "the first document's sync reaches the disk";
    EXPECT_EQ(loopWentOn.wait_for(kPatience), std::future_status::ready) << "the loop waited for the disk";
    EXPECT_EQ(answered, 0) << "no reply before its sync is done";
    disk.release();
    disk.join();
    EXPECT_EQ(answered, 2);
    EXPECT_TRUE(durable);
    EXPECT_FALSE(pending);
    reload(true);
    for (const std::int32_t batch : {7, 8})
        EXPECT_EQ(PrintQueueAdapter(*queue).getBatchDocuments(batch).size(), 1u) << batch;
}

// A document removed while the group sync that names its file waits for the disk: the removal
// waits for that sync, so the name given meanwhile goes too and nothing of it comes back at a
// restart; its reply still hears the sync.
TEST_F(PrintQueueAdapterTest, ADocumentRemovedDuringItsGroupSyncLeavesNoFile)
{
    PostedTasks posted;
    std::atomic<int> answered{0};
    HeldSyncs disk([&] {
        PrintQueueAdapter grouped(*queue, posted.poster());
        grouped.queuePrintRequest(UString("P1"), *request("P1", "gone.txt", "one"), 7, true, UString("sam"));
        grouped.whenQueueDurable([&](bool) { ++answered; });
        for (auto& task : posted.wait())
            task();
        grouped.removeBatchDocuments(7);
        while (answered < 1) {
            for (auto& task : posted.wait())
                task();
        }
    });
    if (!disk.started())
        GTEST_SKIP() << "no seccomp listener here";
    ASSERT_TRUE(disk.waitHeld(1));
    disk.release();
    disk.join();
    EXPECT_EQ(answered, 1);
    EXPECT_TRUE(folderEntries().empty());
    reload(true);
    EXPECT_TRUE(PrintQueueAdapter(*queue).getBatchDocuments(7).empty());
}

// A sync at once of the held document fails while writes wait for the group sync: the group sync
// the posted task starts then fails too, and its end (a task of its own) runs.
void failTheGroupSync(QueueFiles& files, PostedTasks& posted, QueueDocument* held)
{
    ASSERT_TRUE(runWithFailingFsync(-1, [&] { files.saveDocStatus(held); }));
    std::vector<std::function<void()>> tasks = posted.wait();
    ASSERT_EQ(tasks.size(), 1u);
    tasks[0]();
    for (auto& task : posted.wait())
        task();
}

// A document's status is rewritten (its folder synced at once) while a reply waits for the group
// sync, and the disk refuses that sync: the waiting reply hears the failure and its document
// leaves the queue, so its sender is never told it is safe; the rewritten document stays.
TEST_F(PrintQueueAdapterTest, AFailedSyncAtOnceFailsTheRepliesWaitingForTheGroupSync)
{
    adapter.queuePrintRequest(UString("P1"), *request("P1", "held.txt", "one"), 7, true, UString("sam"));
    QueueDocument* held = queue->printerList().findPrinter(UString("P1"))->getDocument(0);
    PostedTasks posted;
    PrintQueueAdapter grouped(*queue, posted.poster());
    grouped.queuePrintRequest(UString("P1"), *request("P1", "waiting.txt", "two"), 8, true, UString("sam"));
    std::vector<bool> answers;
    grouped.whenQueueDurable([&](bool durable) { answers.push_back(durable); });

    ASSERT_NO_FATAL_FAILURE(failTheGroupSync(queue->files(), posted, held));
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_TRUE(grouped.getBatchDocuments(8).empty());
    EXPECT_EQ(grouped.getBatchDocuments(7).size(), 1u);
}

// A document released from the authorisation wait waits for the group sync as a queued one does:
// when that sync fails, it waits for its authorisation again, in memory and in its file.
TEST_F(PrintQueueAdapterTest, AReleaseWhoseSyncFailsWaitsForItsAuthorisationAgain)
{
    adapter.queuePrintRequest(UString("P1"), *request("P1", "held.txt", "one"), 7, true, UString("sam"));
    QueueDocument* held = queue->printerList().findPrinter(UString("P1"))->getDocument(0);
    adapter.queuePrintRequest(UString("P1"), *request("P1", "wait.txt", "later"), 9, false,
                              UString("ignored"));
    PostedTasks posted;
    PrintQueueAdapter grouped(*queue, posted.poster());
    PrintRequest* waiting = grouped.getBatchDocuments(9).at(0);
    grouped.loadDocumentData(*waiting);
    waiting->setCredentials(UString("kim"), UString());
    grouped.setDocumentState(*waiting, QueueStatus::queued);
    grouped.saveReleasedDocFile(*waiting);
    waiting->getBodyData().clear();
    ASSERT_TRUE(grouped.queueWritesPending());
    std::vector<bool> answers;
    grouped.whenQueueDurable([&](bool durable) { answers.push_back(durable); });

    ASSERT_NO_FATAL_FAILURE(failTheGroupSync(queue->files(), posted, held));
    EXPECT_EQ(answers, std::vector<bool>{false});
    ASSERT_EQ(grouped.getBatchDocuments(9).size(), 1u);
    EXPECT_EQ(grouped.documentState(*grouped.getBatchDocuments(9).at(0)), QueueStatus::authorising);

    reload(true);
    PrintQueueAdapter restarted(*queue);
    ASSERT_EQ(restarted.getBatchDocuments(9).size(), 1u);
    EXPECT_EQ(restarted.documentState(*restarted.getBatchDocuments(9).at(0)), QueueStatus::authorising);
}

// Given a loop to post to, a completed batch posts one step of the queue, shared by the batches
// completed before it runs: the first document starts from there, without waiting for the loop
// to go idle (this controller keeps each print running until it is finished, so one document
// starts per step). A step posted by an adapter that has gone does nothing.
TEST_F(PrintQueueAdapterTest, CompletedBatchesPostOneQueueStep)
{
    std::vector<std::function<void()>> posted;
    PrintQueueAdapter grouped(*queue, [&](std::function<void()> task) { posted.push_back(std::move(task)); });
    grouped.queuePrintRequest(UString("P1"), *request("P1", "a.txt", "one"), 7, true, UString("sam"));
    grouped.queuePrintRequest(UString("P2"), *request("P2", "b.txt", "two"), 8, true, UString("sam"));
    ASSERT_TRUE(grouped.syncQueue());
    EXPECT_TRUE(posted.empty());
    grouped.addCompletedBatch(7);
    grouped.addCompletedBatch(8);
    ASSERT_EQ(posted.size(), 1u) << "one step for both batches";
    posted[0]();
    controller->finishPending(*queue);
    EXPECT_EQ(controller->printed, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(folderEntries().size(), 1u);
    stepAndFinish();
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(folderEntries().empty());

    grouped.queuePrintRequest(UString("P1"), *request("P1", "c.txt", "three"), 9, true, UString("sam"));
    ASSERT_TRUE(grouped.syncQueue());
    grouped.addCompletedBatch(9);
    ASSERT_EQ(posted.size(), 2u) << "a batch completed after the step ran posts another";
    {
        PrintQueueAdapter leaving(*queue,
                                  [&](std::function<void()> task) { posted.push_back(std::move(task)); });
        leaving.addCompletedBatch(9);
    }
    ASSERT_EQ(posted.size(), 3u);
    posted[2]();
    EXPECT_EQ(controller->printed.size(), 2u) << "the gone adapter's step does nothing";
    posted[1]();
    controller->finishPending(*queue);
    EXPECT_EQ(controller->printed.size(), 3u);
}

// A posted step that fails as a whole (here as the pass begins) is logged as the idle step's
// failures are; the failure never reaches the loop that ran the step, and the next step prints.
TEST_F(PrintQueueAdapterTest, APostedStepThatFailsIsLoggedAndTheQueueGoesOn)
{
    std::vector<std::function<void()>> posted;
    PrintQueueAdapter grouped(*queue, [&](std::function<void()> task) { posted.push_back(std::move(task)); });
    grouped.queuePrintRequest(UString("P1"), *request("P1", "a.txt", "one"), 7, true, UString("sam"));
    ASSERT_TRUE(grouped.syncQueue());
    spooler.onQueuePass = [] { throwAppException(AppException(kErrUnexpected, "no pass")); };
    grouped.addCompletedBatch(7);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NO_THROW(posted[0]());
    EXPECT_TRUE(controller->printed.empty());
    EXPECT_TRUE(std::any_of(logger.lines.begin(), logger.lines.end(), [](const std::string& line) {
        return line.rfind("Error processing queue:", 0) == 0;
    })) << "logged";
    spooler.onQueuePass = nullptr;
    stepAndFinish();
    EXPECT_EQ(controller->printed, std::vector<std::string>{"a.txt"});
}

TEST_F(PrintQueueAdapterTest, FailuresAreRaisedAndQueueNothing)
{
    auto r = request("P1", "a.txt", "abc");
    EXPECT_EQ(codeOf([&] { adapter.queuePrintRequest(UString("Gone"), *r, 1, true, UString()); }),
              kErrPrinterByName);
    PrintRequest stranger;
    EXPECT_EQ(codeOf([&] { adapter.documentState(stranger); }), kErrFileRead);

    // The app is told the job failed, so no copy of it may print later.
    PrintQueueAdapter unwritable(reloadUnwritable());
    EXPECT_EQ(codeOf([&] { unwritable.queuePrintRequest(UString("P1"), *r, 1, true, UString()); }),
              kErrFileSave);
    EXPECT_EQ(queue->printerList().findPrinter(UString("P1"))->documentCount(), 0);
    EXPECT_TRUE(unwritable.getBatchDocuments(1).empty());
}

TEST_F(PrintQueueAdapterTest, InvitationHeadCarriesARandomIdRedeemedOnce)
{
    CreatePrintInviteRequest announce;
    announce.setPrinterName(UString("P1"));
    announce.setFilename(UString("later.txt"));
    announce.setFormat(UString("TEXT"));
    announce.setCopies(3);
    DataBuffer head;
    head.appendBytes("kept", 4);
    adapter.createPrintInvite(head, announce, 5, "10.0.0.5", false);
    const std::string bytes(reinterpret_cast<const char*>(head.data()),
                            static_cast<std::size_t>(head.length()));
    ASSERT_EQ(bytes.substr(0, 4), "kept");
    const std::string message = bytes.substr(4) + "HELLO";
    const auto xmlLength = static_cast<std::size_t>(static_cast<unsigned char>(message[6])) << 8 |
                           static_cast<unsigned char>(message[7]);

    EnvelopeFactory factory;
    factory.registerType("iai", [] { return std::make_unique<InviteRequest>(); });
    EnvelopeParser parser(factory, nullptr);
    auto parsed = parser.parseEnvelope(message.data() + 8, static_cast<std::int64_t>(xmlLength));
    auto& received = static_cast<InviteRequest&>(*parsed);
    EXPECT_TRUE(test::TextPattern("[0-9a-f]{32}").matches(text(received.inviteId)));
    DataBuffer document;
    document.appendBytes("HELLO", 5);
    received.setBodyData(document);

    std::unique_ptr<PrintRequest> print = adapter.redeemPrintInvite(received);
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(text(print->getFilename()), "later.txt");
    EXPECT_EQ(print->getCopies(), 3);
    EXPECT_EQ(body(*print), "HELLO");
    EXPECT_EQ(adapter.redeemPrintInvite(received), nullptr);
}

// Apps of other networks that fill the store for apps that proved no secret take the place of the
// oldest invitation no conversation uses: an invitation whose document is arriving keeps its
// place, and the document, once whole, prints.
TEST_F(PrintQueueAdapterTest, AnInvitationWhoseDocumentIsArrivingIsNeverDisplaced)
{
    // Of 8 invitations, 6 for apps that proved no secret.
    preferences->serverLimits.printInvitations = 8;
    CreatePrintInviteRequest announce;
    announce.setPrinterName(UString("P1"));
    announce.setFilename(UString("later.txt"));
    announce.setFormat(UString("TEXT"));
    const auto take = [&](const std::string& peer) {
        DataBuffer head;
        adapter.createPrintInvite(head, announce, 5, peer, false);
        return std::string(reinterpret_cast<const char*>(head.data()),
                           static_cast<std::size_t>(head.length()));
    };
    const std::string oldest = take("192.0.2.7");
    for (int i = 0; i < 3; ++i)
        take("192.0.2.7");
    take("198.51.100.1");
    take("198.51.100.1");
    const PrintInvites& invites = queue->printerList().invites();
    ASSERT_EQ(invites.unauthenticatedCount(), 6);

    RequestManager manager(services);
    manager.setPeerAddress("203.0.113.9");
    const std::string frame = oldest + "HELLO";
    bool finished = false;
    EXPECT_TRUE(
        manager.receiveData(frame.data(), static_cast<std::int64_t>(frame.size() - 2), finished).empty());

    take("100.64.0.1");
    EXPECT_EQ(invites.unauthenticatedCount(), 6);
    EXPECT_EQ(invites.countOf("192.0.2.7"), 3) << "one of the fullest network's gave way";
    const auto answers = manager.receiveData(frame.data() + frame.size() - 2, 2, finished);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(textOf(*answers[0]), "OK");
    EXPECT_EQ(invites.countOf("192.0.2.7"), 2);
    manager.reset();
}

// One device holding many addresses of an IPv6 /64 asks for every invitation it can, keeping them
// (each with a conversation whose document is arriving, or as an app that proved the server's
// password): it holds at most half of them, so an app of another /64 still has its invitation
// stored and an IPv4 app's print through an invitation still succeeds.
TEST_F(PrintQueueAdapterTest, ANetworkOfManyAddressesLeavesTheInvitationsToOthers)
{
    CreatePrintInviteRequest announce;
    announce.setPrinterName(UString("P1"));
    announce.setFilename(UString("later.txt"));
    announce.setFormat(UString("TEXT"));
    const PrintInvites& invites = queue->printerList().invites();
    // The invitation's head, empty when refused.
    const auto take = [&](const std::string& peer, bool authenticated) {
        DataBuffer head;
        try {
            adapter.createPrintInvite(head, announce, 5, peer, authenticated);
        } catch (const AppException& error) {
            EXPECT_EQ(error.code, kErrRefusedRequest);
            return std::string();
        }
        return textOf(head);
    };
    for (const bool inUse : {true, false}) {
        SCOPED_TRACE(inUse ? "in use" : "proved the password");
        queue->printerList().expireInvites(1e300, 0);
        std::vector<UString> held;
        for (int address = 0; address < 32; ++address) {
            for (int i = 0; i < 40; ++i) {
                if (take("2001:db8:bad::" + std::to_string(address), !inUse).empty())
                    continue;
                held.push_back(invites.newest()->inviteId);
                if (inUse)
                    adapter.useInvite(held.back(), true);
            }
        }
        EXPECT_EQ(invites.countOfNetwork("2001:db8:bad::/64"), 500) << "half of print-invitations";

        EXPECT_FALSE(take("2001:db8:600d::1", false).empty()) << "an app of another network";
        const std::string head = take("192.0.2.7", false);
        ASSERT_FALSE(head.empty()) << "an IPv4 app";
        RequestManager manager(services);
        manager.setPeerAddress("192.0.2.7");
        const std::string frame = head + "HELLO";
        bool finished = false;
        const auto answers =
            manager.receiveData(frame.data(), static_cast<std::int64_t>(frame.size()), finished);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(textOf(*answers[0]), "OK");
        manager.reset();
        for (const UString& id : held) {
            if (inUse)
                adapter.useInvite(id, false);
        }
    }
}

} // namespace
} // namespace pelrano::test
