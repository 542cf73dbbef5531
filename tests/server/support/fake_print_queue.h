#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/requests/print_queue_access.h"
#include "server/wire/frame_format.h"
#include "server/wire/print_request.h"

namespace pelrano::testing {

// A print queue for the request handling's tests: printers by name, documents kept as real
// files in a folder (the body in "<n>.body", reread by loadDocumentData), invitations in
// memory. A completed batch "prints" its queued documents at once: each is recorded (and
// reported through onPrinted) and leaves the queue.
class FakePrintQueue : public PrintQueueAccess {
public:
    struct Document {
        std::unique_ptr<PrintRequest> request;
        std::int32_t batch = 0;
        QueueStatus state{};
        std::string file;
        // What it added to filesBytes.
        std::int64_t counted = 0;
    };
    struct Printed {
        std::string printer;
        std::string filename;
        std::string userName;
        std::string body;
        std::int32_t batch = 0;
    };

    FakePrintQueue(std::string folder, TempFileOpener openTempFile);

    std::vector<UString> printerNames() override;
    bool findPrinter(const UString& printerName) override;
    bool canPrintDocument(const UString& printerName, const PrintRequest& request) override;
    void queuePrintRequest(const UString& printerName, PrintRequest& request, std::int32_t batch,
                           bool authorised, const UString& userName) override;
    void addCompletedBatch(std::int32_t batch) override;
    std::vector<PrintRequest*> getBatchDocuments(std::int32_t batch) override;
    void removeBatchDocuments(std::int32_t batch) override;
    QueueStatus documentState(PrintRequest& document) override;
    void setDocumentState(PrintRequest& document, QueueStatus state) override;
    void loadDocumentData(PrintRequest& document) override;
    void saveDocFile(PrintRequest& document) override;
    // With syncsLater set, the released document waits for the sync too, and a failed one puts
    // it back to awaiting authorisation, as the program's queue does.
    void saveReleasedDocFile(PrintRequest& document) override;
    void createPrintInvite(DataSource& head, CreatePrintInviteRequest& request, std::int32_t dataLength,
                           const std::string& peerGroup, bool authenticated) override;
    std::unique_ptr<PrintRequest> redeemPrintInvite(InviteRequest& request) override;
    // With syncsLater set, a queued document waits for a sync as the program's queue does when
    // its folder is synced once for many: whenQueueDurable keeps its callers until
    // finishSync answers them all.
    bool queueWritesPending() override { return m_unsynced; }
    void whenQueueDurable(std::function<void(bool durable)> then) override;
    // Answers every waiting caller; a failed sync takes the documents queued since the last one
    // out of the queue first.
    void finishSync(bool durable);
    // While `loading` is set the printer list is not there: requests wait until finishLoading,
    // which clears it and answers the waiting callers in order.
    bool printersReady() override { return !loading; }
    void whenPrintersReady(std::function<void()> then) override;
    void finishLoading();

    std::vector<std::string> printers;
    // The times printerNames was asked: one for each printer list answered.
    std::int64_t printerLists = 0;
    // Formats canPrintDocument takes.
    std::set<std::string> formats{"JPEG", "PDF", "DOC", "TEXT"};
    std::vector<Document> documents;
    std::vector<Printed> printed;
    std::vector<std::int32_t> completedBatches;
    std::function<void(const Printed&)> onPrinted;
    // Answers openPrintBody when set (false when not).
    std::function<bool(DataFileSource& body, std::int64_t bodyLength)> openBody;
    bool openPrintBody(DataFileSource& body, std::int64_t bodyLength) override
    {
        return openBody && openBody(body, bodyLength);
    }
    // The bytes the queue's files take, as queuedBytes answers them.
    std::int64_t filesBytes = 0;
    // With boundBytes set, queued documents add their bodies to filesBytes (printed and removed
    // ones take them back) and one that would pass the bound is refused as the program's queue
    // refuses it, "The print queue is full".
    std::int64_t boundBytes = 0;
    std::int64_t queuedBytes() override { return filesBytes; }
    // Runs first in queuePrintRequest: a test makes queueing fail by raising here.
    std::function<void()> beforeQueueing;
    bool syncsLater = false;
    bool loading = false;
    std::size_t syncWaiters() const { return m_syncWaiters.size(); }
    std::size_t inviteCount() const { return m_invites.size(); }
    // The peer group the last invitation was asked for under.
    std::string lastInviteGroup;
    // The calls of useInvite, in order: the id and whether its use starts.
    std::vector<std::pair<std::string, bool>> inviteUses;
    void useInvite(const UString& inviteId, bool inUse) override
    {
        inviteUses.emplace_back(inviteId.toMultiByte(65001), inUse);
    }
    bool lastInviteAuthenticated = false;

private:
    Document& documentOf(PrintRequest& document);
    void printCompleted();

    struct Invite {
        UString id;
        std::unique_ptr<PrintRequest> request;
    };
    std::string m_folder;
    TempFileOpener m_openTempFile;
    std::int32_t m_fileCounter = 0;
    std::vector<Invite> m_invites;
    bool m_unsynced = false;
    std::vector<std::string> m_unsyncedFiles;
    std::vector<std::string> m_unsyncedReleases;
    std::vector<std::function<void(bool)>> m_syncWaiters;
    std::vector<std::function<void()>> m_loadWaiters;
};

} // namespace pelrano::testing
