#include "server/support/fake_print_queue.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/code_page.h"
#include "server/wire/invitation.h"
#include "server/wire/peer_flags.h"

namespace pelrano::testing {

namespace {

std::string bodyText(DataSource& body)
{
    std::string bytes(static_cast<std::size_t>(body.length()), '\0');
    if (!bytes.empty())
        body.read(bytes.data(), 0, body.length());
    return bytes;
}

} // namespace

FakePrintQueue::FakePrintQueue(std::string folder, TempFileOpener openTempFile)
    : m_folder(std::move(folder)), m_openTempFile(std::move(openTempFile))
{
}

std::vector<UString> FakePrintQueue::printerNames()
{
    ++printerLists;
    std::vector<UString> names;
    for (const std::string& name : printers)
        names.emplace_back(name.c_str());
    return names;
}

bool FakePrintQueue::findPrinter(const UString& printerName)
{
    return std::find(printers.begin(), printers.end(), utf8Of(printerName)) != printers.end();
}

bool FakePrintQueue::canPrintDocument(const UString&, const PrintRequest& request)
{
    return formats.count(utf8Of(request.getFormat())) != 0;
}

void FakePrintQueue::queuePrintRequest(const UString& printerName, PrintRequest& request, std::int32_t batch,
                                       bool authorised, const UString& userName)
{
    if (beforeQueueing)
        beforeQueueing();
    const std::int64_t size = boundBytes > 0 ? request.getBodyData().length() : 0;
    if (boundBytes > 0 && filesBytes + size > boundBytes)
        throwAppException(AppException(kErrFileSave, "The print queue is full"));
    filesBytes += size;
    Document document;
    document.counted = size;
    document.request = std::make_unique<PrintRequest>();
    document.request->copyFrom(request);
    document.request->setPrinterName(printerName);
    document.request->setCredentials(authorised ? userName : UString(), UString());
    document.batch = batch;
    document.state = authorised ? QueueStatus::queued : QueueStatus::authorising;
    document.file = m_folder + "/print-" + std::to_string(++m_fileCounter) + ".body";
    documents.push_back(std::move(document));
    saveDocFile(*documents.back().request);
    documents.back().request->getBodyData().clear();
    if (syncsLater) {
        m_unsynced = true;
        m_unsyncedFiles.push_back(documents.back().file);
    }
    printCompleted();
}

void FakePrintQueue::whenQueueDurable(std::function<void(bool durable)> then)
{
    m_syncWaiters.push_back(std::move(then));
}

void FakePrintQueue::whenPrintersReady(std::function<void()> then)
{
    if (!loading) {
        then();
        return;
    }
    m_loadWaiters.push_back(std::move(then));
}

void FakePrintQueue::finishLoading()
{
    loading = false;
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_loadWaiters);
    for (auto& then : waiting)
        then();
}

void FakePrintQueue::saveReleasedDocFile(PrintRequest& document)
{
    saveDocFile(document);
    if (syncsLater) {
        m_unsynced = true;
        m_unsyncedReleases.push_back(documentOf(document).file);
    }
}

void FakePrintQueue::finishSync(bool durable)
{
    if (!durable) {
        for (Document& d : documents)
            if (std::find(m_unsyncedReleases.begin(), m_unsyncedReleases.end(), d.file) !=
                m_unsyncedReleases.end())
                d.state = QueueStatus::authorising;
        std::erase_if(documents, [&](const Document& d) {
            return std::find(m_unsyncedFiles.begin(), m_unsyncedFiles.end(), d.file) != m_unsyncedFiles.end();
        });
    }
    m_unsynced = false;
    m_unsyncedFiles.clear();
    m_unsyncedReleases.clear();
    std::vector<std::function<void(bool)>> waiting;
    waiting.swap(m_syncWaiters);
    for (auto& answer : waiting)
        answer(durable);
}

void FakePrintQueue::addCompletedBatch(std::int32_t batch)
{
    completedBatches.push_back(batch);
    printCompleted();
}

void FakePrintQueue::removeBatchDocuments(std::int32_t batch)
{
    std::erase_if(documents, [this, batch](const Document& document) {
        if (document.batch != batch)
            return false;
        filesBytes -= document.counted;
        std::remove(document.file.c_str());
        return true;
    });
}

void FakePrintQueue::printCompleted()
{
    for (auto it = documents.begin(); it != documents.end();) {
        const bool completed =
            std::find(completedBatches.begin(), completedBatches.end(), it->batch) != completedBatches.end();
        if (!completed || it->state != QueueStatus::queued) {
            ++it;
            continue;
        }
        std::ifstream in(it->file, std::ios::binary);
        Printed record{utf8Of(it->request->getPrinterName()), utf8Of(it->request->getFilename()),
                       utf8Of(it->request->getUserName()),
                       std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                       it->batch};
        printed.push_back(record);
        if (onPrinted)
            onPrinted(record);
        filesBytes -= it->counted;
        it = documents.erase(it);
    }
}

std::vector<PrintRequest*> FakePrintQueue::getBatchDocuments(std::int32_t batch)
{
    std::vector<PrintRequest*> list;
    for (Document& document : documents) {
        if (document.batch == batch)
            list.push_back(document.request.get());
    }
    return list;
}

FakePrintQueue::Document& FakePrintQueue::documentOf(PrintRequest& request)
{
    for (Document& document : documents) {
        if (document.request.get() == &request)
            return document;
    }
    throwAppException(AppException(kErrFileRead, "not a queued document"));
}

QueueStatus FakePrintQueue::documentState(PrintRequest& document)
{
    return documentOf(document).state;
}

void FakePrintQueue::setDocumentState(PrintRequest& document, QueueStatus state)
{
    documentOf(document).state = state;
}

void FakePrintQueue::loadDocumentData(PrintRequest& document)
{
    std::ifstream in(documentOf(document).file, std::ios::binary);
    if (!in)
        throwAppException(AppException(kErrFileRead, "Couldn't read a queue file"));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DataBuffer body;
    body.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    document.setBodyData(body);
}

void FakePrintQueue::saveDocFile(PrintRequest& document)
{
    std::ofstream out(documentOf(document).file, std::ios::binary | std::ios::trunc);
    out << bodyText(document.getBodyData());
    if (!out)
        throwAppException(AppException(kErrFileSave, "Couldn't save a queue file"));
}

void FakePrintQueue::createPrintInvite(DataSource& head, CreatePrintInviteRequest& request,
                                       std::int32_t dataLength, const std::string& peerGroup,
                                       bool authenticated)
{
    lastInviteGroup = peerGroup;
    lastInviteAuthenticated = authenticated;
    Invite invite{makeInviteId(), std::make_unique<PrintRequest>()};
    invite.request->copyFrom(request);
    const PeerFlags plain;
    writeInviteFrameHead(head, invite.id, dataLength, {plain, m_openTempFile});
    m_invites.push_back(std::move(invite));
}

std::unique_ptr<PrintRequest> FakePrintQueue::redeemPrintInvite(InviteRequest& request)
{
    for (auto it = m_invites.begin(); it != m_invites.end(); ++it) {
        if (it->id != request.inviteId)
            continue;
        auto print = std::make_unique<PrintRequest>();
        print->copyFrom(*it->request);
        print->setBodyData(request.getBodyData());
        m_invites.erase(it);
        return print;
    }
    return nullptr;
}

} // namespace pelrano::testing
