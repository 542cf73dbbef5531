#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "printing/printer.h"
#include "printing/printer_list.h"
#include "printing/queue_document.h"

namespace pelrano::test {

// A document put straight into a printer's queue (no queue file): the printer's place in the
// list, its batch, group ("did") and part index ("pnx").
struct QueuedDoc {
    int printer = 0;
    std::int32_t batch = 0;
    std::int16_t did = 0;
    std::int16_t pnx = 0;
};

// Records what a printer's queue tells: the item and the kind of each change.
class RecordingQueueListener : public ListListener {
public:
    void listChanged(ListBase&) override {}
    void listItemChanged(ListBase&, void* item, std::int32_t kind) override
    {
        heard.emplace_back(item, kind);
    }
    std::vector<std::pair<void*, std::int32_t>> heard;
};

// Adds the documents to the list's printers in order and returns them; an empty list gets the
// printers "First" and "Second" first.
inline std::vector<QueueDocument*> addQueuedDocuments(PrinterList& list, const std::vector<QueuedDoc>& docs)
{
    if (list.getPrinters().count() == 0) {
        list.addPrinter(new Printer("First"));
        list.addPrinter(new Printer("Second"));
    }
    std::vector<QueueDocument*> out;
    for (const QueuedDoc& d : docs) {
        auto* q = new QueueDocument;
        q->batch = d.batch;
        q->setDid(d.did);
        q->setPnx(d.pnx);
        out.push_back(list.getPrinters().get(d.printer)->addDocument(q));
    }
    return out;
}

} // namespace pelrano::test
