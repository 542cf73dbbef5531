#include "printing/print_queue_adapter.h"

#include "core/bytes/data_collection.h"
#include "core/errors/c_exception.h"
#include "core/errors/contract.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/loop/owner_lock.h"
#include "printing/conditional_logger.h"
#include "printing/printer_manager.h"
#include "server/wire/frame_format.h"
#include "server/wire/invitation.h"

namespace pelrano {

PrintQueueAdapter::PrintQueueAdapter(PrinterManager& manager, EventLoop::Poster post)
    : m_manager(manager), m_post(std::move(post))
{
}

PrintQueueAdapter::~PrintQueueAdapter()
{
    m_life.end();
    // A group sync this adapter started is ended with it, so that the queue files take the next.
    if (m_syncStarted)
        static_cast<void>(m_manager.files().endGroupSync());
}

bool PrintQueueAdapter::printersReady()
{
    PELRANO_ASSERT(m_thread.isCurrent());
    return !m_manager.printerList().printersLoading();
}

void PrintQueueAdapter::whenPrintersReady(std::function<void()> then)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    m_manager.printerList().whenPrintersLoaded(std::move(then));
}

std::vector<UString> PrintQueueAdapter::printerNames()
{
    PELRANO_ASSERT(m_thread.isCurrent());
    std::vector<UString> names;
    List<Printer>& printers = m_manager.printerList().getPrinters();
    for (std::int32_t i = 0; i < printers.count(); ++i)
        names.push_back(printers.get(i)->name);
    return names;
}

bool PrintQueueAdapter::findPrinter(const UString& printerName)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    const Printer* printer = m_manager.printerList().findPrinter(printerName);
    // A printer the list lacks, or knows only from a queue file, may have come to the printing
    // system since the list was made: the list is asked for again.
    if (printer == nullptr || !printer->testFlag(PrinterFlag::installed))
        m_manager.printerList().surveyAgainSoon();
    return printer != nullptr;
}

bool PrintQueueAdapter::canPrintDocument(const UString&, const PrintRequest& request)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    return m_manager.step().canPrintDocument(request);
}

void PrintQueueAdapter::queuePrintRequest(const UString& printerName, PrintRequest& request,
                                          std::int32_t batch, bool authorised, const UString& userName)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    Printer* printer = m_manager.printerList().findPrinter(printerName);
    if (printer == nullptr)
        throwAppException(AppException(kErrPrinterByName, AppLanguage::lookup("ERR_NO_PRINTER")));
    request.setPrinterName(printerName);
    bool written = false;
    if (!m_manager.files().queueFolderUnsynced())
        m_unsynced.clear();
    QueueDocument* document = m_manager.files().queuePrintRequest(*printer, request, batch, authorised,
                                                                  userName, &written, folderSync());
    if (written) {
        if (m_manager.files().queueFolderUnsynced())
            m_unsynced.push_back(document);
        return;
    }
    // The app hears of the failure and may send again: the copy in memory must not print too.
    m_manager.step().deleteDocument(document);
    throwAppException(AppException(kErrFileSave, AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC")));
}

void PrintQueueAdapter::addCompletedBatch(std::int32_t batch)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    m_manager.printerList().addCompletedBatch(batch);
    if (!m_post || m_stepPosted)
        return;
    // The queue's idle step waits for a loop with nothing to do, which a stream of requests never
    // leaves: the documents of a completed request start from the loop's next pass instead, so
    // they go to the printing system while further requests arrive.
    m_stepPosted = true;
    m_post([this, life = m_life.watch()] {
        if (life.ended())
            return;
        m_stepPosted = false;
        // As the idle step does: a failure of the pass is logged, and the loop goes on.
        try {
            m_manager.step().processQueue();
        } catch (const CException& e) {
            UString line("Error processing queue:");
            line += AppException(e).codeText;
            if (ConditionalLogger* logger = m_manager.logger())
                logger->log(line);
        }
    });
}

std::vector<PrintRequest*> PrintQueueAdapter::getBatchDocuments(std::int32_t batch)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    List<QueueDocument> list(false, 10);
    m_manager.printerList().getBatchDocuments(list, batch);
    std::vector<PrintRequest*> documents;
    for (std::int32_t i = 0; i < list.count(); ++i)
        documents.push_back(list.get(i));
    return documents;
}

void PrintQueueAdapter::removeBatchDocuments(std::int32_t batch)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    List<QueueDocument> list(false, 10);
    m_manager.printerList().getBatchDocuments(list, batch);
    for (std::int32_t i = 0; i < list.count(); ++i)
        m_manager.step().deleteDocument(list.get(i));
}

QueueDocument& PrintQueueAdapter::queued(PrintRequest& document)
{
    auto* queuedDocument = dynamic_cast<QueueDocument*>(&document);
    if (queuedDocument == nullptr)
        throwAppException(AppException(kErrFileRead, "Not a queued document"));
    return *queuedDocument;
}

QueueStatus PrintQueueAdapter::documentState(PrintRequest& document)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    return queued(document).printStatus();
}

void PrintQueueAdapter::setDocumentState(PrintRequest& document, QueueStatus state)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    m_manager.printerList().setDocumentState(queued(document), state);
}

void PrintQueueAdapter::loadDocumentData(PrintRequest& document)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    m_manager.files().loadDocumentData(&queued(document));
}

void PrintQueueAdapter::saveDocFile(PrintRequest& document)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    if (!m_manager.files().saveDocFile(&queued(document), folderSync()))
        throwAppException(AppException(kErrFileSave, AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC")));
}

void PrintQueueAdapter::saveReleasedDocFile(PrintRequest& document)
{
    if (!m_manager.files().queueFolderUnsynced())
        m_unsyncedReleases.clear();
    saveDocFile(document);
    if (m_manager.files().queueFolderUnsynced())
        m_unsyncedReleases.push_back(&queued(document));
}

void PrintQueueAdapter::unrelease(const std::vector<QueueDocument*>& documents)
{
    for (QueueDocument* document : documents) {
        if (!m_manager.printerList().holdsDocument(document) ||
            document->printStatus() != QueueStatus::queued)
            continue;
        m_manager.printerList().setDocumentState(*document, QueueStatus::authorising);
        m_manager.files().saveDocStatus(document);
    }
}

bool PrintQueueAdapter::openPrintBody(DataFileSource& body, std::int64_t bodyLength)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    return bodyLength < kMaxShortFrame && m_manager.files().openQueueBody(body);
}

std::int64_t PrintQueueAdapter::queuedBytes()
{
    PELRANO_ASSERT(m_thread.isCurrent());
    return m_manager.files().queuedBytes();
}

bool PrintQueueAdapter::queueWritesPending()
{
    PELRANO_ASSERT(m_thread.isCurrent());
    return m_manager.files().queueFolderUnsynced();
}

void PrintQueueAdapter::whenQueueDurable(std::function<void(bool durable)> then)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    if (!m_post) {
        then(syncQueue());
        return;
    }
    m_waiting.push_back(std::move(then));
    postGroupSync();
}

void PrintQueueAdapter::postGroupSync()
{
    // One sync at a time: the end of the one under way posts the next for the replies that
    // came meanwhile.
    if (m_syncPosted || m_manager.files().groupSyncStarted())
        return;
    m_syncPosted = true;
    // Runs once the loop has handled what came with this request: requests queued meanwhile
    // share the sync.
    m_post([this, life = m_life.watch()] {
        if (life.ended())
            return;
        m_syncPosted = false;
        startGroupSync();
    });
}

void PrintQueueAdapter::startGroupSync()
{
    if (m_waiting.empty() || m_manager.files().groupSyncStarted())
        return;
    m_syncing.swap(m_waiting);
    m_syncingDocuments.swap(m_unsynced);
    m_syncingReleases.swap(m_unsyncedReleases);
    m_syncStarted = true;
    // The disk's work goes on beside the loop; its end comes back as a task of the loop.
    static_cast<void>(m_manager.files().startGroupSync([post = m_post, life = m_life.watch(), this] {
        post([this, life] {
            if (!life.ended())
                endGroupSync();
        });
    }));
}

void PrintQueueAdapter::endGroupSync()
{
    if (!m_syncStarted)
        return;
    m_syncStarted = false;
    const bool durable = m_manager.files().endGroupSync();
    std::vector<QueueDocument*> documents;
    documents.swap(m_syncingDocuments);
    std::vector<QueueDocument*> releases;
    releases.swap(m_syncingReleases);
    std::vector<std::function<void(bool)>> waiting;
    waiting.swap(m_syncing);
    if (!durable) {
        dropUnsynced(documents);
        unrelease(releases);
    }
    for (auto& answer : waiting)
        answer(durable);
    if (!m_waiting.empty())
        postGroupSync();
}

void PrintQueueAdapter::dropUnsynced(const std::vector<QueueDocument*>& documents)
{
    // Their senders hear of the failure: none of them may print later.
    for (QueueDocument* document : documents) {
        if (m_manager.printerList().holdsDocument(document))
            m_manager.step().deleteDocument(document);
    }
}

bool PrintQueueAdapter::syncQueue()
{
    PELRANO_ASSERT(m_thread.isCurrent());
    // A failure is logged with its error by the sync.
    const bool durable = m_manager.files().syncQueueFolder();
    std::vector<QueueDocument*> unsynced;
    unsynced.swap(m_unsynced);
    std::vector<QueueDocument*> releases;
    releases.swap(m_unsyncedReleases);
    if (!durable) {
        dropUnsynced(unsynced);
        unrelease(releases);
    }
    return durable;
}

void PrintQueueAdapter::createPrintInvite(DataSource& head, CreatePrintInviteRequest& request,
                                          std::int32_t dataLength, const std::string& peerGroup,
                                          bool authenticated)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    DataCollection frameHead;
    m_manager.printerList().createPrintInvite(frameHead, request, dataLength, peerGroup, authenticated);
    head.appendSource(frameHead);
}

std::unique_ptr<PrintRequest> PrintQueueAdapter::redeemPrintInvite(InviteRequest& request)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    return m_manager.printerList().redeemPrintInvite(request);
}

void PrintQueueAdapter::useInvite(const UString& inviteId, bool inUse)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    m_manager.printerList().useInvite(inviteId, inUse);
}

} // namespace pelrano
