#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/text/ustring.h"
#include "server/requests/queue_status.h"

namespace pelrano {

class CreatePrintInviteRequest;
class DataFileSource;
class DataSource;
class InviteRequest;
class PrintRequest;

// What the request handling needs of the print queue and its printers. The server sits below
// the printing layer, so it names these operations here and the program's start-up hands it
// the printer manager's implementation; tests hand a fake.
//
// Queued documents are the print requests they arrived as (the queue's document derives from
// PrintRequest): a pointer handed out here stays valid on the loop thread until the next queue
// operation. Every operation runs on the loop thread; the implementation guards its own lists.
class PrintQueueAccess {
public:
    virtual ~PrintQueueAccess() = default;

    // Whether the printer list, and the queue read with it, is there. A service starts serving
    // while it still asks the printing system for its printers: until then the list is empty and
    // requests wait (whenPrintersReady) instead of being answered from it.
    virtual bool printersReady() { return true; }
    // Calls `then` from the loop once printersReady, the callers in the order they asked; at
    // once when it is already.
    virtual void whenPrintersReady(std::function<void()> then) { then(); }
    // The names of the printers of the printer list, in list order (the order in which the
    // system enumerated them).
    virtual std::vector<UString> printerNames() = 0;
    // Whether a printer of exactly that name is in the list.
    virtual bool findPrinter(const UString& printerName) = 0;
    // Whether a print controller takes the request's document format on that printer. In
    // service mode it may raise AppException kErrServiceMode instead.
    virtual bool canPrintDocument(const UString& printerName, const PrintRequest& request) = 0;
    // Writes the request's queue file and appends the document to the printer's queue, under
    // the batch: authorised, it keeps `userName` and loses the password; not authorised, it
    // waits in QueueStatus::authorising with user name and password cleared. Raises kErrFileSave
    // ("ERR_CANT_SAVE_TO_DISC") when the queue file cannot be written, and 125 with a text
    // saying so when the queue is full.
    virtual void queuePrintRequest(const UString& printerName, PrintRequest& request, std::int32_t batch,
                                   bool authorised, const UString& userName) = 0;
    // The batch may print: its documents are taken by the next queue step.
    virtual void addCompletedBatch(std::int32_t batch) = 0;
    // The documents of the batch on every printer, in queue order; not owned.
    virtual std::vector<PrintRequest*> getBatchDocuments(std::int32_t batch) = 0;
    // Takes every document of the batch out of the queue with its queue file (a batch that must
    // not print in part).
    virtual void removeBatchDocuments(std::int32_t batch) = 0;
    // A queued document's state.
    virtual QueueStatus documentState(PrintRequest& document) = 0;
    virtual void setDocumentState(PrintRequest& document, QueueStatus state) = 0;
    // Reads the document's bytes back from its queue file into its body (kErrFileRead when it
    // cannot).
    virtual void loadDocumentData(PrintRequest& document) = 0;
    // Rewrites the document's queue file from the document (kErrFileSave when it cannot).
    virtual void saveDocFile(PrintRequest& document) = 0;
    // The same for a document released from the authorisation wait (now queued): it waits for the
    // next sync like a newly queued one, and when that sync fails it goes back to awaiting
    // authorisation, so that it does not print after its sender heard the failure.
    virtual void saveReleasedDocFile(PrintRequest& document) { saveDocFile(document); }
    // Opens `body` on a file where a print request's body of `bodyLength` bytes can be received
    // so that the request's queue file is made around it, without copying it (room for the
    // file's head before the body's start offset); false, leaving `body` alone, when the queue
    // cannot take it so. The body is written as any received body; a request whose body came
    // otherwise is queued as before.
    [[nodiscard]] virtual bool openPrintBody(DataFileSource& /*body*/, std::int64_t /*bodyLength*/)
    {
        return false;
    }
    // Whether queue files were written (queuePrintRequest, saveDocFile) whose names a crash could
    // still lose, their folder not yet synced: a reply that tells of them waits for
    // whenQueueDurable or syncQueue.
    virtual bool queueWritesPending() { return false; }
    // The bytes the queue's files take now, which serverLimits.queueBytes bounds; the frames still
    // arriving are counted against the same bound.
    virtual std::int64_t queuedBytes() { return 0; }
    // Calls `then` from the loop once the queue files written so far survive a crash; one sync
    // serves every request queued before it runs. `then` hears false when that sync failed: the
    // documents queued since the last sync have then left the queue again.
    virtual void whenQueueDurable(std::function<void(bool durable)> then) { then(syncQueue()); }
    // The same at once: true when nothing waited or the sync succeeded.
    [[nodiscard]] virtual bool syncQueue() { return true; }
    // Stores a copy of the request under a new invitation id (writeInviteFrameHead makes the
    // id and the head) and writes into `head` the head of the "iai" frame for a document of
    // `dataLength` bytes (0..kMaxInviteDataLength, checked by the caller), for an app of the
    // peer address (peerAddressGroup), which holds a share of the invitations, and which proved
    // the server password or a user's credentials on its conversation (`authenticated`) or not.
    virtual void createPrintInvite(DataSource& head, CreatePrintInviteRequest& request,
                                   std::int32_t dataLength, const std::string& peerGroup,
                                   bool authenticated) = 0;
    // Marks the stored invitation of the id as in use by a conversation (its "iai" document is
    // arriving there: `inUse`) or no longer; uses by several conversations add up. One in use is
    // never displaced to make room for another. An id not stored changes nothing.
    virtual void useInvite(const UString& /*inviteId*/, bool /*inUse*/) {}
    // The stored invitation of the request's id, removed from the store and rebuilt as a print
    // request whose document is the "iai" body; null when the store holds no such id (never
    // issued, redeemed already, or dropped after 3600 s).
    virtual std::unique_ptr<PrintRequest> redeemPrintInvite(InviteRequest& request) = 0;
};

} // namespace pelrano
