// A process that queues documents is killed at random points: every document whose queueing
// was acknowledged comes back intact after the restart, once, and nothing else is left over.
// A process killed while a document prints, again and again: the document prints at most twice.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bytes/data_buffer.h"
#include "printing/support/queue_fixture.h"

namespace pelrano::test {
namespace {

constexpr int kDocuments = 24;

std::string bodyOf(int round, int i)
{
    std::string body = "round " + std::to_string(round) + " document " + std::to_string(i) + "\n";
    // Sizes from a few bytes to a few hundred kilobytes.
    const std::size_t size = static_cast<std::size_t>((i * 7919) % 300000);
    body.reserve(size);
    for (std::size_t n = 0; body.size() < size; ++n)
        body += static_cast<char>('a' + (n * 31 + static_cast<std::size_t>(i)) % 26);
    return body;
}

class QueueCrashTest : public QueueFixture {
protected:
    std::vector<std::string> printUntilKilled();
};

TEST_F(QueueCrashTest, AcknowledgedDocumentsSurviveSigkill)
{
    std::mt19937 random(20261215);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::filesystem::remove_all(folder);
        reload(false);
        queue->files().queueFileFlags.peerAcceptsCompressed = round % 2 == 1;
        const int killAfter = static_cast<int>(random() % kDocuments);

        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(acks[0]);
            for (int i = 0; i < kDocuments; ++i) {
                auto r =
                    request(i % 3 == 0 ? "P2" : "P1", ("doc-" + std::to_string(i)).c_str(), bodyOf(round, i));
                bool written = false;
                queue->files().queuePrintRequest(*queue->printerList().findPrinter(r->getPrinterName()), *r,
                                                 1 + i / 5, i % 4 != 0, UString("u"), &written);
                if (written) {
                    const unsigned char ack = static_cast<unsigned char>(i);
                    if (::write(acks[1], &ack, 1) != 1)
                        break;
                }
            }
            // Wait to be killed.
            for (;;)
                ::pause();
        }
        ::close(acks[1]);
        std::vector<int> acknowledged;
        unsigned char ack = 0;
        while (static_cast<int>(acknowledged.size()) <= killAfter && ::read(acks[0], &ack, 1) == 1)
            acknowledged.push_back(ack);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(acks[0]);

        reload(true);
        std::map<std::string, int> seen;
        for (const char* printer : {"P1", "P2"}) {
            Printer& p = *queue->printerList().findPrinter(UString(printer));
            int previous = -1;
            for (std::int32_t i = 0; i < p.documentCount(); ++i) {
                QueueDocument* d = p.getDocument(i);
                const std::string name = text(d->getFilename());
                ++seen[name];
                const int index = std::stoi(name.substr(4));
                EXPECT_GT(index, previous) << "arrival order";
                previous = index;
                queue->files().loadDocumentData(d);
                DataBuffer data;
                data.appendSource(d->getBodyData());
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()),
                                      static_cast<std::size_t>(data.length())),
                          bodyOf(round, index))
                    << name;
                EXPECT_EQ(d->printStatus(), index % 4 != 0 ? QueueStatus::queued : QueueStatus::authorising);
                d->getBodyData().clear();
            }
        }
        for (const int i : acknowledged)
            EXPECT_EQ(seen["doc-" + std::to_string(i)], 1) << "doc-" << i;
        for (const auto& [name, count] : seen)
            EXPECT_EQ(count, 1) << name;
        // Only the restored documents' files are left.
        EXPECT_EQ(folderEntries().size(), seen.size());
        for (const std::string& entry : folderEntries())
            EXPECT_EQ(entry.substr(entry.size() - 2), ".q") << entry;
    }
}

// Each run restores the queue in a child and prints; the document "stuck" never finishes
// printing, and the child is killed while it prints. The run tells which documents reached the
// printer.
std::vector<std::string> QueueCrashTest::printUntilKilled()
{
    int prints[2];
    EXPECT_EQ(::pipe(prints), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(prints[0]);
        reload(true);
        controller->onPrint = [&](QueueDocument& document) {
            const std::string name = text(document.getFilename()) + "\n";
            if (::write(prints[1], name.data(), name.size()) != static_cast<ssize_t>(name.size()))
                ::_exit(1);
            if (name == "stuck\n") {
                for (;;)
                    ::pause();
            }
        };
        for (int step = 0; step < 4; ++step)
            stepAndFinish();
        ::_exit(0);
    }
    ::close(prints[1]);
    std::vector<std::string> printed;
    std::string name;
    char c = 0;
    while (::read(prints[0], &c, 1) == 1) {
        if (c != '\n') {
            name += c;
            continue;
        }
        printed.push_back(name);
        if (name == "stuck")
            break;
        name.clear();
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(prints[0]);
    return printed;
}

TEST_F(QueueCrashTest, DocumentPrintingAtACrashWaitsForThePrintingSystemsAnswer)
{
    queueOne("P1", "stuck");
    queueOne("P1", "after");
    queueOne("P2", "other");
    queue->printerList().addCompletedBatch(1);

    std::map<std::string, int> prints;
    std::vector<std::vector<std::string>> runs;
    for (int run = 0; run < 4; ++run) {
        runs.push_back(printUntilKilled());
        for (const std::string& name : runs.back())
            ++prints[name];
    }
    // The first run dies printing "stuck", with the start of "after" recorded ahead; the second
    // cannot learn from the printing system whether either came out, so it keeps both queued,
    // while the other printer's document, which waits for no answer, prints; the later runs ask
    // again.
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"stuck"}, {"other"}, {}, {}}));
    EXPECT_EQ(prints, (std::map<std::string, int>{{"stuck", 1}, {"other", 1}}));

    reload(true);
    EXPECT_EQ(queuedNames("P1"), (std::vector<std::string>{"stuck", "after"}));
    EXPECT_TRUE(queuedNames("P2").empty());
    const QueueDocument& stuck = *queue->printerList().findPrinter(UString("P1"))->getDocument(0);
    EXPECT_EQ(stuck.printStatus(), QueueStatus::queued);
    EXPECT_TRUE(stuck.statusMessage.isEmpty());
    // Once the printing system answers that it holds no job of them, they print.
    spooler.jobSearchAnswer = Spooler::JobSearch::none;
    for (int step = 0; step < 3; ++step)
        stepAndFinish();
    EXPECT_EQ(controller->printed, (std::vector<std::string>{"stuck", "after"}));
    EXPECT_EQ(folderEntries().size(), 0u);
}

} // namespace
} // namespace pelrano::test
