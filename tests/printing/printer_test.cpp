#include "printing/printer.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/text/app_exception.h"
#include "printing/support/queued_documents.h"

namespace pelrano {
namespace {

QueueDocument* makeDocument(std::int16_t partIndex, std::int32_t batch = 0)
{
    auto* d = new QueueDocument;
    d->setPnx(partIndex);
    d->batch = batch;
    return d;
}

TEST(Printer, NewPrinterIsInstalledWithEmptyQueueAndTrays)
{
    Printer p("Office");
    EXPECT_EQ(p.flags, PrinterFlag::installed);
    EXPECT_EQ(p.documentCount(), 0);
    EXPECT_EQ(p.countFirstDocuments(), 0);
    EXPECT_EQ(p.getFirstDocument(0), nullptr);
    EXPECT_EQ(p.trays.count(), 0);
}

TEST(Printer, FlagsSetClearAndTestAnyBit)
{
    Printer p("Office");
    p.setFlag(PrinterFlag::canFax, false);
    EXPECT_EQ(p.flags, PrinterFlag::installed);
    p.setFlag(PrinterFlag::installed, false);
    EXPECT_EQ(p.flags, 0);
    p.setFlag(PrinterFlag::duplex, true);
    EXPECT_TRUE(p.testFlag(0x06));
    EXPECT_FALSE(p.testFlag(PrinterFlag::preview));
}

TEST(Printer, FirstDocumentsCountOnlyPartZero)
{
    Printer p("Office");
    QueueDocument* a = p.addDocument(makeDocument(0));
    p.addDocument(makeDocument(1));
    QueueDocument* c = p.addDocument(makeDocument(0));
    EXPECT_EQ(p.countFirstDocuments(), 2);
    EXPECT_EQ(p.getFirstDocument(0), a);
    EXPECT_EQ(p.getFirstDocument(1), c);
    EXPECT_EQ(p.getFirstDocument(2), nullptr);
    EXPECT_EQ(p.getFirstDocument(-1), nullptr);
}

TEST(Printer, AddDocumentEmptiesBodyData)
{
    Printer p("Office");
    auto* d = makeDocument(0);
    d->getBodyData().appendBytes("content", 7);
    p.addDocument(d);
    EXPECT_EQ(d->getBodyData().length(), 0);
}

TEST(Printer, BadIndexRaisesAndFreesTheLock)
{
    Printer p("Office");
    p.addDocument(makeDocument(0));
    try {
        p.getDocument(1);
        FAIL() << "no error";
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText, UString("100"));
    }
    EXPECT_THROW(p.removeDocument(5), AppException);
    EXPECT_EQ(p.documentCount(), 1);
    bool took = false;
    std::thread other([&] {
        std::lock_guard guard(p.lock);
        took = true;
    });
    other.join();
    EXPECT_TRUE(took);
}

TEST(Printer, ListenersHearAddsAndRemovesInOrder)
{
    Printer p("Office");
    test::RecordingQueueListener listener;
    p.queue.addListener(&listener);
    QueueDocument* a = p.addDocument(makeDocument(0));
    QueueDocument* b = p.addDocument(makeDocument(0));
    p.removeDocument(0);
    ASSERT_EQ(listener.heard.size(), 3u);
    EXPECT_EQ(listener.heard[0], std::make_pair(static_cast<void*>(a), std::int32_t{1}));
    EXPECT_EQ(listener.heard[1], std::make_pair(static_cast<void*>(b), std::int32_t{1}));
    EXPECT_EQ(listener.heard[2], std::make_pair(static_cast<void*>(a), std::int32_t{2}));
    p.queue.removeListener(&listener);
}

TEST(Printer, CompareByNameIgnoresCase)
{
    Printer alpha("alpha");
    Printer beta("Beta");
    Printer upper("ALPHA");
    EXPECT_LT(Printer::compareByName(&alpha, &beta, nullptr), 0);
    EXPECT_GT(Printer::compareByName(&beta, &alpha, nullptr), 0);
    EXPECT_EQ(Printer::compareByName(&alpha, &upper, nullptr), 0);
}

} // namespace
} // namespace pelrano
