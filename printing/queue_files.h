#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/bytes/data_file_io.h"
#include "core/bytes/unique_fd.h"
#include "core/errors/system_result.h"
#include "core/text/ustring.h"
#include "printing/printer.h"
#include "printing/printer_manager_context.h"
#include "printing/queue_document.h"
#include "server/wire/peer_flags.h"

namespace pelrano {

class DataCollection;
class DataFileSource;
class PrinterList;
class PrintRequest;

// How a queue file's new content and name are made safe from a crash (QueueFiles::saveDocFile):
// its data synced, renamed and the queue folder synced at once, or later by
// QueueFiles::syncQueueFolder, which syncs the data of every file written before it together,
// names them and syncs the folder once for all.
enum class FolderSync { now, later };

// A queue file's place: its folder's path, its bare name, and the open queue folder's descriptor
// when the file lies in that folder (-1 otherwise; the descriptor stays the queue files').
struct QueueFileEntry {
    std::string folder;
    std::string name;
    int folderFd = -1;
};

// A name for the documents one print of a queue file sends (QueueDocument::handOverName): unique,
// also against the jobs the printing system remembers from earlier runs.
UString newHandOverName();

// The queue's disk form: one file per queued document in the queue folder, the document's print
// request envelope in the frame the wire uses, with its print-start count and the id of the job
// its last start created behind it. The folder is the truth about the queue: a document is queued
// once its file is on disk, and start-up restores every file it finds into the printers' queues
// (readQueueFiles).
//
// It owns the open queue folder, the naming of new files, the bytes the files take, the
// arrival numbers of queued documents and the cipher's fallback (a cipher that fails switches
// enciphered files off for the run). The printer list it restores into must outlive it.
//
// Failures: a write, a sync or the making of the folder answers whether it succeeded and logs why
// (a document's own failed write also in its status message), so that a caller decides what its
// sender hears; reading a file back raises, with the reader's error for the sender to hear.
//
// Threads: the loop thread; removeQueuedDocument also under the printer list's queue lock.
class QueueFiles {
public:
    // Runs the cipher self-test (a failure clears encryptionAvailable). Reads nothing yet.
    QueueFiles(const PrinterManagerContext& context, PrinterList& printers);
    QueueFiles(const QueueFiles&) = delete;
    QueueFiles& operator=(const QueueFiles&) = delete;
    // Waits for a group sync under way.
    ~QueueFiles();

    // Queues a received request for `printer`: a new document (the printer's queue owns it)
    // copied from the request, of the given batch, with the next arrival number. Not
    // authorised: state 6, no credentials; authorised: state 1 and the user name (never a
    // password). Its queue file is written and synced (saveDocFile) before it joins the queue;
    // a failed write is recorded in its status message and it is queued all the same. `written`
    // (when given) tells whether the file reached the disk: only then (and, with
    // FolderSync::later, once the folder is synced) may the sender be told the job is safe.
    // A queue folder that cannot be made is such a failed write. Errors of the copy or the envelope
    // writer pass on; nothing is queued then. A request that
    // would take the queue files past the settings' serverLimits.queueBytes is refused first
    // (AppException kErrFileSave saying the queue is full).
    QueueDocument* queuePrintRequest(Printer& printer, PrintRequest& request, std::int32_t batch,
                                     bool authorised, const UString& userName, bool* written = nullptr,
                                     FolderSync sync = FolderSync::now);

    // Writes the document's queue file: names it first when queueFilePath is empty
    // (nextQueueFilePath), then writes the envelope (enciphered while encryptionAvailable;
    // compressed as queueFileFlags allow) and the print-start count after it to a temporary
    // file in the queue folder (reached through one descriptor kept open), syncs its data,
    // renames it over the queue file and syncs the folder: at once, true only once the file is
    // on disk; or, with FolderSync::later, all three at the next syncQueueFolder (or the first
    // read of the file by its name), true once the content is written, the sync's failure
    // answered by syncQueueFolder. No queue file is named before its data are on disk. A password the
    // document still carries is cleared first, so no queue file ever holds one. A body received
    // into a file of openQueueBody becomes the queue file itself (saveAroundBody), written once;
    // any other body is copied into the new file. A disk failure (the queue folder that cannot be
    // made included) records error kErrFileSave ("ERR_CANT_SAVE_TO_DISC") in the document's status
    // message and answers false; an error of the envelope writer that persists after the
    // unenciphered retry passes on. A failed sync of the folder at once also fails the writes that
    // wait for the next syncQueueFolder: that sync was theirs too.
    [[nodiscard]] bool saveDocFile(QueueDocument* document, FolderSync sync = FolderSync::now);
    // Opens `body` on a new file of the queue folder, its start offset behind room for a queue
    // file's head, so that a print body received into it becomes its document's queue file
    // without a copy (saveDocFile). The file goes when its last holder does, unless it became a
    // queue file; a crash leaves a temporary name that the start removes. False, leaving
    // `body` alone, when the folder cannot take it, and while the printers and the queue are
    // still loading (PrinterList::printersLoading).
    [[nodiscard]] bool openQueueBody(DataFileSource& body);
    // Syncs the queue folder when files were written into it with FolderSync::later since its
    // last sync, so that their names survive a crash: true when none waited or the sync
    // succeeded, else false with the sync's error logged ("Error syncing the queue folder <path>:
    // <error>"; EBADF when the folder is not open, ENOENT when the open folder is no longer at its
    // path, its files gone with it). Either way they no longer wait. Writes that waited when the
    // queue moved to another folder, when the folder was removed (their files with it), or when a
    // sync at once failed (saveDocFile) hear false here.
    [[nodiscard]] bool syncQueueFolder();
    // The same sync on a thread of its own, so that the loop goes on while the disk works: the
    // files written with FolderSync::later so far are synced and named there and the folder is
    // synced, and `finished` is called on that thread once it is done (endGroupSync then
    // answers for them at once). Writes made from now on wait for the next sync. False, calling
    // nothing, while an earlier one has not been ended. A read, rewrite or removal of a file it
    // names waits for it first, so no name is seen before its content is on disk.
    bool startGroupSync(std::function<void()> finished);
    // Whether a group sync was started and not yet ended.
    bool groupSyncStarted() const { return m_groupSync != nullptr; }
    // Waits for the group sync started last and answers for the writes it took as
    // syncQueueFolder does (its failures logged the same way); true when none was started.
    [[nodiscard]] bool endGroupSync();
    // Whether writes made with FolderSync::later wait for the answer of a sync.
    bool queueFolderUnsynced() const
    {
        return m_queueFolderUnsynced || m_waitingSyncFailed || m_groupSync != nullptr;
    }
    // Reads a queue file into a new document (the caller owns it) with its data, queueFilePath
    // set and queuedTime now. Raises: kErrRange for a missing, unreadable or short file (and an
    // XML length beyond the content), kErrUnexpected for an XML length of 0 or less, the
    // inflater's and the cipher's errors, kErrUnknownHeaderTag for element text before "type",
    // kErrInvalidRequestType for a type other than "print", kErrInvalidHeader for no document or
    // an invalid one, kErrInvalidVersion for a version outside 1 to 2.
    // A start record behind the frame that does not read (queue_file_trailer.h: another mark or
    // length, an id or count no start writes) leaves the body as the frame says and counts the
    // document as started with no job id recorded.
    std::unique_ptr<QueueDocument> loadQueueFile(const UString& path);
    // Writes the document's printStarts into its queue file in place: the few bytes of the
    // count at the file's end, then fdatasync, the document's body untouched. False when the
    // file keeps no count there (written by an older program) or the write or sync fails; the
    // caller then rewrites the whole file (saveDocFile). With it, each document of `ahead` gets
    // its next start written (its printStarts plus one) and is marked startRecorded where that
    // reached the disk: the files are synced together, so documents started one after another
    // share the wait for the disk. A document left unmarked records its start itself.
    bool recordPrintStarts(QueueDocument* document, const std::vector<QueueDocument*>& ahead = {});
    // recordPrintStarts in two steps, so that the caller goes on while the disk syncs: the counts
    // are written now and synced on a thread of its own; settlePrintStarts then waits for that
    // sync and answers whether the document's start reached the disk. False, starting nothing,
    // when the document's count cannot be written in place (the caller then rewrites the whole
    // file). One record at a time: beginning one settles the one before.
    bool beginPrintStarts(QueueDocument* document, const std::vector<QueueDocument*>& ahead = {});
    // Records the id of the job the document's current start created (the printing system's), in
    // memory and in its queue file in place, not synced (the loop waits for no disk here; a power
    // loss before the disk took it leaves no id): after a restart a job counts as the start's only
    // by that id (QueueStep). False when the file keeps no id (an older program's, which is not
    // grown for it: its start is asked for by the job's mark) or the write fails; the id stays in
    // memory for the next rewrite of the file.
    bool recordPrintJob(QueueDocument* document, std::int32_t jobId);
    // Waits for the sync of the last record begun, if it is still under way, and takes its
    // outcome in once: the documents ahead (those still queued) whose starts reached the disk are
    // marked startRecorded, and the files it synced are closed (deleteQueueFile settles first, so
    // no deleted file stays open after its document is done). Whether the start of the document that began it
    // reached the disk; true when no record was begun. Every rewrite of a queue file settles first, so no
    // mark is set after a later write of the count.
    bool settlePrintStarts();
    // Whether the document's own print start is on disk: settles the record under way, and
    // answers false when the last record begun was that document's and its sync failed, or was
    // another document's (its outcome is not known any more: the caller rewrites the file).
    bool printStartOnDisk(const QueueDocument& document);
    // Replaces the document's body data by the data stored in its queue file; nothing else of
    // the document changes. The reader's errors pass on and leave the document unchanged.
    void loadDocumentData(QueueDocument* document);
    // Rewrites the document's queue file with its current state, so that held (2), manual (5)
    // and awaiting-authorisation (6) documents come back so after a restart. The data are
    // reloaded from the file for the rewrite and emptied again. Failures are logged, never
    // raised: the document stays as it is in memory. Callers that change printStatus (the
    // queue table's hold and release) call it afterwards.
    void saveDocStatus(QueueDocument* document);
    // Takes the document at `index` of the printer's queue out for good: its batch leaves the
    // completed batches when no other queued document holds it (PrinterList::dropCompletedBatch
    // counts it while it is still queued), its queue file is deleted with its bytes (failure: a
    // log line) and the document is deleted. The queue's one removal step: the caller must hold
    // the printer list's queue lock (PrinterList::queueLock), `printer` must be one of the list's
    // and `index` within its queue; a broken contract stops the program (PELRANO_ASSERT).
    void removeQueuedDocument(Printer& printer, std::int32_t index);
    // The same after logging why (`line`, which ends with ", ") with the document's batch, file
    // name and printer.
    void removeWithLogLine(Printer& printer, std::int32_t index, UString line);
    // Keeps the documents in the error state within the settings' share of the queue
    // (ServerLimits::errorDocumentTotal for all of them, errorDocumentPerPeer for those of one
    // sender's address, senderGroup; a document without one counts only in the whole): past
    // either, the ones that failed first leave the queue with their files, each logged with its
    // name, so the latest failures stay. A failed head of a multi-part document (pnx 0) counts
    // and leaves whole: the further parts of its group (same batch and "did", pnx above 0) with
    // it. `current` (the document printing) is never removed. Must be called under the queue
    // lock (checked), never while a walk over the queues goes on.
    void trimFailedDocuments(const QueueDocument* current);
    // Takes the documents in the error state that failed more than `seconds` before `now`
    // (absolute times; one without a failure time stays) out of the queue, whole as
    // trimFailedDocuments takes them, each logged with `line` (which ends with ", "). `current`
    // is never removed. Must be called under the queue lock (checked), never while a walk over
    // the queues goes on.
    void removeFailedOlderThan(double now, double seconds, const QueueDocument* current, const UString& line);
    // The bytes the queue files of documents in the error state take together, with the further
    // parts of the multi-part ones.
    std::int64_t failedBytes();

    // Start-up: restores every readable ".q" file of the queue folder into its printer's queue
    // (a placeholder printer without `installed` for a printer that is gone), in arrival order,
    // with the state it was saved in (held, manual and awaiting authorisation kept; any other
    // state comes back queued); its batch counts as complete. A file that cannot be read is
    // logged once ("Error reading queue document") and renamed to "<name>.bad"; temporary files
    // left by an interrupted write are deleted. Then removeOrphanParts and the purge of unused
    // printer settings. Errors of single files never leave it; a folder that cannot be made
    // (logged) restores nothing.
    void readQueueFiles();

    // The bytes the queue files take together (kept as files are written and deleted).
    std::int64_t queuedBytes() const { return m_queuedBytes; }

    // How queue files are written: texts in UTF-8, compressed while peerAcceptsCompressed is set
    // (off when the program starts).
    PeerFlags queueFileFlags;
    // The queue folder into `folder` (made, mode 0700); false, logged ("Error making the queue
    // folder"), when no folder can be named (no settings, or the documents folder cannot be made).
    [[nodiscard]] bool getQueueFolder(UString& folder);

private:
    // Removes (with their queue files) the further parts (pnx above 0) whose printer's queue
    // holds no head (pnx 0) of the same group: such a part can never print.
    void removeOrphanParts();
    // loadQueueFile, saying in `trailerDamage` why the start record behind the frame does not
    // read (empty when it does, or when the file has none).
    std::unique_ptr<QueueDocument> readQueueFile(const UString& path, UString& trailerDamage);
    // Logs, with the file's name, why its start record does not read.
    void logDamagedStartRecord(const std::string& name, const UString& damage);
    // Raises AppException kErrFileSave with a text that says so when `adding` more bytes would
    // take the queue past the settings' serverLimits.queueBytes.
    void checkQueueRoom(std::int64_t adding);
    void runCipherSelfTest();
    const QueueClock& clock() const { return queueClockOf(m_context); }
    // A queue file path no file takes yet: "print.q", then "print-<n>.q" with n counting on from
    // the highest number the folder held at start (readQueueFiles), so a name is found with one
    // look at the folder however long the queue is.
    UString nextQueueFilePath(const UString& folder);
    QueueFileEntry queueFileEntry(const UString& path);
    // Where a queue file's trailer keeps the job's id (-1: it keeps none) and the start count.
    struct StartsPlace {
        std::int64_t idAt = -1;
        std::int64_t countAt = -1;
    };
    // Opens the document's queue file for a write in its trailer, and says where it lies; an
    // invalid descriptor when the file keeps no count.
    UniqueFd openStartsTrailer(const QueueDocument& document, StartsPlace& place);
    // Opens the document's queue file and writes `starts` over its print-start count, unsynced,
    // with the recorded job's id cleared where the file keeps one (a new start has made no job
    // yet); an invalid descriptor when the file keeps no count or the write fails.
    UniqueFd writePrintStarts(const QueueDocument& document, std::int32_t starts);
    // Deletes the queue file of a document still in its queue, with its bytes, and its batch
    // from the completed batches unless another queued document holds it (removeQueuedDocument).
    void deleteQueueFile(QueueDocument* document);
    // Deletes the queue file, through the open queue folder when it lies there.
    SystemResult removeQueueFile(const UString& path);
    // The open queue folder that queue files are written in (`folder`: its path), opened when the
    // queue is read at start or at the first write; a write into another folder syncs and
    // replaces it. -1 when it cannot be opened.
    int queueFolderFd(const std::string& folder);
    // replaceFileInFolder of the queue file `name` of `folder` (with FolderSync::later,
    // writeUnnamed); once more, the folder made again, when the folder is gone.
    SystemResult writeInQueueFolder(const std::string& folder, const std::string& name,
                                    const fileio::FileFill& fill, FolderSync sync);
    // Deciphers a queue file's XML part in place; a failure raises, and the first one while
    // encryptionAvailable is logged and clears the flag.
    void decipherQueuedXml(DataBuffer& xml, const UString& key);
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
    [[nodiscard]] bool saveAroundBody(QueueDocument& document, FolderSync sync);
    // The file's new content written under a temporary name in the open folder, left for
    // nameSyncedFiles to sync and name (FolderSync::later); the failure of the write.
    SystemResult writeUnnamed(int folderFd, const std::string& folder, const std::string& name,
                              const fileio::FileFill& fill);
    // Whether the queue file's new content still waits for its name (also in a group sync that
    // has not been settled).
    bool isUnnamed(const UString& path) const;
    // Syncs the data of every file waiting for its name, all at once, and renames each one whose
    // sync succeeded over its queue file; one that failed is removed (a received body stays its
    // document's, unnamed), logged ("Error syncing the queue file <path>"), and fails the writes
    // that wait for the next syncQueueFolder. Every reader of a queue file by its name calls it
    // first, so no name is seen before its content is on disk.
    void nameSyncedFiles();
    // Waits for the group sync under way and takes in its outcome (the failures logged), kept for
    // endGroupSync; nothing when there is none or it was settled.
    void settleGroupSync();
    // Whether the file `path` (a full path) is one the group sync under way names.
    bool inGroupSync(const std::string& path) const;
    // Syncs the open queue folder and logs a failure: what every write waiting for it needs. A
    // folder no longer at its path (removed, or moved away) fails with ENOENT.
    SystemResult syncOpenFolder();
    // Whether the open queue folder is still the one its path names.
    bool openFolderAtItsPath() const;
    // Logs "Error syncing the queue folder <path>: <error>".
    void logSyncError(int error) const;
    // Records kErrFileSave in the document's status message; false.
    bool failSave(QueueDocument& document);
    // Renames an unreadable queue file to "<name>.bad" (a free variant of it).
    void setAsideQueueFile(const UString& path);

    PrinterManagerContext m_context;
    PrinterList& m_printers;
    // The number the next queue file name tries.
    std::int64_t m_nextQueueNumber = 0;
    UniqueFd m_queueFolderFd;
    std::string m_queueFolderPath;
    bool m_queueFolderUnsynced = false;
    // New content of queue files written with FolderSync::later, waiting for its data sync and
    // its name (nameSyncedFiles): the queue file's path, a descriptor of the content, and its
    // temporary name (a received body's own, or one of its own) and its name in the open queue
    // folder.
    struct UnnamedFile {
        std::string path;
        UniqueFd data;
        std::string temp;
        std::string name;
    };
    std::vector<UnnamedFile> m_unnamed;
    // Logs each file that nameFiles could not name ("Error syncing the queue file <path>"):
    // false when there was one.
    bool logUnnamed(const std::vector<UnnamedFile>& files, const std::vector<char>& named) const;
    // A group sync (startGroupSync): what it took from the waiting writes, and what its thread
    // found. The thread touches only `files`, `named` and `folderSynced` until it ends.
    struct GroupSync {
        std::vector<UnnamedFile> files;
        std::vector<char> named;
        // Its own descriptor of the queue folder (-1 when it could not be opened): Linux reports
        // a failed write-back of a folder once to each open descriptor, so a sync at once on the
        // queue's descriptor meanwhile would take the report from this sync, or this one from it.
        UniqueFd folder;
        int folderFd = -1;
        bool syncFolder = false;
        // A failure the writes it took had been told of before it started.
        bool failedBefore = false;
        SystemResult folderSynced;
        std::thread thread;
        // Its outcome taken in on the loop (settleGroupSync), and the answer for its writes.
        bool settled = false;
        bool durable = true;
    };
    std::unique_ptr<GroupSync> m_groupSync;
    // The print starts of beginPrintStarts while their files sync: `files[0]` the document's,
    // the others those of `ahead`, in order. The thread touches only `synced` until it ends.
    struct StartsSync {
        const QueueDocument* document = nullptr;
        std::vector<UniqueFd> files;
        std::vector<bool> synced;
        std::vector<std::pair<QueueDocument*, LifeWatch>> ahead;
        std::thread thread;
        bool settled = false;
    };
    std::unique_ptr<StartsSync> m_startsSync;
    // A sync that writes waiting for the group sync counted on failed (a folder no longer used,
    // removed, or synced at once in vain): answered by the next syncQueueFolder.
    bool m_waitingSyncFailed = false;
    // The bytes the queued documents' files take (QueueDocument::queueFileBytes summed): counted
    // when a file is written or deleted and when the folder is read at start.
    std::int64_t m_queuedBytes = 0;
    // The highest arrival number given or read (queuePrintRequest counts on from it).
    std::int32_t m_lastArrival = 0;
};

} // namespace pelrano
