#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/list.h"
#include "core/long_list.h"
#include "core/string_list.h"
#include "framework/spin_lock.h"
#include "printing/printer.h"
#include "printing/queue_document.h"

namespace pelrano {

class AppException;
class ConditionalLogger;
class Preferences;
class PreviewManager;
struct PrinterFacts;
class Spooler;

// 1 while the program's cipher works: envelopes then announce the cipher feature and queue
// files are written enciphered. 1 when the program starts; cleared (and never set again during
// the run) when the cipher fails. Any thread.
extern std::atomic<std::int32_t> encryptionAvailable;

// The bits of PrinterManager::printAccountingFlags.
struct AccountingFlag {
    static constexpr std::uint32_t equitrac = 0x01;
    static constexpr std::uint32_t papercut = 0x02;
};

// What the printer manager needs of the program around it; start-up fills it, tests hand
// fakes. Nothing is owned.
struct PrinterManagerContext {
    // The main document's logger; required.
    ConditionalLogger* logger = nullptr;
    // The print dispatcher (used by the queue step).
    PreviewManager* previewManager = nullptr;
    // The settings; null: no printer settings entries, no manual-queue keeping.
    Preferences* preferences = nullptr;
    // The printing system; null: no system printers.
    Spooler* spooler = nullptr;
    // Brings the main window forward on its printers view (a document was held for manual
    // printing).
    std::function<void()> showPrintersView;
    // The cipher of the start-up self-test; empty: AES of the core library.
    std::function<void(DataSource& out, const void* input, std::int64_t length, const char* key)> encipher;
    std::function<void(DataSource& out, const void* input, std::int64_t length, const char* key)> decipher;
};

// The owner of everything known about printing: the printers with their document queues, and
// the list of completed batches (the LongList base: batch numbers whose connection or relay job
// has finished, duplicates allowed) that decides when queued documents may print.
//
// One instance per process, reachable through shared(); made by the main document at start-up.
// Threads: queueLock guards the walks over all queues and every state change made here; it is
// taken before any printer's own lock, never after. addCompletedBatch takes no lock.
class PrinterManager : public LongList {
public:
    // Registers the instance, runs the cipher self-test (a failure clears encryptionAvailable)
    // and clears the temporary folders of the documents folder. Loads no printers. With
    // settings, it becomes their source of printer facts (Preferences::setPrinterFacts) until
    // it is destroyed; the settings must outlive it.
    explicit PrinterManager(PrinterManagerContext context);
    ~PrinterManager() override;
    PrinterManager(const PrinterManager&) = delete;
    PrinterManager& operator=(const PrinterManager&) = delete;

    // The registered instance, null when none exists.
    static PrinterManager* shared();

    // --- Batches and groups --------------------------------------------------------------------
    void addCompletedBatch(std::int32_t batch) { appendValue(batch); }
    // Makes the list non-owning, then appends every queued document (any state) of the batch,
    // printer by printer in queue order. The list is not emptied first.
    void getBatchDocuments(List<QueueDocument>& list, std::int32_t batch);
    // getBatchDocuments for the document's batch, without the document itself.
    void getOtherBatchDocuments(List<QueueDocument>& list, QueueDocument* document);
    // Appends every other queued document of the same batch sharing the document's non-zero "did".
    void getDocumentGroup(List<QueueDocument>& list, QueueDocument* document);

    // --- A document's end ----------------------------------------------------------------------
    // Manual queue (state 5) with its data emptied; brings the printers view forward. Raises
    // AppException 157 "Manual not available" in service mode before touching anything.
    void holdForManualPrint(QueueDocument* document);
    // Logs the error and puts the document in the error state (3), its data emptied; it stays
    // queued with its queue file.
    void docProcessedWithError(QueueDocument* document, const AppException& error);
    // Back to the manual queue when it was released from there or keepInManual is set and the
    // settings keep manual documents; otherwise removed with its queue file.
    void documentFinished(QueueDocument* document, std::int32_t keepInManual);
    // Removes the document with its queue file, whatever the settings say.
    void deleteDocument(QueueDocument* document);
    // Deletes the queue file of a queued document (failure: a log line) and drops the batch from
    // the completed batches when no other document of it is queued. Called under queueLock.
    void deleteQueueFile(QueueDocument* document);

    // --- Printers ------------------------------------------------------------------------------
    // The first printer whose name equals the text exactly; null when none.
    Printer* findPrinter(const UString& name);
    // Appends the printer (the list takes it) and stamps its settings entry as used now.
    Printer* addPrinter(Printer* printer);
    void deleteAllPrinters();
    std::int32_t countQueuedDocuments();
    // Empties the list and appends the bare file name of every queued document's queue file
    // (empty for a document without one), printer by printer in queue order.
    void getQueuedFileNames(StringList& list);
    List<Printer>& getPrinters() { return printers; }

    // --- Printer list (printer_list.cpp) --------------------------------------------------------
    // Empties the printer list and fills it from the printing system, with the preview printer
    // outside service mode, sorted by name; then, with settings, reads the fax cover sheets and
    // builds the format catalogue from the new list (Preferences::readCoverSheets and
    // buildFormatAttributes; what they raise passes on), and detects print-accounting software.
    void buildPrinterList();
    // Empties `out` and appends, in list order, what the format catalogue reads of each printer:
    // name, duplex and fax bits, tray names. Takes no lock: the list changes only at start-up.
    void getPrinterFacts(std::vector<PrinterFacts>& out) const;
    // Rewrites printAccountingFlags: no print-accounting product has a Linux form the program
    // could find, so this is 0.
    void detectPrintAccounting();

    QueueDocument* currentDocument = nullptr;
    std::int64_t jobStartTime = 0;
    std::int32_t queueBusy = 0;
    std::uint32_t printAccountingFlags = 0;
    SpinLock queueLock;
    List<Printer> printers{true, 10};

private:
    // Calls visit(printer, index, document) for every queued document until it returns true;
    // returns whether one did.
    bool walkDocuments(const std::function<bool(Printer&, std::int32_t, QueueDocument&)>& visit);
    bool findDocument(QueueDocument* document, Printer*& printer, std::int32_t& index);
    // findDocument; a found document stops being the one in work. The queue lock is held.
    bool releaseDocument(QueueDocument* document, Printer*& printer, std::int32_t& index);
    // The document stays queued in the state given, without its body data; the queue's
    // listeners hear of it. The queue lock is held.
    void keepDocument(Printer& printer, QueueDocument& document, std::int32_t status);
    void runCipherSelfTest();

    PrinterManagerContext m_context;
};

} // namespace pelrano
