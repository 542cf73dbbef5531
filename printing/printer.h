#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/text/core_class.h"
#include "core/text/list.h"
#include "core/text/ustring.h"
#include "framework/loop/owner_lock.h"
#include "printing/queue_document.h"

namespace pelrano {

// The capability bits of a printer (Printer::flags).
struct PrinterFlag {
    // The printer exists in the system; a placeholder for a vanished printer has it cleared.
    static constexpr int installed = 0x01;
    // The printer prints on both sides.
    static constexpr int duplex = 0x02;
    // The printer sends faxes (never on this system: there is no fax service).
    static constexpr int canFax = 0x04;
    // Jobs for this printer go to the preview file.
    static constexpr int preview = 0x08;
};

// One paper tray of a printer: its name as the printing system reports it.
class PrinterTray {
public:
    explicit PrinterTray(const UString& trayName) : name(trayName) {}
    virtual ~PrinterTray() = default;

    UString name;
};

// A printer the server offers: a system printer, the preview printer or a placeholder for a
// printer that vanished while documents still wait for it. It owns its document queue (oldest
// first) and its trays. The queue changes only through addDocument and removeDocument, and a
// document leaves it only by the queue's one removal step (QueueFiles::removeQueuedDocument),
// which deletes its queue file with it.
//
// Threads: every queue operation below takes the printer's own recursive lock for its whole
// run; listeners of the queue are called on the changing thread while it holds the lock.
// `name`, `flags` and `trays` are written only while the printers are made at start-up.
class Printer : public CoreClass {
public:
    // Flags `installed`, empty queue and trays.
    explicit Printer(const UString& printerName);
    // Deletes the trays and the queued documents (their queue files stay on disk). Takes no lock.
    ~Printer() override;
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // True when any bit of the mask is set.
    bool testFlag(int mask) const { return (flags & mask) != 0; }
    // Sets or clears one PrinterFlag bit.
    void setFlag(int bit, bool on);

    std::int32_t documentCount();
    // The document at the index (0 is the oldest); the queue keeps it. An index outside the
    // queue raises AppException kErrListIndex ("List.get").
    QueueDocument* getDocument(std::int32_t index);
    // The number of documents whose part index is 0.
    std::int32_t countFirstDocuments();
    // The n-th document (from 0) among those whose part index is 0; null when there are not
    // that many or n is negative.
    QueueDocument* getFirstDocument(std::int32_t n);
    static bool isFirstPart(const QueueDocument& document) { return document.getPnx() == 0; }
    // The document's place in the queue (0 is the oldest); -1 when the queue does not hold it.
    std::int32_t indexOf(const QueueDocument* document);
    // The queued documents, oldest first, as the queue held them at the call.
    std::vector<QueueDocument*> documents();
    // How many queued documents carry the batch number (a document's batch is set before it
    // joins the queue and never changes there): asked at each conversation's close, at a cost
    // that does not grow with the queue.
    std::int32_t batchDocumentCount(std::int32_t batch);
    // Appends the document (the queue takes it; listeners hear kind 1), then empties its body
    // data. When the queue cannot take it the error passes on and the document keeps its data
    // and stays the caller's.
    QueueDocument* addDocument(QueueDocument* document);
    // The sort order of the printer list: names compared ignoring case in the collation of the
    // user's locale. The context is not used.
    static int compareByName(Printer* a, Printer* b, void* context);

    // Attaches a listener of the queue (it hears every change of it) or detaches it; attaching
    // one twice raises kErrListIndex ("List.addListener").
    void addQueueListener(ListListener* listener);
    void removeQueueListener(ListListener* listener);
    // Tells the queue's listeners that it changed as a whole (kListChanged), or that the queued
    // document changed (kListItemReplaced), after the caller changed the documents' fields.
    // Neither takes a lock: the listeners are called with the locks the caller holds.
    void tellQueueChanged();
    void tellDocumentChanged(QueueDocument& document);

    const UString name;
    OwnerLock lock;
    std::uint8_t flags = PrinterFlag::installed;
    List<PrinterTray> trays{true, 10};

private:
    friend class QueueFiles;

    // Removes the document at the index and deletes it (listeners hear kind 2 before the
    // deletion); the queue file is not touched. A bad index raises kErrListIndex and changes
    // nothing. The removal step's (QueueFiles::removeQueuedDocument) alone.
    void removeDocument(std::int32_t index);

    List<QueueDocument> m_queue{true, 10};
    // The queued documents of each batch that has any.
    std::unordered_map<std::int32_t, std::int32_t> m_batchCounts;
};

} // namespace pelrano
