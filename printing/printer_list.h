#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/lists/long_list.h"
#include "core/text/app_exception.h"
#include "core/text/list.h"
#include "core/text/string_list.h"
#include "core/threads/life_token.h"
#include "core/threads/owning_thread.h"
#include "framework/loop/owner_lock.h"
#include "platform/event_loop.h"
#include "printing/cups/spooler.h"
#include "printing/print_invite.h"
#include "printing/printer.h"
#include "printing/printer_manager_context.h"
#include "printing/queue_document.h"

namespace pelrano {

class DataCollection;
class InviteRequest;
struct PrinterFacts;

// The bits of PrinterList::printAccountingFlags.
struct AccountingFlag {
    static constexpr std::uint32_t equitrac = 0x01;
    static constexpr std::uint32_t papercut = 0x02;
};

// What the printing system told of its printers, asked on any thread (PrinterList::
// surveyPrinters) and made into the printer list on the loop's (buildPrinterList), which logs it.
struct PrinterSurvey {
    struct Entry {
        SpoolerPrinter record;
        bool described = false;
        PrinterDescription description;
        // What asking for the description raised.
        std::optional<AppException> failure;
    };
    bool listed = false;
    std::int32_t error = 0;
    std::vector<Entry> printers;
    // What asking for the list raised: no printer was taken then.
    std::optional<AppException> failure;
};

// The printers the server offers, each with its document queue, and what is known about the
// queued documents as a whole: the list of completed batches (batch numbers whose connection
// or relay job has finished, duplicates allowed) that decides when queued documents may print,
// and the print invitations announced for later documents.
//
// The completed batches are changed only through addCompletedBatch and dropCompletedBatch,
// which keep a count per batch beside the list, so that a batch is looked up by its number
// (hasCompletedBatch) at a constant cost however many are listed. The list holds only batches
// that queued documents hold: completing a batch without documents records nothing, and a batch
// leaves the list with its last document, so the list never outgrows the queue however many
// conversations come and go.
//
// The list is built at start-up from the printing system (on a worker, startLoading, or at
// once, load) and completed by later surveys while the printing system did not answer or listed
// no printer. The listeners of getPrinters() hear each printer added and, once a build or a
// survey has sorted the list, kListChanged. With settings, it is their source of printer facts through its
// owner.
//
// Threads: the queue lock (queueLock) guards the walks over all queues and every state change
// of queued documents; it is taken before any printer's own lock, never after. The list of
// printers changes only on the loop thread (the thread that makes the list), and its loading and
// surveys run there: each of those calls checks it, and a call from another thread stops the
// program.
class PrinterList {
public:
    // Nothing is owned of the context; its logger is required.
    explicit PrinterList(const PrinterManagerContext& context);
    // Stops a survey that runs between two of its calls and waits for it: at most one call's
    // time-out.
    ~PrinterList();
    PrinterList(const PrinterList&) = delete;
    PrinterList& operator=(const PrinterList&) = delete;

    // --- Printers ------------------------------------------------------------------------------
    // The first printer whose name equals the text exactly; null when none.
    Printer* findPrinter(const UString& name) const;
    // Appends the printer (the list takes it) and stamps its settings entry as used now.
    Printer* addPrinter(Printer* printer);
    void deleteAllPrinters();
    List<Printer>& getPrinters() { return m_printers; }
    std::int32_t countQueuedDocuments();
    // The queued documents that can still print: every state but the error state.
    std::int32_t countPrintableDocuments();
    // Empties the list and appends the bare file name of every queued document's queue file
    // (empty for a document without one), printer by printer in queue order.
    void getQueuedFileNames(StringList& list);

    // --- Queued documents ----------------------------------------------------------------------
    // Calls visit(printer, index, document) for every queued document until it returns true;
    // returns whether one did. Takes no lock.
    bool walkDocuments(const std::function<bool(Printer&, std::int32_t, QueueDocument&)>& visit);
    // The printer and index of a queued document; false when no queue holds it. Takes no lock.
    bool findDocument(const QueueDocument* document, Printer*& printer, std::int32_t& index);
    // Whether the document is in a printer's queue (`document` is only compared, never read).
    bool holdsDocument(const QueueDocument* document);
    // Makes the list non-owning, then appends every queued document (any state) of the batch,
    // printer by printer in queue order. The list is not emptied first.
    void getBatchDocuments(List<QueueDocument>& list, std::int32_t batch);
    // getBatchDocuments for the document's batch, without the document itself.
    void getOtherBatchDocuments(List<QueueDocument>& list, QueueDocument* document);
    // Appends every other queued document of the same batch sharing the document's non-zero "did".
    void getDocumentGroup(List<QueueDocument>& list, QueueDocument* document);
    // The documents one print call prints together: empties the list, fills it with the
    // document's group (getDocumentGroup) and the document itself, sorted by "pnx" (not
    // stable), and puts every one of them in the printing state (4).
    void collectDocumentGroup(List<QueueDocument>& list, QueueDocument* document);

    // Puts the document in the state: the one way a document's state changes once it is made.
    // Takes the queue lock and then the lock of the printer its print names (or, without such a
    // printer, of the one whose queue holds it); when the state changed, that printer's queue
    // tells its listeners kListItemReplaced with the document. A document that no queue holds
    // yet (being queued or restored) changes all the same.
    void setDocumentState(QueueDocument& document, QueueStatus state);

    // --- Completed batches ---------------------------------------------------------------------
    // Lists the batch as complete when a queued document holds it; otherwise records nothing.
    void addCompletedBatch(std::int32_t batch);
    // Whether the batch is in the list, looked up by its number.
    bool hasCompletedBatch(std::int32_t batch) const { return m_completedCounts.count(batch) != 0; }
    // How many completions were recorded so far: a walk over the queue tells by it whether a
    // batch may have completed since it looked.
    std::uint64_t batchCompletions() const { return m_batchCompletions.load(); }
    // The list, each completion of a batch once (a relay and a closing conversation may both
    // complete it).
    const LongList& completedBatches() const { return m_completedBatches; }
    // The queued document is about to leave its queue: its batch leaves the list, with every
    // completion of it, when no other queued document holds it. Called under the queue lock.
    void dropCompletedBatch(const QueueDocument& document);

    // --- Survey and loading --------------------------------------------------------------------
    // Empties the printer list and fills it from the printing system, with the preview printer
    // outside service mode, sorted by name; then, with settings, reads the fax cover sheets and
    // builds the format catalogue from the new list (Preferences::readCoverSheets and
    // buildFormatAttributes; what they raise passes on), and detects print-accounting software.
    void buildPrinterList();
    // The same from what surveyPrinters found.
    void buildPrinterList(const PrinterSurvey& survey);
    // Asks the spooler (null: none) for its printers and each one's description; raises nothing.
    // `stop`, when it turns true, ends the survey before the next printer. With `sideBySide` the
    // descriptions are asked for on a few threads at once (the spooler must take calls from any
    // thread), the printers staying in list order; otherwise one after another on the caller's
    // thread. Any thread.
    static PrinterSurvey surveyPrinters(Spooler* spooler, const std::atomic<bool>* stop = nullptr,
                                        bool sideBySide = false);
    // Start-up on the caller's thread: buildPrinterList, then `afterBuild` (the queue's reading),
    // then the plan of the next survey. Errors of the first two pass on at once.
    void load(const std::function<void()>& afterBuild);
    // Start-up without waiting for the printing system: the printers are asked on a worker
    // thread (each call within the spooler's own time-outs; their descriptions side by side,
    // surveyPrinters), then a task given to `post` builds the printer list and calls
    // `afterBuild` on the loop thread, as load does; an error there is logged ("Error setting up
    // printers") and the start goes on with what the list holds. Until then printersLoading() is
    // true and the list is empty; callers that need it wait (whenPrintersLoaded). Called once, in
    // place of load.
    void startLoading(EventLoop::Poster post, std::function<void()> afterBuild);
    bool printersLoading() const { return m_loading; }
    // Calls `then` on the loop thread once the printers and the queue are loaded, the callers in
    // the order they asked (after the load's own work); at once when no load runs.
    void whenPrintersLoaded(std::function<void()> then);
    // Has the printer list asked for again at the next surveyWhenDue: a print named a printer
    // that the list lacks or knows only from a queue file. At most once per
    // kFirstSurveyWaitMillis, and never while a survey runs.
    void surveyAgainSoon();
    // Called by the queue step: starts the planned survey once it is due, on a worker when the
    // load had a poster, else on the caller's thread.
    void surveyWhenDue();
    // Whether the printing system did not answer the latest survey of its printers.
    bool printSystemSilent() const { return m_surveySilent; }
    // Whether the latest survey found no printing system to connect to (CUPS is not running).
    bool printSystemNotRunning() const { return m_surveyNotRunning; }
    // Empties `out` and appends, in list order, what the format catalogue reads of each printer:
    // name, duplex and fax bits, tray names. Takes no lock: the list changes only on the loop
    // thread (at start-up and when a later survey finds printers).
    void getPrinterFacts(std::vector<PrinterFacts>& out) const;

    // --- Print invitations (print_invites.cpp) --------------------------------------------------
    // Stores an invitation for a copy of the request and fills `out` (emptied first) with the
    // leading bytes of the "iai" message carrying its id: frame and header, counted for a body
    // of exactly `length` bytes, without the body. Always true; errors (a negative length:
    // 114) pass on with the invitation already stored. When the settings' bounds leave no room
    // for one more from `peerGroup` (PrintInvites::makeRoom; `authenticated`: the app proved the
    // server password or a user's credentials), raises kErrRefusedRequest (translated
    // "SERVER_BUSY") and stores nothing.
    bool createPrintInvite(DataCollection& out, const PrintRequest& request, std::int32_t length,
                           const std::string& peerGroup, bool authenticated);
    // The stored print request with the message's body as its data, the invitation deleted; null
    // for an id not stored (never given, redeemed or expired). The caller owns the result.
    std::unique_ptr<PrintRequest> redeemPrintInvite(InviteRequest& inviteRequest);
    // The stored invitation whose id equals the text exactly; null when none.
    PrintInvite* findInvite(const UString& inviteId);
    // The stored invitations, to read; they change through the calls of this section.
    const PrintInvites& invites() const { return m_invites; }
    // A conversation starts (`inUse`) or stops using the invitation of the id (PrintInvites::use).
    void useInvite(const UString& inviteId, bool inUse);
    // Deletes the invitations made more than `lifetimeSeconds` before `now`.
    void expireInvites(double now, double lifetimeSeconds);

    // --- The queue lock ------------------------------------------------------------------------
    // Takes the queue lock (recursive) for the caller's thread until the answer goes: a walk over
    // the queues, or a run of state changes, that must see no other thread's change midway.
    [[nodiscard]] std::unique_lock<OwnerLock> queueLock() { return std::unique_lock(m_queueLock); }
    // Whether the calling thread holds the queue lock.
    bool holdsQueueLock() const { return m_queueLock.owner() == currentSystemThreadId(); }

    std::uint32_t printAccountingFlags = 0;

private:
    // Rewrites printAccountingFlags: no print-accounting product has a Linux form the program
    // could find, so this is 0.
    void detectPrintAccounting();
    // The loop thread's end of startLoading.
    void finishLoading(const PrinterSurvey& survey);
    // The printer list is surveyed again while it is empty or the printing system failed: after
    // kFirstSurveyWaitMillis, the wait doubling up to kLongestSurveyWaitMillis.
    static constexpr std::int64_t kFirstSurveyWaitMillis = 5000;
    static constexpr std::int64_t kLongestSurveyWaitMillis = 300000;
    // Plans the next survey from what the latest one found (none once it found printers).
    void planNextSurvey(const PrinterSurvey& survey);
    // Adds the printers a later survey found that the list lacks, and installs those the list
    // knew only from queue files; then sorts and rebuilds the format catalogue when any came.
    void takeSurveyedPrinters(const PrinterSurvey& survey);
    // The queued documents of the batch over every printer. Under the queue lock.
    std::int32_t batchDocumentCount(std::int32_t batch);
    // Makes or completes the list's printer for one surveyed entry, with its log lines.
    Printer* takeSurveyedPrinter(const PrinterSurvey::Entry& entry, Printer* existing, bool faxLibrary);

    PrinterManagerContext m_context;
    OwnerLock m_queueLock;
    PrintInvites m_invites;
    List<Printer> m_printers{true, 10};
    LongList m_completedBatches;
    // How often each batch number stands in the list of completed batches.
    std::unordered_map<std::int32_t, std::int32_t> m_completedCounts;
    std::atomic<std::uint64_t> m_batchCompletions{0};

    std::int64_t m_surveyAtMillis = 0;
    std::int64_t m_surveyWaitMillis = 0;
    std::int64_t m_surveyAskedAtMillis = 0;
    bool m_surveyRunning = false;
    bool m_surveySilent = false;
    bool m_surveyNotRunning = false;
    EventLoop::Poster m_post;
    std::function<void()> m_afterBuild;
    bool m_loading = false;
    std::vector<std::function<void()>> m_whenLoaded;
    std::thread m_survey;
    std::atomic<bool> m_stopSurvey{false};
    // Tells a posted end of the load whether the list is still there.
    LifeToken m_life;
    // The loop thread: the list of printers changes only there.
    OwningThread m_thread;
};

// Orders documents by "pnx" ascending (as signed 16-bit values); for List::sort.
int compareDocumentsByPnx(QueueDocument* a, QueueDocument* b, void* context);

} // namespace pelrano
