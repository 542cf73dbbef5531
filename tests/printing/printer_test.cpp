/*
 * Drives a Printer directly, with no queue folder or print system behind it: its flags, its list
 * of documents, the lock around that list, the listeners told of changes and the ordering by name.
 * Documents come from one helper and go in through addDocument, whose returned pointers the tests
 * compare with what the lookups give back. Expected values rest on insertion order, so the order
 * of the add calls matters.
 */
#include "printing/printer.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/text/app_exception.h"
#include "printing/support/queued_documents.h"

namespace pelrano {
namespace {

// Returns a raw pointer that the tests pass straight to addDocument and never delete themselves.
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
    // 0x06 has two bits and only duplex was set, so one shared bit is enough for true.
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
    // The argument counts among part-zero documents, not queue positions: c is third in the queue
    // but answers to 1.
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
    EXPECT_EQ(p.documentCount(), 1);
    bool took = false;
    // A second thread must take the lock, since retaking it on this thread would prove nothing if
    // the mutex were recursive. A lock still held after the exception would show as a hang in
    // join, not as a failed expectation.
    std::thread other([&] {
        std::lock_guard guard(p.lock);
        took = true;
    });
    other.join();
    EXPECT_TRUE(took);
}

// What the queue tells, in order: each document added, a change of one, a change of the whole.
// Removals are the removal step's (queue_removal_test.cpp).
TEST(Printer, ListenersHearAddsAndChangesInOrder)
{
    Printer p("Office");
    test::RecordingQueueListener listener;
    p.addQueueListener(&listener);
    QueueDocument* a = p.addDocument(makeDocument(0));
    QueueDocument* b = p.addDocument(makeDocument(0));
    p.tellDocumentChanged(*b);
    p.tellQueueChanged();
    EXPECT_EQ(p.indexOf(b), 1);
    EXPECT_EQ(p.documents(), (std::vector<QueueDocument*>{a, b}));
    const std::vector<std::pair<void*, std::int32_t>> heard{
        {a, kListItemAdded}, {b, kListItemAdded}, {b, kListItemReplaced}, {nullptr, kListChanged}};
    EXPECT_EQ(listener.heard, heard);
    p.removeQueueListener(&listener);
    p.tellQueueChanged();
    EXPECT_EQ(listener.heard.size(), 4u);
}

TEST(Printer, CompareByNameIgnoresCase)
{
    Printer alpha("alpha");
    Printer beta("Beta");
    Printer upper("ALPHA");
    // By character code "Beta" would come first, as 'B' is 66 and 'a' is 97; ignoring case puts
    // alpha ahead.
    EXPECT_LT(Printer::compareByName(&alpha, &beta, nullptr), 0);
    EXPECT_GT(Printer::compareByName(&beta, &alpha, nullptr), 0);
    EXPECT_EQ(Printer::compareByName(&alpha, &upper, nullptr), 0);
}

} // namespace
} // namespace pelrano
