// The queue's removal step: a document taken out of its printer's queue for good, with its queue
// file, its bytes and its completed batch; and the failed documents kept within their share.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/errors/contract.h"
#include "core/errors/system_result.h"
#include "core/system/log_text.h"
#include "printing/logger.h"
#include "printing/printer_list.h"
#include "printing/queue_files.h"
#include "settings/preferences.h"

namespace pelrano {

void QueueFiles::removeQueuedDocument(Printer& printer, std::int32_t index)
{
    // Under the queue lock no walk over the queues sees the document half gone, nor counts its
    // batch after its file went; and only a document that a printer of the list holds has a
    // file, bytes and a batch that this step may take away.
    PELRANO_ASSERT(m_printers.holdsQueueLock());
    PELRANO_ASSERT(m_printers.getPrinters().indexOf(&printer) >= 0);
    PELRANO_ASSERT(index >= 0 && index < printer.documentCount());
    deleteQueueFile(printer.getDocument(index));
    printer.removeDocument(index);
}

void QueueFiles::removeWithLogLine(Printer& printer, std::int32_t index, UString line)
{
    const QueueDocument* document = printer.getDocument(index);
    line += "batch=";
    line += document->batch;
    line += " \"";
    line += escapeForLog(document->getFilename());
    line += "\" on \"";
    line += escapeForLog(document->getPrinterName());
    line += "\"";
    m_context.logger->log(line);
    removeQueuedDocument(printer, index);
}

std::int64_t QueueFiles::failedBytes()
{
    std::int64_t failed = 0;
    m_printers.walkDocuments([&](Printer&, std::int32_t, QueueDocument& document) {
        if (document.printStatus() == QueueStatus::error)
            failed += document.queueFileBytes;
        return false;
    });
    return failed;
}

void QueueFiles::trimFailedDocuments(const QueueDocument* current)
{
    PELRANO_ASSERT(m_printers.holdsQueueLock());
    if (m_context.preferences == nullptr)
        return;
    const ServerLimits& limits = m_context.preferences->serverLimits;
    struct Failed {
        double time;
        std::int32_t arrival;
        QueueDocument* document;
    };
    std::vector<Failed> failed;
    std::int64_t total = 0;
    std::map<std::string, std::int64_t> bySender;
    m_printers.walkDocuments([&](Printer&, std::int32_t, QueueDocument& document) {
        if (document.printStatus() != QueueStatus::error || &document == current)
            return false;
        failed.push_back({document.errorTime, document.arrival, &document});
        total += document.queueFileBytes;
        if (!document.senderGroup.empty())
            bySender[document.senderGroup] += document.queueFileBytes;
        return false;
    });
    const std::int64_t totalLimit = limits.errorDocumentTotal();
    const std::int64_t peerLimit = limits.errorDocumentPerPeer();
    bool over = total > totalLimit;
    for (const auto& [sender, bytes] : bySender)
        over = over || bytes > peerLimit;
    if (!over)
        return;
    std::sort(failed.begin(), failed.end(), [](const Failed& a, const Failed& b) {
        return a.time != b.time ? a.time < b.time : a.arrival < b.arrival;
    });
    std::unordered_set<const QueueDocument*> leaving;
    for (const Failed& entry : failed) {
        const QueueDocument& document = *entry.document;
        std::int64_t* senderBytes = document.senderGroup.empty() ? nullptr : &bySender[document.senderGroup];
        if (total <= totalLimit && (senderBytes == nullptr || *senderBytes <= peerLimit))
            continue;
        leaving.insert(&document);
        total -= document.queueFileBytes;
        if (senderBytes != nullptr)
            *senderBytes -= document.queueFileBytes;
    }
    for (std::int32_t p = 0; p < m_printers.getPrinters().count(); ++p) {
        Printer& printer = *m_printers.getPrinters().get(p);
        for (std::int32_t i = printer.documentCount() - 1; i >= 0; --i) {
            const QueueDocument* document = printer.getDocument(i);
            if (leaving.count(document) == 0)
                continue;
            removeWithLogLine(
                printer, i,
                UString("Removing a failed document past the failed documents' share of the queue, "));
        }
    }
}

void QueueFiles::deleteQueueFile(QueueDocument* document)
{
    m_printers.dropCompletedBatch(*document);
    m_queuedBytes -= document->queueFileBytes;
    document->queueFileBytes = 0;
    const UString& path = document->queueFilePath;
    if (path.isEmpty())
        return;
    if (const SystemResult removed = removeQueueFile(path); !removed.ok() && removed.error() != ENOENT) {
        UString line("Could not delete queue file ");
        line.append(path);
        m_context.logger->log(line);
    }
}

} // namespace pelrano
