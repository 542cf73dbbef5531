#pragma once

#include <cstdint>
#include <string>

#include "printing/printer.h"
#include "printing/queue_document.h"
#include "printing/support/print_request_builder.h"
#include "printing/support/printing_fixture.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano::test {

// A printer manager with the printer "Office" on the fake spooler, whose documents are queued
// as the server queues them (queue file written, data reloaded before printing), so that the
// controllers that print a group of documents find each other's parts.
class GroupFixture : public PrintingFixture {
protected:
    GroupFixture()
    {
        ensureApplication();
        spooler.add("Office");
        spooler.defaultPrinter = UString("Office");
        manager().printerList().addPrinter(new Printer("Office"));
    }

    // Queues a document of the batch with the group number and part index given.
    QueueDocument* queueDocument(const char* name, const char* format, const std::string& body,
                                 std::int32_t batch = 1, std::int16_t did = 0, std::int16_t pnx = 0)
    {
        const auto request = makePrintRequest("Office", name, format, body, did, pnx);
        PrinterManager& queue = manager();
        return queue.files().queuePrintRequest(*queue.printerList().findPrinter(UString("Office")), *request,
                                               batch, true, UString("ann"));
    }

    std::int32_t queued() { return manager().printerList().countQueuedDocuments(); }
};

} // namespace pelrano::test
