#include "printing/print_queue_adapter.h"

#include "core/bytes/data_collection.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/loop/owner_lock.h"
#include "printing/printer_manager.h"
#include "server/frame_format.h"
#include "server/invitation.h"

namespace pelrano {

PrintQueueAdapter::PrintQueueAdapter(PrinterManager& manager, EventLoop::Poster post)
    : m_manager(manager), m_post(std::move(post))
{
}

bool PrintQueueAdapter::printersReady()
{
    return !m_manager.printersLoading();
}

void PrintQueueAdapter::whenPrintersReady(std::function<void()> then)
{
    m_manager.whenPrintersLoaded(std::move(then));
}

std::vector<UString> PrintQueueAdapter::printerNames()
{
    std::vector<UString> names;
    List<Printer>& printers = m_manager.getPrinters();
    for (std::int32_t i = 0; i < printers.count(); ++i)
        names.push_back(printers.get(i)->name);
    return names;
}

bool PrintQueueAdapter::findPrinter(const UString& printerName)
{
    const Printer* printer = m_manager.findPrinter(printerName);
    // A printer the list lacks, or knows only from a queue file, may have come to the printing
    // system since the list was made: the list is asked for again.
    if (printer == nullptr || !printer->testFlag(PrinterFlag::installed))
        m_manager.surveyAgainSoon();
    return printer != nullptr;
}

bool PrintQueueAdapter::canPrintDocument(const UString&, const PrintRequest& request)
{
    return m_manager.canPrintDocument(request);
}

void PrintQueueAdapter::queuePrintRequest(const UString& printerName, PrintRequest& request,
                                          std::int32_t batch, bool authorised, const UString& userName)
{
    Printer* printer = m_manager.findPrinter(printerName);
    if (printer == nullptr)
        throwAppException(AppException(kErrPrinterByName, AppLanguage::lookup("ERR_NO_PRINTER")));
    request.setPrinterName(printerName);
    bool written = false;
    if (!m_manager.queueFolderUnsynced())
        m_unsynced.clear();
    QueueDocument* document =
        printer->queuePrintRequest(request, batch, authorised, userName, &written, folderSync());
    if (written) {
        if (m_manager.queueFolderUnsynced())
            m_unsynced.push_back(document);
        return;
    }
    // The app hears of the failure and may send again: the copy in memory must not print too.
    m_manager.deleteDocument(document);
    throwAppException(AppException(kErrFileSave, AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC")));
}

void PrintQueueAdapter::addCompletedBatch(std::int32_t batch)
{
    m_manager.addCompletedBatch(batch);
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
        m_manager.processQueue();
    });
}

std::vector<PrintRequest*> PrintQueueAdapter::getBatchDocuments(std::int32_t batch)
{
    List<QueueDocument> list(false, 10);
    m_manager.getBatchDocuments(list, batch);
    std::vector<PrintRequest*> documents;
    for (std::int32_t i = 0; i < list.count(); ++i)
        documents.push_back(list.get(i));
    return documents;
}

void PrintQueueAdapter::removeBatchDocuments(std::int32_t batch)
{
    List<QueueDocument> list(false, 10);
    m_manager.getBatchDocuments(list, batch);
    for (std::int32_t i = 0; i < list.count(); ++i)
        m_manager.deleteDocument(list.get(i));
}

QueueDocument& PrintQueueAdapter::queued(PrintRequest& document)
{
    auto* queuedDocument = dynamic_cast<QueueDocument*>(&document);
    if (queuedDocument == nullptr)
        throwAppException(AppException(kErrFileRead, "Not a queued document"));
    return *queuedDocument;
}

std::int32_t PrintQueueAdapter::documentState(PrintRequest& document)
{
    return queued(document).printStatus;
}

void PrintQueueAdapter::setDocumentState(PrintRequest& document, std::int32_t state)
{
    QueueDocument& queuedDocument = queued(document);
    std::lock_guard guard(m_manager.queueLock);
    queuedDocument.printStatus = state;
}

void PrintQueueAdapter::loadDocumentData(PrintRequest& document)
{
    m_manager.loadDocumentData(&queued(document));
}

void PrintQueueAdapter::saveDocFile(PrintRequest& document)
{
    if (!m_manager.saveDocFile(&queued(document), folderSync()))
        throwAppException(AppException(kErrFileSave, AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC")));
}

bool PrintQueueAdapter::openPrintBody(DataFileSource& body, std::int64_t bodyLength)
{
    return bodyLength < kMaxShortFrame && m_manager.openQueueBody(body);
}

bool PrintQueueAdapter::queueWritesPending()
{
    return m_manager.queueFolderUnsynced();
}

void PrintQueueAdapter::whenQueueDurable(std::function<void(bool durable)> then)
{
    if (!m_post) {
        then(syncQueue());
        return;
    }
    m_waiting.push_back(std::move(then));
    if (m_waiting.size() > 1)
        return;
    // Runs once the loop has handled what came with this request: requests queued meanwhile
    // share the sync.
    m_post([this, life = m_life.watch()] {
        if (life.ended())
            return;
        const bool durable = syncQueue();
        std::vector<std::function<void(bool)>> waiting;
        waiting.swap(m_waiting);
        for (auto& answer : waiting)
            answer(durable);
    });
}

bool PrintQueueAdapter::syncQueue()
{
    const bool durable = m_manager.syncQueueFolder();
    std::vector<QueueDocument*> unsynced;
    unsynced.swap(m_unsynced);
    if (durable)
        return true;
    // Their senders hear of the failure: none of them may print later.
    for (QueueDocument* document : unsynced) {
        if (m_manager.holdsDocument(document))
            m_manager.deleteDocument(document);
    }
    return false;
}

void PrintQueueAdapter::createPrintInvite(DataSource& head, CreatePrintInviteRequest& request,
                                          std::int32_t dataLength, const std::string& peerGroup)
{
    DataCollection frameHead;
    m_manager.createPrintInvite(frameHead, request, dataLength, peerGroup);
    head.appendSource(frameHead);
}

std::unique_ptr<PrintRequest> PrintQueueAdapter::redeemPrintInvite(InviteRequest& request)
{
    return m_manager.redeemPrintInvite(request);
}

} // namespace pelrano
