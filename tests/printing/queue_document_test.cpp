// The queued document: state texts, the error history, and its own elements of the queue file.
#include <gtest/gtest.h>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "printing/support/queue_fixture.h"

namespace pelrano::test {
namespace {

// Adds nothing to the fixture; it gives these tests their own suite name while they use its queue,
// clock and log.
class QueueDocumentTest : public QueueFixture {};

TEST_F(QueueDocumentTest, StatusTextFollowsTheState)
{
    // Ordered by state number from 1, so state 5 reads keys[4], "MANUAL".
    const char* keys[] = {"QUEUED", "HOLD", "ERROR", "PROCESSING", "MANUAL", "STATUS_AUTHORISING"};
    QueueDocument document;
    EXPECT_EQ(text(document.getStatusText()), text(AppLanguage::lookup("QUEUED")));
    for (std::int32_t state = 1; state <= 6; ++state) {
        queue->printerList().setDocumentState(document, static_cast<QueueStatus>(state));
        EXPECT_EQ(text(document.getStatusText()), text(AppLanguage::lookup(keys[state - 1])));
        EXPECT_FALSE(document.statusText.isEmpty());
    }
    // 0 and 7 lie just outside the valid range 1 to 6. The document still carries state 6 from the
    // loop above, so an empty text also shows that the earlier one does not linger.
    for (const std::int32_t state : {0, 7, -1}) {
        queue->printerList().setDocumentState(document, static_cast<QueueStatus>(state));
        EXPECT_TRUE(document.getStatusText().isEmpty());
    }
}

TEST_F(QueueDocumentTest, ErrorsAreRecordedNewestFirst)
{
    QueueDocument document;
    // Error 125 goes in first and ends up on the last line, as each new message is put before the
    // history. Recording errors leaves the state alone: the document stays queued.
    document.addErrorMessage(AppException(125, "Couldn't save file to disk"));
    document.addErrorMessage(AppException(114, "Out of range"));
    EXPECT_EQ(text(document.statusMessage),
              "Out of range. Error: 114\nCouldn't save file to disk. Error: 125");
    EXPECT_EQ(document.printStatus(), QueueStatus::queued);
    // One log line: the history's line breaks are escaped, as a message may carry a peer's text.
    EXPECT_TRUE(logged("QDocStatus: Out of range. Error: 114\\x0ACouldn't save file to disk. Error: 125"));
}

TEST_F(QueueDocumentTest, OwnElementsRead)
{
    struct Case {
        const char* name;
        const char* value;
        QueueStatus status;
        std::int32_t batch;
    };
    // Numbers are read from their leading digits: "5x" gives 5, manual, while "abc" gives 0, which
    // is no valid state. Element names are case-sensitive, so "PrintStatus" is passed over and the
    // default, queued, remains. An arrival element touches neither state nor batch.
    const Case cases[] = {
        {"printStatus", "abc", QueueStatus{0}, 0},    {"printStatus", "5x", QueueStatus::manual, 0},
        {"PrintStatus", "5", QueueStatus::queued, 0}, {"batch", "77", QueueStatus::queued, 77},
        {"arrival", "3", QueueStatus::queued, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        QueueDocument document;
        document.readElement(UString(c.name), UString(c.value));
        EXPECT_EQ(document.printStatus(), c.status);
        EXPECT_EQ(document.batch, c.batch);
    }
}

TEST_F(QueueDocumentTest, EmptyHistoryAndStateSurviveTheFile)
{
    QueueDocument* d = queueOne("P1", "a", 31);
    queue->printerList().setDocumentState(*d, QueueStatus::held);
    // setDocumentState acts on the document in memory, and this call brings the file up to date.
    // The load below builds a separate document, so what it reports comes from the file and not
    // from d.
    queue->files().saveDocStatus(d);
    auto loaded = queue->files().loadQueueFile(d->queueFilePath);
    EXPECT_TRUE(loaded->statusMessage.isEmpty());
    EXPECT_EQ(loaded->printStatus(), QueueStatus::held);
    EXPECT_EQ(loaded->batch, 31);
    EXPECT_EQ(loaded->arrival, d->arrival);
    EXPECT_EQ(loaded->releasedFromManual, 0);
    // The test never advances the fixture's clock, so the stored queueing time must equal its
    // present reading.
    EXPECT_EQ(loaded->queuedTime, clock.seconds);
}

} // namespace
} // namespace pelrano::test
