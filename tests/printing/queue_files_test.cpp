// Queue files: the four stored forms, the reader's failures, naming, saving, and the queue
// restored from the folder after a restart.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/bytes/data_source.h"
#include "core/text/app_exception.h"
#include "printing/printer_list.h"
#include "printing/queue_files.h"
#include "printing/support/queue_fixture.h"

namespace pelrano::test {
namespace {

std::string bigEndian(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string frame(const std::string& xml, const std::string& body, std::int32_t xmlLength)
{
    const auto total = static_cast<std::uint32_t>(8 + xml.size() + body.size());
    return bigEndian(total) + bigEndian(static_cast<std::uint32_t>(xmlLength)) + xml + body;
}

std::string frame(const std::string& xml, const std::string& body = "data")
{
    return frame(xml, body, static_cast<std::int32_t>(xml.size()));
}

std::string header(const std::string& inner)
{
    return "<header>" + inner + "</header>";
}

const std::string kGood =
    "<type>print</type><version>1</version><envVersion>2</envVersion>"
    "<printer>P1</printer><copies>2</copies><format>TEXT</format><filename>a.txt</filename>";

// Caps the size of the files this process writes while it lives; a write past the cap fails
// instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_kept);
        m_signal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = m_kept;
        capped.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_kept);
        ::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_kept{};
    sighandler_t m_signal = SIG_DFL;
};

class QueueFilesTest : public QueueFixture {
protected:
    void write(const std::string& name, const std::string& bytes)
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    }
    // Runs `check` once per stored form: enciphered or not, compressed or not.
    template <typename Check> void forEachStoredForm(Check check)
    {
        for (const bool encipher : {false, true}) {
            for (const bool compress : {false, true}) {
                SCOPED_TRACE(std::string(encipher ? "x" : "-") + (compress ? "z" : "-"));
                encryptionAvailable = encipher ? 1 : 0;
                queue->files().queueFileFlags.peerAcceptsCompressed = compress;
                check(encipher, compress);
            }
        }
    }
    static std::string bodyOf(QueueDocument& document)
    {
        DataBuffer data;
        data.appendSource(document.getBodyData());
        return std::string(reinterpret_cast<const char*>(data.data()),
                           static_cast<std::size_t>(data.length()));
    }
    // The error code loadQueueFile raises, 0 when it loads.
    std::int32_t loadCode(const std::string& name)
    {
        try {
            queue->files().loadQueueFile(UString((folder + "/" + name).c_str()));
            return 0;
        } catch (const AppException& e) {
            return e.codeText.toLong();
        }
    }
};

TEST_F(QueueFilesTest, FourStoredFormsReadBackWhole)
{
    std::string body;
    for (int i = 0; i < 2000; ++i)
        body += "line " + std::to_string(i) + "\n";
    forEachStoredForm([&](bool encipher, bool compress) {
        auto r = request("P1", "report.txt", body);
        r->setCopies(3);
        r->setDid(7);
        r->addFormatAttribute(UString("Paper Tray"), UString("Tray 2"));
        r->setCredentials(UString("ann"), UString("s3cret-pw"));
        QueueDocument* queued = queue->files().queuePrintRequest(
            *queue->printerList().findPrinter(UString("P1")), *r, 42, true, UString("ann"));
        EXPECT_EQ(queued->getBodyData().length(), 0);

        const std::string bytes = fileBytes(text(queued->queueFilePath));
        std::size_t p = 8;
        EXPECT_EQ(bytes[p] == 'x', encipher);
        if (bytes[p] == 'x')
            ++p;
        EXPECT_EQ(bytes[p] == 'z', compress);
        EXPECT_EQ(bytes.find("s3cret-pw"), std::string::npos);

        auto loaded = queue->files().loadQueueFile(queued->queueFilePath);
        EXPECT_EQ(text(loaded->getPrinterName()), "P1");
        EXPECT_EQ(loaded->getCopies(), 3);
        EXPECT_EQ(loaded->getDid(), 7);
        EXPECT_EQ(text(loaded->getFilename()), "report.txt");
        UString tray;
        EXPECT_TRUE(loaded->getFormatAttribute(tray, "Paper Tray"));
        EXPECT_EQ(text(tray), "Tray 2");
        EXPECT_EQ(text(loaded->getUserName()), "ann");
        EXPECT_TRUE(loaded->getPassword().isEmpty());
        EXPECT_EQ(loaded->batch, 42);
        EXPECT_EQ(loaded->getVersion(), 2);
        EXPECT_EQ(bodyOf(*loaded), body);
    });
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder + "/print.q").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A body received into a file of the queue folder (openQueueBody) becomes its queue file: the
// same inode, the head written before it, in each stored form but the compressed one (which is
// a new file); a head too large for the room makes a copy. Either way the file reads back, its
// print-start count changes in place, and no temporary file is left.
TEST_F(QueueFilesTest, ReceivedBodyBecomesTheQueueFileWithoutACopy)
{
    const std::string body(600000, 'r');
    const auto inodeOf = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_ino;
    };
    struct Case {
        const char* label;
        std::size_t nameLength;
        bool inPlace;
    };
    const Case cases[] = {{"short head", 10, true}, {"head past the room", 20000, false}};
    for (const Case& c : cases) {
        forEachStoredForm([&](bool encipher, bool compress) {
            SCOPED_TRACE(c.label);
            DataFileSource received;
            ASSERT_TRUE(queue->files().openQueueBody(received));
            received.setCacheLimit(64 * 1024);
            for (std::size_t at = 0; at < body.size(); at += 100000)
                received.appendBytes(body.data() + at, 100000);
            UString receivedPath;
            received.getPath(receivedPath);
            const auto receivedInode = inodeOf(text(receivedPath));

            auto r = request("P1", std::string(c.nameLength, 'n').c_str(), "");
            r->setBodyData(received);
            received.closeFile();
            QueueDocument* queued = queue->files().queuePrintRequest(
                *queue->printerList().findPrinter(UString("P1")), *r, 1, true, UString("ann"));
            const std::string path = text(queued->queueFilePath);
            EXPECT_EQ(inodeOf(path) == receivedInode, c.inPlace && !compress);
            const std::string bytes = fileBytes(path);
            EXPECT_EQ(bytes[8] == 'x', encipher);
            EXPECT_EQ(queue->files().queuedBytes(), static_cast<std::int64_t>(bytes.size()));

            r.reset();
            auto loaded = queue->files().loadQueueFile(queued->queueFilePath);
            EXPECT_EQ(bodyOf(*loaded), body);
            EXPECT_EQ(text(loaded->getFilename()), std::string(c.nameLength, 'n'));
            EXPECT_EQ(text(loaded->getUserName()), "ann");
            queued->printStarts = 1;
            EXPECT_TRUE(queue->files().recordPrintStarts(queued));
            EXPECT_EQ(queue->files().loadQueueFile(queued->queueFilePath)->printStarts, 1);
            EXPECT_EQ(folderEntries(),
                      std::vector<std::string>{std::filesystem::path(path).filename().string()});

            queue->step().deleteDocument(queued);
            EXPECT_TRUE(folderEntries().empty());
            EXPECT_EQ(queue->files().queuedBytes(), 0);
        });
    }
}

// A received body written for the group sync is the queue's once written: its request and the
// document's copy of it may go before the sync, which then names the file whole.
TEST_F(QueueFilesTest, AReceivedBodyWaitingForTheGroupSyncOutlivesItsHolders)
{
    const std::string body(300000, 'g');
    DataFileSource received;
    ASSERT_TRUE(queue->files().openQueueBody(received));
    received.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
    auto r = request("P1", "grouped.jpg", "");
    r->setBodyData(received);
    received.closeFile();
    bool written = false;
    QueueDocument* queued =
        queue->files().queuePrintRequest(*queue->printerList().findPrinter(UString("P1")), *r, 1, true,
                                         UString("ann"), &written, FolderSync::later);
    ASSERT_TRUE(written);
    r.reset();
    queued->getBodyData().clear();
    EXPECT_TRUE(queue->files().syncQueueFolder());
    EXPECT_EQ(bodyOf(*queue->files().loadQueueFile(queued->queueFilePath)), body);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{
                                   std::filesystem::path(text(queued->queueFilePath)).filename().string()});
}

// A body file that never became a queue file goes with its last holder, and one that a crash
// left behind goes at the next start.
TEST_F(QueueFilesTest, ReceivedBodyFileNeverQueuedLeavesNothing)
{
    {
        DataFileSource received;
        ASSERT_TRUE(queue->files().openQueueBody(received));
        received.appendBytes("abandoned", 9);
        received.flush();
        EXPECT_EQ(folderEntries().size(), 1u);
    }
    EXPECT_TRUE(folderEntries().empty());

    DataFileSource crashed;
    ASSERT_TRUE(queue->files().openQueueBody(crashed));
    crashed.appendBytes("cut off", 7);
    crashed.setDeleteOnClose(false);
    crashed.closeFile();
    reload(true);
    EXPECT_TRUE(folderEntries().empty());
    EXPECT_EQ(queue->printerList().countQueuedDocuments(), 0);
}

// A print start rewrites the file under a longer head while the document holds its loaded body:
// both the document and the new file keep the body whole, in each stored form.
TEST_F(QueueFilesTest, RewriteUnderALongerHeadKeepsTheLoadedBody)
{
    std::string body;
    for (int i = 0; i < 3000; ++i)
        body += "row " + std::to_string(i) + "\n";
    forEachStoredForm([&](bool, bool) {
        auto r = request("P1", "rows.txt", body);
        QueueDocument* queued = queue->files().queuePrintRequest(
            *queue->printerList().findPrinter(UString("P1")), *r, 5, true, UString("u"));
        queue->files().loadDocumentData(queued);
        queued->printStarts += 1;
        queued->addFormatAttribute(UString("A longer head"), UString("after the print start"));
        ASSERT_TRUE(queue->files().saveDocFile(queued));
        EXPECT_EQ(bodyOf(*queued), body);
        auto reloaded = queue->files().loadQueueFile(queued->queueFilePath);
        EXPECT_EQ(reloaded->printStarts, 1);
        EXPECT_EQ(bodyOf(*reloaded), body);

        // The state save of a document whose data are not loaded streams the body too.
        queued->getBodyData().clear();
        queue->printerList().setDocumentState(*queued, QueueStatus::held);
        queue->files().saveDocStatus(queued);
        EXPECT_EQ(queued->getBodyData().length(), 0);
        reloaded = queue->files().loadQueueFile(queued->queueFilePath);
        EXPECT_EQ(reloaded->printStatus(), QueueStatus::held);
        EXPECT_EQ(bodyOf(*reloaded), body);
        queue->step().deleteDocument(queued);
    });
}

TEST_F(QueueFilesTest, EncipheredFileReadsAfterTheCipherWasSwitchedOff)
{
    encryptionAvailable = 1;
    QueueDocument* queued = queueOne("P1", "a.txt");
    encryptionAvailable = 0;
    EXPECT_EQ(text(queue->files().loadQueueFile(queued->queueFilePath)->getFilename()), "a.txt");
}

TEST_F(QueueFilesTest, DamagedFilesAreRefusedWithTheirCode)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::int32_t code;
    };
    const std::vector<Case> cases = {
        {"empty file", "", kErrRange},
        {"length words only", bigEndian(8) + bigEndian(5), kErrRange},
        {"xml length 0", frame(header(kGood), "", 0), kErrUnexpected},
        {"xml length negative", frame(header(kGood), "", -3), kErrUnexpected},
        {"xml length beyond the content", frame(header(kGood), "", 5000), kErrRange},
        {"element before type", frame(header("<printer>P1</printer>" + kGood)), kErrUnknownHeaderTag},
        {"no type", frame(header("")), kErrInvalidHeader},
        {"no printer",
         frame(header("<type>print</type><version>1</version><copies>1</copies><format>TEXT</format>")),
         kErrInvalidHeader},
        {"copies 0",
         frame(header("<type>print</type><version>1</version><printer>P</printer><copies>0</copies>"
                      "<format>TEXT</format>")),
         kErrInvalidHeader},
        {"version 3",
         frame(header("<type>print</type><version>3</version><envVersion>3</envVersion>"
                      "<printer>P</printer><format>TEXT</format>")),
         kErrInvalidVersion},
        {"corrupt gzip", bigEndian(20) + bigEndian(10) + "z" + std::string("\x1f\x8b\x08\x00garbage", 11),
         kErrZip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("case.q", c.bytes);
        EXPECT_EQ(loadCode("case.q"), c.code);
    }
    EXPECT_EQ(loadCode("missing.q"), kErrRange);
    write("good.q", frame(header(kGood)));
    EXPECT_EQ(loadCode("good.q"), 0);
    EXPECT_TRUE(logged("PR: copies <= 0"));
}

// Names count on instead of looking for the first free one: a freed name is not given again
// in the run, an entry already there is passed over, and after a restart the count goes on
// after the highest name in the folder.
TEST_F(QueueFilesTest, NamesCountOnAndGoOnAfterARestart)
{
    QueueDocument* a = queueOne("P1", "a");
    QueueDocument* b = queueOne("P1", "b");
    QueueDocument* c = queueOne("P2", "c");
    EXPECT_EQ(text(a->queueFilePath), folder + "/print.q");
    EXPECT_EQ(text(b->queueFilePath), folder + "/print-1.q");
    EXPECT_EQ(text(c->queueFilePath), folder + "/print-2.q");
    queue->step().deleteDocument(a);
    EXPECT_EQ(text(queueOne("P1", "d")->queueFilePath), folder + "/print-3.q");
    std::filesystem::create_directory(folder + "/print-4.q");
    EXPECT_EQ(text(queueOne("P1", "e")->queueFilePath), folder + "/print-5.q");

    reload(true);
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"b", "d", "e"}));
    EXPECT_EQ(text(queueOne("P1", "f")->queueFilePath), folder + "/print-6.q");
    std::filesystem::remove(folder + "/print-4.q");
}

// The bytes of the queue are counted as files come and go, not read from the folder each
// time: the count always equals what the folder holds, also after a restart.
TEST_F(QueueFilesTest, QueuedBytesFollowTheFolder)
{
    const auto folderBytes = [this] {
        std::int64_t total = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            total += static_cast<std::int64_t>(e.file_size());
        return total;
    };
    queueOne("P1", "a", 1, true, std::string(3000, 'a'));
    QueueDocument* b = queueOne("P1", "b", 1, true, std::string(5000, 'b'));
    QueueDocument* c = queueOne("P2", "c", 1, false, "c");
    EXPECT_EQ(queue->files().queuedBytes(), folderBytes());
    queue->printerList().setDocumentState(*b, QueueStatus::held);
    b->setFilename(UString("a longer name than before"));
    queue->files().saveDocStatus(b);
    queue->step().deleteDocument(c);
    EXPECT_EQ(queue->files().queuedBytes(), folderBytes());

    reload(true);
    EXPECT_GT(queue->files().queuedBytes(), 8000);
    EXPECT_EQ(queue->files().queuedBytes(), folderBytes());
    queue->printerList().addCompletedBatch(1);
    queue->step().processQueue();
    controller->finishPending(*queue);
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"a longer name than before"}));
    EXPECT_EQ(queue->files().queuedBytes(), folderBytes());
}

TEST_F(QueueFilesTest, UnauthorisedRequestWaitsWithoutCredentials)
{
    QueueDocument* waiting = queueOne("P1", "a", 3, false);
    QueueDocument* ready = queueOne("P1", "b", 3, true);
    EXPECT_EQ(waiting->printStatus(), QueueStatus::authorising);
    EXPECT_TRUE(waiting->getUserName().isEmpty());
    EXPECT_EQ(ready->printStatus(), QueueStatus::queued);
    EXPECT_EQ(text(ready->getUserName()), "ann");
    EXPECT_EQ(queue->printerList().findPrinter(UString("P1"))->getDocument(1), ready);
}

TEST_F(QueueFilesTest, FailedWriteQueuesTheDocumentWithTheError)
{
    reloadUnwritable();
    auto r = request("P1", "a", "abc");
    bool written = true;
    QueueDocument* d = queue->files().queuePrintRequest(*queue->printerList().findPrinter(UString("P1")), *r,
                                                        1, true, UString("ann"), &written);
    EXPECT_FALSE(written);
    EXPECT_EQ(queue->printerList().findPrinter(UString("P1"))->getDocument(0), d);
    EXPECT_NE(text(d->statusMessage).find(". Error: 125"), std::string::npos);
    try {
        queue->files().loadDocumentData(d);
        FAIL() << "no error";
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText.toLong(), kErrRange);
    }
}

// While a print shows its progress, the queue file's path goes to the log but not to the status
// display the user reads.
TEST_F(QueueFilesTest, TheQueueFilePathStaysOutOfTheStatusDisplay)
{
    logger.beginStatus();
    QueueDocument* document = queueOne("P1", "a", 3, true);
    queue->files().saveDocStatus(document);
    logger.endStatus();
    const std::string path = text(document->queueFilePath);
    ASSERT_FALSE(path.empty());
    EXPECT_NE(std::find(logLines.begin(), logLines.end(), path), logLines.end()) << "kept in the log";
    for (const std::string& line : logger.shown)
        EXPECT_EQ(line.find(path), std::string::npos) << line;
    for (const std::string& line : logger.lines)
        EXPECT_EQ(line.find(path), std::string::npos) << line;
}

TEST_F(QueueFilesTest, LoadDocumentDataTakesOnlyTheBody)
{
    QueueDocument* d = queueOne("P1", "a", 1, true, "the body");
    queue->printerList().setDocumentState(*d, QueueStatus::held);
    d->batch = 9;
    queue->files().loadDocumentData(d);
    EXPECT_EQ(d->getBodyData().length(), 8);
    EXPECT_EQ(d->printStatus(), QueueStatus::held);
    EXPECT_EQ(d->batch, 9);
    d->getBodyData().clear();
    std::filesystem::remove(text(d->queueFilePath));
    EXPECT_THROW(queue->files().loadDocumentData(d), AppException);
    EXPECT_EQ(d->getBodyData().length(), 0);
}

TEST_F(QueueFilesTest, RestartRestoresArrivalOrderAndKeptStates)
{
    queueOne("P1", "first", 1);
    QueueDocument* second = queueOne("P2", "second", 1);
    QueueDocument* third = queueOne("P1", "third", 2, false);
    queueOne("P1", "fourth", 2);
    // The first file name is free again and, as an older program did, the last document takes
    // it: it is restored by its arrival, not its name.
    queue->step().deleteDocument(queue->printerList().findPrinter(UString("P1"))->getDocument(0));
    QueueDocument* fifth = queueOne("P1", "fifth", 3);
    std::filesystem::rename(text(fifth->queueFilePath), folder + "/print.q");
    fifth->queueFilePath = UString((folder + "/print.q").c_str());
    queue->printerList().setDocumentState(*second, QueueStatus::held);
    queue->files().saveDocStatus(second);
    queue->step().holdForManualPrint(fifth);
    QueueDocument* fourth = queue->printerList().findPrinter(UString("P1"))->getDocument(1);
    queue->printerList().setDocumentState(*fourth, QueueStatus::error);
    (void)third;

    reload(true);
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"third", "fourth", "fifth"}));
    EXPECT_EQ(queuedNames("P2"), (std::vector<std::string>{"second"}));
    Printer& p1 = *queue->printerList().findPrinter(UString("P1"));
    EXPECT_EQ(p1.getDocument(0)->printStatus(), QueueStatus::authorising);
    EXPECT_EQ(p1.getDocument(1)->printStatus(), QueueStatus::queued);
    EXPECT_EQ(p1.getDocument(2)->printStatus(), QueueStatus::manual);
    EXPECT_EQ(queue->printerList().findPrinter(UString("P2"))->getDocument(0)->printStatus(),
              QueueStatus::held);
    EXPECT_EQ(p1.getDocument(2)->getBodyData().length(), 0);
    EXPECT_TRUE(queue->printerList().hasCompletedBatch(2));
    EXPECT_TRUE(queue->printerList().hasCompletedBatch(3));
    // Numbering goes on after the highest restored arrival.
    EXPECT_EQ(queueOne("P2", "sixth")->arrival, 6);
}

TEST_F(QueueFilesTest, RestoredArrivalAtTheTopOfTheRangeStillLetsNewJobsQueue)
{
    // A damaged or edited file may hold the largest number there is; the next job must neither
    // wrap the count round nor stop the queue.
    write("print-4.q", frame(header(kGood + "<arrival>99999999999</arrival>")));
    reload(true);
    ASSERT_EQ(queuedNames("P1"), (std::vector<std::string>{"a.txt"}));
    QueueDocument* next = queueOne("P1", "next");
    EXPECT_EQ(next->arrival, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"a.txt", "next"}));
}

TEST_F(QueueFilesTest, HandOverIsOnDiskBeforeThePrinterSeesTheDocument)
{
    QueueDocument* d = queueOne("P1", "a");
    queue->printerList().addCompletedBatch(1);
    std::vector<std::int32_t> onDisk;
    controller->onPrint = [&](QueueDocument& document) {
        onDisk.push_back(queue->files().loadQueueFile(document.queueFilePath)->printStarts);
        if (onDisk.size() == 1)
            queue->step().holdForManualPrint(&document);
    };
    controller->outcome = ScriptedController::Outcome::keepRunning;
    queue->step().processQueue();
    // Held instead of printed: the start does not count.
    EXPECT_EQ(d->printStatus(), QueueStatus::manual);
    EXPECT_EQ(queue->files().loadQueueFile(d->queueFilePath)->printStarts, 0);

    queue->printerList().setDocumentState(*d, QueueStatus::queued);
    d->releasedFromManual = 1;
    queue->step().processQueue();
    EXPECT_EQ(onDisk, (std::vector<std::int32_t>{1, 1}));
    EXPECT_EQ(queue->step().currentDocument, d);

    // A file that cannot be rewritten keeps the document from the printer. (A file size limit
    // stops the write whoever runs the test.)
    queue->step().docProcessedWithError(d, AppException(kErrExternalPrint, "out of paper"));
    queue->printerList().setDocumentState(*d, QueueStatus::queued);
    {
        const FileSizeLimit limit(16);
        queue->step().processQueue();
    }
    EXPECT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(d->printStatus(), QueueStatus::error);
    EXPECT_EQ(queue->step().currentDocument, nullptr);
    EXPECT_EQ(queue->files().loadQueueFile(d->queueFilePath)->printStarts, 1);
}

// A start counts itself in a few bytes of the file, the body left where it lies (the same
// file, not a rewritten one); a file of an older program, without the place for the count, is
// rewritten whole once and counts in place from then on.
TEST_F(QueueFilesTest, PrintStartsAreCountedInPlace)
{
    const std::string body(200000, 'p');
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "older file" : "this program's file");
        std::filesystem::remove_all(folder);
        reload(false);
        std::string path;
        if (older) {
            write("old.q", frame(header(kGood + "<printStarts>0</printStarts>"), body));
            reload(true);
            path = folder + "/old.q";
        } else {
            path = text(queueOne("P1", "a", 1, true, body)->queueFilePath);
        }
        QueueDocument* d = queue->printerList().findPrinter(UString("P1"))->getDocument(0);
        queue->printerList().addCompletedBatch(1);
        const auto inode = [&path] {
            struct stat st {};
            EXPECT_EQ(::stat(path.c_str(), &st), 0);
            return st.st_ino;
        };
        std::vector<std::int32_t> onDisk;
        std::vector<bool> sameFile;
        controller->outcome = ScriptedController::Outcome::keepRunning;
        for (int round = 0; round < 2; ++round) {
            const auto before = inode();
            controller->onPrint = [&](QueueDocument& document) {
                const auto stored = queue->files().loadQueueFile(document.queueFilePath);
                onDisk.push_back(stored->printStarts);
                EXPECT_EQ(bodyOf(*stored), body);
                sameFile.push_back(inode() == before);
            };
            queue->step().processQueue();
            ASSERT_EQ(queue->step().currentDocument, d);
            // Unreachable printing system: the start is taken back, in place too.
            queue->step().retryLater(d, AppException(kErrExternalPrint, "unreachable"));
            EXPECT_EQ(queue->files().loadQueueFile(UString(path.c_str()))->printStarts, 0);
            clock.advanceMillis(QueueStep::kLongestRetryMillis);
        }
        EXPECT_EQ(onDisk, (std::vector<std::int32_t>{1, 1}));
        EXPECT_EQ(sameFile, (std::vector<bool>{!older, true}));
    }
}

// A start records the id of the job it created in its file's trailer, in place: the id reads back
// with the count, a new start clears it, and a rewrite keeps it. A file of an older program (its
// trailer the count alone) reads as a start without an id and is never grown for one; a file cut
// within its trailer reads whole, its body unharmed, with no id.
TEST_F(QueueFilesTest, TheJobOfAStartIsRecordedInPlaceInNewFilesOnly)
{
    const std::string body(5000, 'b');
    const auto stored = [&](const std::string& path) {
        return queue->files().loadQueueFile(UString(path.c_str()));
    };
    const auto sizeOf = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return std::pair<off_t, ino_t>(st.st_size, st.st_ino);
    };
    SCOPED_TRACE("this program's file");
    QueueDocument* d = queueOne("P1", "a", 1, true, body);
    const std::string path = text(d->queueFilePath);
    d->printStarts = 1;
    ASSERT_TRUE(queue->files().recordPrintStarts(d));
    EXPECT_EQ(stored(path)->printJobId, 0) << "no job yet";
    const auto before = sizeOf(path);
    ASSERT_TRUE(queue->files().recordPrintJob(d, 0x12345678));
    EXPECT_EQ(sizeOf(path), before) << "written in place";
    EXPECT_EQ(stored(path)->printJobId, 0x12345678);
    EXPECT_EQ(stored(path)->printStarts, 1);
    EXPECT_TRUE(bodyOf(*stored(path)) == body);
    d->printStarts = 2;
    ASSERT_TRUE(queue->files().recordPrintStarts(d));
    EXPECT_EQ(stored(path)->printJobId, 0) << "a new start has made no job yet";
    EXPECT_EQ(stored(path)->printStarts, 2);
    d->printJobId = 77;
    queue->files().saveDocStatus(d);
    EXPECT_EQ(stored(path)->printJobId, 77) << "kept by a rewrite";
    EXPECT_TRUE(bodyOf(*stored(path)) == body);

    // The same file cut short within its trailer, at each length.
    const std::string whole = fileBytes(path);
    for (std::size_t cut = 1; cut < 12; ++cut) {
        SCOPED_TRACE("cut by " + std::to_string(cut));
        write("cut.q", whole.substr(0, whole.size() - cut));
        const auto read = stored(folder + "/cut.q");
        EXPECT_EQ(read->printJobId, 0);
        EXPECT_TRUE(bodyOf(*read) == body) << bodyOf(*read).size();
    }

    SCOPED_TRACE("an older program's file");
    std::string older = frame(header(kGood + "<printStarts>0</printStarts>"), body);
    const auto framed = static_cast<std::uint32_t>(older.size());
    older += bigEndian(1) + "qST1";
    write("old.q", older);
    const std::string oldPath = folder + "/old.q";
    std::unique_ptr<QueueDocument> old = stored(oldPath);
    EXPECT_EQ(old->printStarts, 1);
    EXPECT_EQ(old->printJobId, 0);
    old->queueFilePath = UString(oldPath.c_str());
    EXPECT_FALSE(queue->files().recordPrintJob(old.get(), 4711)) << "no room for an id";
    EXPECT_EQ(sizeOf(oldPath).first, static_cast<off_t>(framed + 8)) << "never grown in place";
    EXPECT_EQ(stored(oldPath)->printStarts, 1);
    EXPECT_EQ(stored(oldPath)->printJobId, 0);
    EXPECT_TRUE(bodyOf(*stored(oldPath)) == body);
}

// Documents queued one behind the other have their starts written and synced with the first
// one's, ahead of their turn: each file counts its start before the printer sees it, once. A
// document whose start was recorded ahead but that is held instead of printed counts it no
// more, and one of an incomplete batch is not recorded ahead.
TEST_F(QueueFilesTest, StartsOfTheDocumentsBehindAreRecordedWithTheFirst)
{
    std::vector<QueueDocument*> docs;
    for (const char* name : {"a", "b", "c", "d"})
        docs.push_back(queueOne("P1", name));
    QueueDocument* later = queueOne("P1", "e", 2);
    queue->printerList().addCompletedBatch(1);
    // A start written ahead is kept apart from the hand-overs counted; either counts here.
    const auto onDisk = [&](QueueDocument* d) {
        const auto stored = queue->files().loadQueueFile(d->queueFilePath);
        return stored->printStarts + (stored->startReadAhead ? 1 : 0);
    };
    std::vector<std::vector<std::int32_t>> seen;
    controller->outcome = ScriptedController::Outcome::keepRunning;
    controller->onPrint = [&](QueueDocument& printed) {
        std::vector<std::int32_t> counts;
        for (QueueDocument* d : docs)
            counts.push_back(queue->printerList().holdsDocument(d) ? onDisk(d) : -1);
        counts.push_back(onDisk(later));
        seen.push_back(counts);
        EXPECT_EQ(printed.printStarts, 1);
    };
    queue->step().processQueue();
    ASSERT_EQ(queue->step().currentDocument, docs[0]);
    EXPECT_EQ(seen.back(), (std::vector<std::int32_t>{1, 1, 1, 1, 0}));

    // "b" is held before its turn: its file counts no start any more.
    queue->printerList().setDocumentState(*docs[1], QueueStatus::held);
    queue->files().saveDocStatus(docs[1]);
    EXPECT_EQ(onDisk(docs[1]), 0);

    queue->step().documentFinished(docs[0], 0);
    queue->step().processQueue();
    ASSERT_EQ(queue->step().currentDocument, docs[2]);
    EXPECT_EQ(seen.back(), (std::vector<std::int32_t>{-1, 0, 1, 1, 0}));
    queue->step().documentFinished(docs[2], 0);
    queue->step().processQueue();
    ASSERT_EQ(queue->step().currentDocument, docs[3]);
    EXPECT_EQ(seen.back(), (std::vector<std::int32_t>{-1, 0, -1, 1, 0}));

    // Released, "b" records its own start when it goes.
    queue->printerList().setDocumentState(*docs[1], QueueStatus::queued);
    queue->step().documentFinished(docs[3], 0);
    queue->step().processQueue();
    ASSERT_EQ(queue->step().currentDocument, docs[1]);
    EXPECT_EQ(seen.back(), (std::vector<std::int32_t>{-1, 1, -1, -1, 0}));
}

TEST_F(QueueFilesTest, GonePrinterKeepsItsDocumentsOnAPlaceholderNeverServed)
{
    queueOne("P1", "a");
    queue->printerList().addPrinter(new Printer(UString("Old")));
    queueOne("Old", "b");
    reload(true);
    Printer* old = queue->printerList().findPrinter(UString("Old"));
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(old->testFlag(PrinterFlag::installed));
    queue->printerList().setDocumentState(*queue->printerList().findPrinter(UString("P1"))->getDocument(0),
                                          QueueStatus::held);
    queue->step().processQueue();
    EXPECT_TRUE(controller->printed.empty());
    EXPECT_EQ(old->documentCount(), 1);
}

TEST_F(QueueFilesTest, UnreadableFileIsSetAsideOnceAndStrayFilesGo)
{
    queueOne("P1", "good");
    write("print-7.q", frame(header("<version>1</version>")));
    write(".print-3.q.tmp-AbC123", "half written");
    write("PRINT.Q", "ignored");
    write(".print.q", "ignored");
    write("print.txt", "ignored");
    reload(true);
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"good"}));
    EXPECT_EQ(folderEntries(),
              (std::vector<std::string>{".print.q", "PRINT.Q", "print-7.q.bad", "print.q", "print.txt"}));
    EXPECT_TRUE(logger.has("Error reading queue document"));
    logger.lines.clear();
    reload(true);
    EXPECT_FALSE(logger.has("Error reading queue document"));
}

TEST_F(QueueFilesTest, HeadlessPartsAreDroppedAtStart)
{
    auto part = [&](const char* name, std::int16_t did, std::int16_t pnx, std::int32_t batch) {
        auto r = request("P1", name, "x");
        r->setDid(did);
        r->setPnx(pnx);
        queue->files().queuePrintRequest(*queue->printerList().findPrinter(UString("P1")), *r, batch, true,
                                         UString("ann"));
    };
    part("orphan", 5, 2, 3);
    part("head", 6, 0, 1);
    part("tail", 6, 1, 2);
    reload(true);
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"head", "tail"}));
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"print-1.q", "print-2.q"}));
    // The dropped part's batch went with it; the kept documents' batches stay complete.
    EXPECT_FALSE(queue->printerList().hasCompletedBatch(3));
    EXPECT_TRUE(queue->printerList().hasCompletedBatch(1));
    EXPECT_TRUE(queue->printerList().hasCompletedBatch(2));
}

TEST_F(QueueFilesTest, StartUpBuildsThePrinterListThenRestoresTheQueue)
{
    queueOne("P1", "kept");
    queue->printerList().addPrinter(new Printer(UString("Gone")));
    queueOne("Gone", "waiting");
    spooler.add("P1");
    queue.reset();
    queue = std::make_unique<PrinterManager>(queueContext());
    queue->loadPrintersAndQueue();
    ASSERT_NE(queue->printerList().findPrinter(UString("P1")), nullptr);
    EXPECT_TRUE(queue->printerList().findPrinter(UString("P1"))->testFlag(PrinterFlag::installed));
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"kept"}));
    Printer* gone = queue->printerList().findPrinter(UString("Gone"));
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->testFlag(PrinterFlag::installed));
    // The placeholder comes after the system's list.
    EXPECT_EQ(queue->printerList().getPrinters().get(queue->printerList().getPrinters().count() - 1), gone);
}

TEST_F(QueueFilesTest, EmptyFolderRestoresNothing)
{
    reload(true);
    EXPECT_EQ(queue->printerList().countQueuedDocuments(), 0);
    EXPECT_TRUE(logger.has("readQueueFiles END"));
}

// The cipher's self-test runs when the queue files are made: a cipher that fails switches
// enciphered files off for the run.
TEST_F(QueueFilesTest, FailingCipherClearsEncryptionAvailable)
{
    encryptionAvailable = 1;
    PrinterManagerContext c = context();
    c.encipher = [](DataSource&, const void*, std::int64_t, const char*) {
        throwAppException(AppException(kErrNoAESProvider, "No cipher", ""));
    };
    PrinterList printers(c);
    QueueFiles failing(c, printers);
    EXPECT_EQ(encryptionAvailable.load(), 0);
    encryptionAvailable = 1;
    QueueFiles working(context(), printers);
    EXPECT_EQ(encryptionAvailable.load(), 1);
}

} // namespace
} // namespace pelrano::test
