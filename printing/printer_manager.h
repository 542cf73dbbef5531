#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "core/lists/long_list.h"
#include "core/text/app_exception.h"
#include "core/text/list.h"
#include "core/text/string_list.h"
#include "core/threads/life_token.h"
#include "framework/loop/owner_lock.h"
#include "platform/event_loop.h"
#include "printing/print_invite.h"
#include "printing/printer.h"
#include "printing/queue_document.h"
#include "printing/spooler.h"
#include "server/peer_flags.h"

namespace pelrano {

class AppException;
class ConditionalLogger;
class DataCollection;
class InviteRequest;
class QueueClock;
class Preferences;
class PreviewManager;
struct PrinterFacts;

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
    // The queue's clocks; null: the system's.
    QueueClock* clock = nullptr;
    // The queue folder; empty: the settings' (ProgramFolders::getQueueDirectory).
    UString queueFolder;
};

// What the printing system told of its printers, asked on any thread (PrinterManager::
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

// A queue file's place: its folder's path, its bare name, and the open queue folder's descriptor
// when the file lies in that folder (-1 otherwise; the descriptor stays the manager's).
struct QueueFileEntry {
    std::string folder;
    std::string name;
    int folderFd = -1;
};

// The owner of everything known about printing: the printers with their document queues, and
// the list of completed batches (the LongList base: batch numbers whose connection or relay job
// has finished, duplicates allowed) that decides when queued documents may print. The list is
// changed only through addCompletedBatch and the manager's own removal, which keep a count per
// batch beside it, so that a batch is looked up by its number (containsValue) at a constant cost
// however many are listed. It holds only batches that queued documents hold: completing a batch
// without documents records nothing, and a batch leaves the list with its last document, so the
// list never outgrows the queue however many conversations come and go.
//
// One instance per process, reachable through shared(); made by the main document at start-up.
// Threads: queueLock guards the walks over all queues and every state change made here; it is
// taken before any printer's own lock, never after.
class PrinterManager : public LongList {
    friend class Printer;

public:
    // Registers the instance, runs the cipher self-test (a failure clears encryptionAvailable),
    // clears the temporary folders of the documents folder and removes the print files that
    // jobs of a killed program left (removeLeftOverPrintFiles). Loads no printers. With
    // settings, it becomes their source of printer facts (Preferences::setPrinterFacts) until
    // it is destroyed; the settings must outlive it.
    explicit PrinterManager(PrinterManagerContext context);
    ~PrinterManager() override;
    PrinterManager(const PrinterManager&) = delete;
    PrinterManager& operator=(const PrinterManager&) = delete;

    // The registered instance, null when none exists.
    static PrinterManager* shared();

    // --- Batches and groups --------------------------------------------------------------------
    void addCompletedBatch(std::int32_t batch);
    // Whether the batch is in the list, looked up by its number.
    bool containsValue(std::int32_t batch) const { return m_completedBatches.count(batch) != 0; }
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

    // --- A document's end ----------------------------------------------------------------------
    // Manual queue (state 5) with its data emptied; brings the printers view forward. Raises
    // AppException kErrServiceMode "Manual not available" in service mode before touching
    // anything.
    void holdForManualPrint(QueueDocument* document);
    // Logs the error and puts the document in the error state (3), its data emptied; it stays
    // queued with its queue file, which records the state. When the printing system could not
    // be reached during this print (Spooler::unreachableCount grew since it started), the
    // document goes back to the queued state instead and waits for retryLater's time.
    // A print that the program's quit stopped before it printed anything (the error is -1 and
    // the application no longer runs) is no failure: the document goes back to the queued
    // state, its start uncounted, and prints again at the next start.
    void docProcessedWithError(QueueDocument* document, const AppException& error);
    // Back to the manual queue when it was released from there or keepInManual is set and the
    // settings keep manual documents; otherwise removed with its queue file.
    void documentFinished(QueueDocument* document, std::int32_t keepInManual);
    // Removes the document with its queue file, whatever the settings say.
    void deleteDocument(QueueDocument* document);
    // Whether the document is in a printer's queue (`document` is only compared, never read).
    bool holdsDocument(const QueueDocument* document);
    // Deletes the queue file of a queued document (failure: a log line) and drops the batch from
    // the completed batches when no other document of it is queued. Called under queueLock.
    void deleteQueueFile(QueueDocument* document);

    // Rewrites the document's queue file with its current state, so that held (2), manual (5)
    // and awaiting-authorisation (6) documents come back so after a restart. The data are
    // reloaded from the file for the rewrite and emptied again. Failures are logged, never
    // raised: the document stays as it is in memory. Callers that change printStatus (the
    // queue table's hold and release) call it afterwards.
    void saveDocStatus(QueueDocument* document);

    // --- Queue files (queue_files.cpp) ----------------------------------------------------------
    // The queue folder (made, mode 0700). May raise what making the documents folder raises.
    UString getQueueFolder();
    // Writes the document's queue file: names it first when queueFilePath is empty
    // (nextQueueFilePath), then writes the envelope (enciphered while encryptionAvailable;
    // compressed as queueFileFlags allow) and the print-start count after it to a temporary
    // file in the queue folder (reached through one descriptor kept open), syncs its data,
    // renames it over the queue file and syncs the folder, at once or, with FolderSync::later,
    // at the next syncQueueFolder: true only once the file's data is on disk. A password the
    // document still carries is cleared first, so no queue file ever holds one. A body received
    // into a file of openQueueBody becomes the queue file itself (saveAroundBody), written once;
    // any other body is copied into the new file. A disk failure
    // records error kErrFileSave ("ERR_CANT_SAVE_TO_DISC") in the document's status message and
    // answers false; an error of the envelope writer that persists after the unenciphered retry
    // passes on.
    [[nodiscard]] bool saveDocFile(QueueDocument* document, FolderSync sync = FolderSync::now);
    // Opens `body` on a new file of the queue folder, its start offset behind room for a queue
    // file's head, so that a print body received into it becomes its document's queue file
    // without a copy (saveDocFile). The file goes when its last holder does, unless it became a
    // queue file; a crash leaves a temporary name that the start removes. False, leaving
    // `body` alone, when the folder cannot take it, and while the printers and the queue are
    // still loading (printersLoading).
    [[nodiscard]] bool openQueueBody(DataFileSource& body);
    // Syncs the queue folder when files were written into it with FolderSync::later since its
    // last sync, so that their names survive a crash: true when none waited or the sync
    // succeeded.
    [[nodiscard]] bool syncQueueFolder();
    // Whether files were written with FolderSync::later since the queue folder's last sync.
    bool queueFolderUnsynced() const { return m_queueFolderUnsynced; }
    // Reads a queue file into a new document (the caller owns it) with its data, queueFilePath
    // set and queuedTime now. Raises: kErrRange for a missing, unreadable or short file (and an
    // XML length beyond the content), kErrUnexpected for an XML length of 0 or less, the
    // inflater's and the cipher's errors, kErrUnknownHeaderTag for element text before "type",
    // kErrInvalidRequestType for a type other than "print", kErrInvalidHeader for no document or
    // an invalid one, kErrInvalidVersion for a version outside 1 to 2.
    std::unique_ptr<QueueDocument> loadQueueFile(const UString& path);
    // Writes the document's printStarts into its queue file in place: the few bytes of the
    // count at the file's end, then fdatasync, the document's body untouched. False when the
    // file keeps no count there (written by an older program) or the write or sync fails; the
    // caller then rewrites the whole file (saveDocFile). With it, each document of `ahead` gets
    // its next start written (its printStarts plus one) and is marked startRecorded where that
    // reached the disk: the files are synced together, so documents started one after another
    // share the wait for the disk. A document left unmarked records its start itself.
    bool recordPrintStarts(QueueDocument* document, const std::vector<QueueDocument*>& ahead = {});
    // Replaces the document's body data by the data stored in its queue file; nothing else of
    // the document changes. The reader's errors pass on and leave the document unchanged.
    void loadDocumentData(QueueDocument* document);
    // Start-up: restores every readable ".q" file of the queue folder into its printer's queue
    // (a placeholder printer without `installed` for a printer that is gone), in arrival order,
    // with the state it was saved in (held, manual and awaiting authorisation kept; any other
    // state comes back queued); its batch counts as complete. A file that cannot be read is
    // logged once ("Error reading queue document") and renamed to "<name>.bad"; temporary files
    // left by an interrupted write are deleted. Then removeOrphanParts and the purge of unused
    // printer settings. Errors of single files never leave it.
    void readQueueFiles();
    // Removes (with their queue files) the further parts (pnx above 0) whose printer's queue
    // holds no head (pnx 0) of the same group: such a part can never print.
    void removeOrphanParts();

    // --- Queue step (queue_step.cpp) ------------------------------------------------------------
    // The wait before the first try again of a document the printing system could not take, and
    // the longest: the wait doubles from one to the other.
    static constexpr std::int64_t kFirstRetryMillis = 30000;
    static constexpr std::int64_t kLongestRetryMillis = 600000;
    // How often error documents past the settings' serverLimits.errorDocumentDays are looked for.
    static constexpr std::int64_t kErrorSweepMillis = 60000;
    // How many print starts, of documents queued one behind the other, are written and synced
    // together when the first of them starts.
    static constexpr std::size_t kStartsSyncedTogether = 32;
    // How long the printing system's answers about its printers stand while the passes that
    // their time cut short go on with one walk over the queue.
    static constexpr std::int64_t kKeptAnswersMillis = 10000;
    // How long after a walk began a pass goes on with it, even after a pass that ended.
    static constexpr std::int64_t kFreshAnswersMillis = 100;
    // Whether the printing system could not be reached since the document now printing started.
    bool printSystemFailedSinceStart() const;
    // A document read back with a print that may have come out: true when the printing system
    // holds no job of its hand-over name, so it prints again. A job found means it has printed:
    // it leaves the queue with its group, as after a clean end. No answer within the printing system's time
    // leaves it queued, still to be asked, after the pause of a try again (postponeRetry). Logs which.
    bool mayPrintAgain(Printer& printer, QueueDocument& document);
    // Counts a try that found the printing system unreachable and sets when the document may
    // try again: kFirstRetryMillis, doubled with each try, at most kLongestRetryMillis. Returns
    // the wait.
    std::int64_t postponeRetry(QueueDocument& document);
    // The document, whose print failed with `error` because the printing system could not be
    // reached, waits queued for its next try: kFirstRetryMillis after the first failure,
    // doubling up to kLongestRetryMillis. Its print start is taken back (nothing came out) and
    // its file rewritten; the log says why and when. False when the document is not queued.
    bool retryLater(QueueDocument* document, const AppException& error);
    // Why documents wait although printing runs ("Waiting for the printing system: <n>
    // documents wait to try again (<last failure>)"), for the status file, after "The printing
    // system is not answering; its printers are looked for again" while its latest survey went
    // unanswered; empty when neither holds.
    UString retryNote();
    // The bytes the queue files take together (kept as files are written and deleted).
    std::int64_t queuedBytes() const { return m_queuedBytes; }
    // Raises AppException kErrFileSave with a text that says so when `adding` more bytes would
    // take the queue past the settings' serverLimits.queueBytes.
    void checkQueueRoom(std::int64_t adding);
    // One step of the idle task: drops invitations older than 3600 s; gives up a job running
    // longer than 120,000 ms (error kErrTimeout, state 3); unless printing is paused or a step is
    // already running (the print call may run the event loop), empties the temporary folders
    // an hour after the last job started, deletes documents awaiting authorisation for more
    // than 300 s and starts the first queued head document of a complete batch. A pass begins
    // a new walk (Spooler::beginQueuePass) unless the walk began less than kFreshAnswersMillis
    // ago, or the pass before was cut short by its time and the walk began at most
    // kKeptAnswersMillis ago. An error of
    // one document puts it in state 3 and the walk goes on; a print stopped by the program's
    // quit (-1 while the application no longer runs) stays queued, and once the application has
    // stopped running the walk starts nothing more.
    void processQueue();
    // Whether a controller prints the request: false for none. In service mode raises
    // kErrServiceMode for a request no allowed controller takes (PreviewManager::controllerFor)
    // and when the settings ask for manual ("Manual not available") or compatibility printing.
    bool canPrintDocument(const PrintRequest& request);
    // Start-up: buildPrinterList, then readQueueFiles. Errors of the first pass on at once.
    void loadPrintersAndQueue();
    // Start-up without waiting for the printing system: the printers are asked on a worker
    // thread (each call within the spooler's own time-outs; their descriptions side by side,
    // surveyPrinters), then a task given to `post` builds
    // the printer list and reads the queue files on the loop thread, as loadPrintersAndQueue
    // does; an error there is logged ("Error setting up printers") and the start goes on with
    // what the manager holds. Until then printersLoading() is true and the list and the queue are
    // empty (the queue step finds nothing to do); the request handling and the relays wait
    // (whenPrintersLoaded). Called once, in place of loadPrintersAndQueue. The destructor stops the worker
    // between two calls and waits for it: at most one call's time-out.
    void startLoadingPrintersAndQueue(EventLoop::Poster post);
    bool printersLoading() const { return m_loading; }
    // Has the printer list asked for again at the next queue step: a print named a printer that
    // the list lacks or knows only from a queue file. At most once per kFirstSurveyWaitMillis,
    // and never while a survey runs.
    void surveyAgainSoon();
    // Whether the printing system did not answer the latest survey of its printers.
    bool printSystemSilent() const { return m_surveySilent; }
    // Calls `then` on the loop thread once the printers and the queue are loaded, the callers in
    // the order they asked (after the load's own work); at once when no load runs.
    void whenPrintersLoaded(std::function<void()> then);

    // --- Print invitations (print_invites.cpp) --------------------------------------------------
    // Stores an invitation for a copy of the request and fills `out` (emptied first) with the
    // leading bytes of the "iai" message carrying its id: frame and header, counted for a body
    // of exactly `length` bytes, without the body. Always true; errors (a negative length:
    // 114) pass on with the invitation already stored. With the settings' printInvitations
    // stored already, or the peer share of them (PrintInvites::peerShare) from `peerGroup`,
    // raises kErrRefusedRequest (translated "SERVER_BUSY") and stores nothing.
    bool createPrintInvite(DataCollection& out, const PrintRequest& request, std::int32_t length,
                           const std::string& peerGroup);
    // The stored print request with the message's body as its data, the invitation deleted; null
    // for an id not stored (never given, redeemed or expired). The caller owns the result.
    std::unique_ptr<PrintRequest> redeemPrintInvite(InviteRequest& inviteRequest);
    // The stored invitation whose id equals the text exactly; null when none.
    PrintInvite* findInvite(const UString& inviteId);

    // --- Printers ------------------------------------------------------------------------------
    // The first printer whose name equals the text exactly; null when none.
    Printer* findPrinter(const UString& name);
    // Appends the printer (the list takes it) and stamps its settings entry as used now.
    Printer* addPrinter(Printer* printer);
    void deleteAllPrinters();
    std::int32_t countQueuedDocuments();
    // The queued documents that can still print: every state but the error state.
    std::int32_t countPrintableDocuments();
    // Empties the list and appends the bare file name of every queued document's queue file
    // (empty for a document without one), printer by printer in queue order.
    void getQueuedFileNames(StringList& list);
    List<Printer>& getPrinters() { return printers; }
    // The printing system and the main logger the manager was made with (null when none).
    Spooler* spooler() const { return m_context.spooler; }
    ConditionalLogger* logger() const { return m_context.logger; }

    // --- Printer list (printer_list.cpp) --------------------------------------------------------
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
    // Empties `out` and appends, in list order, what the format catalogue reads of each printer:
    // name, duplex and fax bits, tray names. Takes no lock: the list changes only on the loop
    // thread (at start-up and when a later survey finds printers).
    void getPrinterFacts(std::vector<PrinterFacts>& out) const;
    // Rewrites printAccountingFlags: no print-accounting product has a Linux form the program
    // could find, so this is 0.
    void detectPrintAccounting();

    QueueDocument* currentDocument = nullptr;
    std::int64_t jobStartTime = 0;
    std::int32_t queueBusy = 0;
    std::uint32_t printAccountingFlags = 0;
    OwnerLock queueLock;
    List<Printer> printers{true, 10};
    PrintInvites invites;
    // How queue files are written: texts in UTF-8, compressed while peerAcceptsCompressed is set
    // (off when the program starts).
    PeerFlags queueFileFlags;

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
    // Releases the document, keeps it in the state given with this start uncounted (nothing was
    // printed) and records that in its queue file; false when it is not queued.
    bool keepUnprinted(QueueDocument* document, std::int32_t status);
    void runCipherSelfTest();
    const QueueClock& clock() const;
    // A queue file path no file takes yet: "print.q", then "print-<n>.q" with n counting on from
    // the highest number the folder held at start (readQueueFiles), so a name is found with one
    // look at the folder however long the queue is.
    UString nextQueueFilePath(const UString& folder);
    QueueFileEntry queueFileEntry(const UString& path);
    // Opens the document's queue file and writes `starts` over its print-start count, unsynced;
    // an invalid descriptor when the file keeps no count or the write fails.
    UniqueFd writePrintStarts(const QueueDocument& document, std::int32_t starts);
    // Deletes the queue file, through the open queue folder when it lies there; false with errno.
    [[nodiscard]] bool removeQueueFile(const UString& path);
    // The number the next queue file name tries.
    std::int64_t m_nextQueueNumber = 0;
    // The open queue folder that queue files are written in (`folder`: its path), opened when the
    // queue is read at start or at the first write; a write into another folder syncs and
    // replaces it. -1 when it cannot be opened.
    int queueFolderFd(const std::string& folder);
    // replaceFileInFolder of the queue file `name` of `folder`; once more, the folder made
    // again, when the folder is gone.
    [[nodiscard]] bool writeInQueueFolder(const std::string& folder, const std::string& name,
                                          const std::function<bool(int fd)>& fill);
    UniqueFd m_queueFolderFd;
    std::string m_queueFolderPath;
    bool m_queueFolderUnsynced = false;
    // The bytes the queued documents' files take (QueueDocument::queueFileBytes summed): counted
    // when a file is written or deleted and when the folder is read at start.
    std::int64_t m_queuedBytes = 0;
    // How often each batch number stands in the list of completed batches.
    std::unordered_map<std::int32_t, std::int32_t> m_completedBatches;
    // Removes one entry of the batch from the list of completed batches.
    void removeCompletedBatch(std::int32_t batch);
    // Writes the envelope into `out`, enciphered while encryptionAvailable (one unenciphered
    // retry when that fails).
    void writeQueueEnvelope(QueueDocument& document, DataCollection& out);
    // How queue files are written: queueFileFlags, without compression when there are no settings.
    PeerFlags queueWriteFlags() const;
    // write(encipher) with encipher = encryptionAvailable; when that raises while the flag is
    // set, logs it, clears the flag and answers write(false).
    template <typename Write> auto withCipherFallback(Write write);
    // Makes the document's body file, when openQueueBody made it, its queue file: the head
    // written into the room before the body, the print-start count behind it, synced, renamed to
    // queueFilePath. False, leaving the name free, when the body is not such a file or the head
    // does not fit (the caller then writes the queue file whole).
    [[nodiscard]] bool saveAroundBody(QueueDocument& document);
    // Renames an unreadable queue file to "<name>.bad" (a free variant of it).
    void setAsideQueueFile(const UString& path);
    // The queue step's handling of one head document; true when it was removed from the queue.
    bool stepDocument(Printer& printer, QueueDocument& document);
    // Removes, with a log line each, the error documents older than the settings'
    // serverLimits.errorDocumentDays.
    void removeOldErrorDocuments();
    // The last pass was cut short by its time: the next goes on with its walk, begun at
    // m_walkStart (interval clock).
    bool m_walkGoesOn = false;
    std::int64_t m_walkStart = 0;
    // A walk has begun since the manager was made (m_walkStart holds its start).
    bool m_walkBegun = false;
    // Spooler::unreachableCount when the document now printing started.
    std::uint64_t m_unreachableAtStart = 0;
    // The interval clock's time of the last removeOldErrorDocuments.
    std::int64_t m_lastErrorSweep = 0;
    // The failure of the latest try that could not reach the printing system.
    UString m_lastUnreachable;
    void startDocument(Printer& printer, QueueDocument& document);
    // The documents behind `document` on its printer that the queue step would start next, at
    // most kStartsSyncedTogether less one: their starts are recorded with its own, marked as
    // written ahead. Only documents that never started are taken. A start read back with that
    // mark is never counted as a hand-over (QueueDocument::startReadAhead), and a restored
    // document records its next start itself, so starts that never happened cannot add up to a
    // print that "may have come out".
    std::vector<QueueDocument*> startsAhead(Printer& printer, QueueDocument& document);
    // The highest arrival number given or read (Printer::queuePrintRequest counts on from it).
    std::int32_t m_lastArrival = 0;

    // The loop thread's end of startLoadingPrintersAndQueue.
    void finishLoading(const PrinterSurvey& survey);
    // The printer list is surveyed again while it is empty or the printing system failed: after
    // kFirstSurveyWaitMillis, the wait doubling up to kLongestSurveyWaitMillis.
    static constexpr std::int64_t kFirstSurveyWaitMillis = 5000;
    static constexpr std::int64_t kLongestSurveyWaitMillis = 300000;
    // Plans the next survey from what the latest one found (none once it found printers).
    void planNextSurvey(const PrinterSurvey& survey);
    // Called by the queue step: starts the planned survey once it is due, on a worker when the
    // load had a poster, else on the caller's thread.
    void surveyWhenDue();
    // Adds the printers a later survey found that the list lacks, and installs those the list
    // knew only from queue files; then sorts and rebuilds the format catalogue when any came.
    void takeSurveyedPrinters(const PrinterSurvey& survey);
    // Makes or completes the list's printer for one surveyed entry, with its log lines.
    Printer* takeSurveyedPrinter(const PrinterSurvey::Entry& entry, Printer* existing, bool faxLibrary);
    std::int64_t m_surveyAtMillis = 0;
    std::int64_t m_surveyWaitMillis = 0;
    std::int64_t m_surveyAskedAtMillis = 0;
    bool m_surveyRunning = false;
    bool m_surveySilent = false;
    EventLoop::Poster m_post;
    bool m_loading = false;
    std::vector<std::function<void()>> m_whenLoaded;
    std::thread m_survey;
    std::atomic<bool> m_stopSurvey{false};
    // Tells a posted end of the load whether the manager is still there.
    LifeToken m_life;

    PrinterManagerContext m_context;
};

// Orders documents by "pnx" ascending (as signed 16-bit values); for List::sort.
int compareDocumentsByPnx(QueueDocument* a, QueueDocument* b, void* context);

} // namespace pelrano
