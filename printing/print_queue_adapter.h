#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/threads/life_token.h"
#include "core/threads/owning_thread.h"
#include "platform/event_loop.h"
#include "printing/printer.h"
#include "printing/queue_files.h"
#include "server/requests/print_queue_access.h"
#include "server/wire/frame_format.h"

namespace pelrano {

class PrinterManager;
class QueueDocument;

// The request handling's view of the print queue (PrintQueueAccess) over the program's
// printer manager, joining its parts: the printer list, the queue files and the queue step.
// Documents handed out are the printers' QueueDocuments; a PrintRequest given
// back must be one of them (anything else raises kErrFileRead).
//
// A print request is answered as queued only once its queue file is on disk: when the write
// fails the document leaves the queue again and kErrFileSave ("ERR_CANT_SAVE_TO_DISC") is raised,
// so nothing the app was told failed is printed later.
//
// Given a way to post tasks to the loop, the queue files' folder is synced once for all the
// requests of a moment (group commit): files are written with FolderSync::later, and the first
// whenQueueDurable posts the one sync that answers every waiting reply. The sync runs beside the
// loop (QueueFiles::startGroupSync), one at a time: the replies that come while it runs wait for
// the next, which starts as it ends. Without it each write syncs the folder at once. With it, a completed
// batch also posts one step of the queue (QueueStep::processQueue), so its documents print while the loop
// stays busy with other requests.
//
// Borrows the manager (it must outlive the adapter). The loop thread only (the thread that makes it):
// each call checks it, and a call from another thread stops the program.
class PrintQueueAdapter : public PrintQueueAccess {
public:
    explicit PrintQueueAdapter(PrinterManager& manager, EventLoop::Poster post = {});
    PrintQueueAdapter(const PrintQueueAdapter&) = delete;
    PrintQueueAdapter& operator=(const PrintQueueAdapter&) = delete;
    ~PrintQueueAdapter() override;

    // While the manager loads its printers (PrinterManager::startLoadingPrintersAndQueue).
    bool printersReady() override;
    void whenPrintersReady(std::function<void()> then) override;
    std::vector<UString> printerNames() override;
    bool findPrinter(const UString& printerName) override;
    // The dispatcher decides (QueueStep::canPrintDocument); in service mode it raises
    // kErrServiceMode for documents only another application prints.
    bool canPrintDocument(const UString& printerName, const PrintRequest& request) override;
    // Raises kErrPrinterByName ("ERR_NO_PRINTER") for a printer not in the list.
    void queuePrintRequest(const UString& printerName, PrintRequest& request, std::int32_t batch,
                           bool authorised, const UString& userName) override;
    void addCompletedBatch(std::int32_t batch) override;
    std::vector<PrintRequest*> getBatchDocuments(std::int32_t batch) override;
    void removeBatchDocuments(std::int32_t batch) override;
    QueueStatus documentState(PrintRequest& document) override;
    // Under the queue lock; the queue file keeps the old state until saveDocFile.
    void setDocumentState(PrintRequest& document, QueueStatus state) override;
    void loadDocumentData(PrintRequest& document) override;
    void saveDocFile(PrintRequest& document) override;
    // Listed for the next sync as a queued document is; a failed sync puts it back to awaiting
    // authorisation, its file rewritten so where the disk takes it.
    void saveReleasedDocFile(PrintRequest& document) override;
    // QueueFiles::openQueueBody, for a body the short frame form holds.
    [[nodiscard]] bool openPrintBody(DataFileSource& body, std::int64_t bodyLength) override;
    bool queueWritesPending() override;
    // QueueFiles::queuedBytes.
    std::int64_t queuedBytes() override;
    void whenQueueDurable(std::function<void(bool durable)> then) override;
    // When the sync fails, the documents queued since the last one are deleted with their files.
    [[nodiscard]] bool syncQueue() override;
    void createPrintInvite(DataSource& head, CreatePrintInviteRequest& request, std::int32_t dataLength,
                           const std::string& peerGroup, bool authenticated) override;
    std::unique_ptr<PrintRequest> redeemPrintInvite(InviteRequest& request) override;
    void useInvite(const UString& inviteId, bool inUse) override;

private:
    QueueDocument& queued(PrintRequest& document);
    // Posts the start of a group sync for the waiting replies, unless one is posted or under way.
    void postGroupSync();
    // Starts the group sync of the waiting replies and the documents queued since the last one.
    void startGroupSync();
    // The group sync's end (a loop task its thread posts): its replies hear it, and the next
    // is posted for the replies that came meanwhile.
    void endGroupSync();
    // Deletes the documents, where the queue still holds them, whose sync failed.
    void dropUnsynced(const std::vector<QueueDocument*>& documents);
    // Puts the released documents, where the queue still holds them, back to awaiting
    // authorisation: their sync failed.
    void unrelease(const std::vector<QueueDocument*>& documents);
    FolderSync folderSync() const { return m_post ? FolderSync::later : FolderSync::now; }

    PrinterManager& m_manager;
    EventLoop::Poster m_post;
    // The documents queued since the folder's last sync: they go again when it fails.
    std::vector<QueueDocument*> m_unsynced;
    // The documents released from the authorisation wait since the folder's last sync, and those
    // of the group sync under way.
    std::vector<QueueDocument*> m_unsyncedReleases;
    std::vector<QueueDocument*> m_syncingReleases;
    std::vector<std::function<void(bool)>> m_waiting;
    // The replies and documents of the group sync under way.
    std::vector<std::function<void(bool)>> m_syncing;
    std::vector<QueueDocument*> m_syncingDocuments;
    bool m_syncPosted = false;
    // This adapter started the queue files' group sync and has not ended it.
    bool m_syncStarted = false;
    // A queue step is posted for the batches completed since the last one ran.
    bool m_stepPosted = false;
    // Tells a posted sync whether the adapter is still there.
    LifeToken m_life;
    OwningThread m_thread;
};

} // namespace pelrano
