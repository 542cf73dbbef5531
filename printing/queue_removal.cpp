// The queue's removal step: a document taken out of its printer's queue for good, with its queue
// file, its bytes and its completed batch; and the failed documents, each with the further parts
// of a multi-part one, kept within their share and taken out past their days.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/errors/contract.h"
#include "core/errors/system_result.h"
#include "core/system/log_text.h"
#include "printing/conditional_logger.h"
#include "printing/printer_list.h"
#include "printing/queue_files.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// A multi-part document's group: its batch and its non-zero "did".
using PartGroup = std::pair<std::int32_t, std::int16_t>;
using FurtherParts = std::map<PartGroup, std::vector<QueueDocument*>>;

// The further parts (pnx above 0) of the queued multi-part documents by their group, in one walk
// over the queues. They print only with their head (pnx 0): a failed head's parts count with it
// and leave with it. A part that failed itself is a failed document of its own, and `current`
// (the document printing) is none.
FurtherParts furtherParts(PrinterList& printers, const QueueDocument* current)
{
    FurtherParts parts;
    printers.walkDocuments([&](Printer&, std::int32_t, QueueDocument& document) {
        if (document.getPnx() > 0 && document.getDid() != 0 && &document != current &&
            document.printStatus() != QueueStatus::error)
            parts[{document.batch, document.getDid()}].push_back(&document);
        return false;
    });
    return parts;
}

// The further parts of a failed document: none unless it is the head of a multi-part one.
const std::vector<QueueDocument*>& partsOf(const FurtherParts& parts, const QueueDocument& failed)
{
    static const std::vector<QueueDocument*> none;
    if (failed.getPnx() != 0 || failed.getDid() == 0)
        return none;
    const auto found = parts.find({failed.batch, failed.getDid()});
    return found == parts.end() ? none : found->second;
}

// The bytes a failed document holds: its own queue file's and its further parts'.
std::int64_t wholeBytes(const FurtherParts& parts, const QueueDocument& failed)
{
    std::int64_t bytes = failed.queueFileBytes;
    for (const QueueDocument* part : partsOf(parts, failed))
        bytes += part->queueFileBytes;
    return bytes;
}

// Takes the failed documents of `leaving` out of the queues whole, with their further parts, each
// logged with `line`. Walks each queue from its end, so no removal moves a document yet to look at.
void removeWhole(QueueFiles& files, PrinterList& printers, const FurtherParts& parts,
                 std::unordered_set<const QueueDocument*> leaving, const UString& line)
{
    std::vector<const QueueDocument*> heads(leaving.begin(), leaving.end());
    for (const QueueDocument* failed : heads) {
        for (const QueueDocument* part : partsOf(parts, *failed))
            leaving.insert(part);
    }
    for (std::int32_t p = 0; p < printers.getPrinters().count(); ++p) {
        Printer& printer = *printers.getPrinters().get(p);
        for (std::int32_t i = printer.documentCount() - 1; i >= 0; --i) {
            if (leaving.count(printer.getDocument(i)) != 0)
                files.removeWithLogLine(printer, i, line);
        }
    }
}

} // namespace

void QueueFiles::removeQueuedDocument(Printer& printer, std::int32_t index)
{
    // Under the queue lock no walk over the queues sees the document half gone, nor counts its
    // batch after its file went; and only a document that a printer of the list holds has a
    // file, bytes and a batch that this step may take away.
    PELRANO_ASSERT(m_printers.holdsQueueLock());
    PELRANO_ASSERT(m_printers.getPrinters().indexOf(&printer) >= 0);
    PELRANO_ASSERT(index >= 0 && index < printer.documentCount());
    QueueDocument* document = printer.getDocument(index);
    // No try of it comes again: jobs the printing system holds behind its place go on.
    if (m_context.spooler != nullptr && !document->handOverName.isEmpty())
        m_context.spooler->forgetHandOver(document->handOverName);
    deleteQueueFile(document);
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
    const FurtherParts parts = furtherParts(m_printers, nullptr);
    std::int64_t failed = 0;
    m_printers.walkDocuments([&](Printer&, std::int32_t, QueueDocument& document) {
        if (document.printStatus() == QueueStatus::error)
            failed += wholeBytes(parts, document);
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
        std::int64_t bytes;
    };
    const FurtherParts parts = furtherParts(m_printers, current);
    std::vector<Failed> failed;
    std::int64_t total = 0;
    std::map<std::string, std::int64_t> bySender;
    m_printers.walkDocuments([&](Printer&, std::int32_t, QueueDocument& document) {
        if (document.printStatus() != QueueStatus::error || &document == current)
            return false;
        const std::int64_t bytes = wholeBytes(parts, document);
        failed.push_back({document.errorTime, document.arrival, &document, bytes});
        total += bytes;
        if (!document.senderGroup.empty())
            bySender[document.senderGroup] += bytes;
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
        total -= entry.bytes;
        if (senderBytes != nullptr)
            *senderBytes -= entry.bytes;
    }
    removeWhole(*this, m_printers, parts, std::move(leaving),
                UString("Removing a failed document past the failed documents' share of the queue, "));
}

void QueueFiles::removeFailedOlderThan(double now, double seconds, const QueueDocument* current,
                                       const UString& line)
{
    PELRANO_ASSERT(m_printers.holdsQueueLock());
    const FurtherParts parts = furtherParts(m_printers, current);
    std::unordered_set<const QueueDocument*> leaving;
    m_printers.walkDocuments([&](Printer&, std::int32_t, QueueDocument& document) {
        if (document.printStatus() == QueueStatus::error && document.errorTime > 0 &&
            now - document.errorTime > seconds && &document != current)
            leaving.insert(&document);
        return false;
    });
    removeWhole(*this, m_printers, parts, std::move(leaving), line);
}

void QueueFiles::deleteQueueFile(QueueDocument* document)
{
    m_printers.dropCompletedBatch(*document);
    m_queuedBytes -= document->queueFileBytes;
    document->queueFileBytes = 0;
    const UString& path = document->queueFilePath;
    if (path.isEmpty())
        return;
    // The sync of the print starts holds its files open until it is settled: a deleted one would
    // keep its bytes while the service idles.
    settlePrintStarts();
    if (const SystemResult removed = removeQueueFile(path); !removed.ok() && removed.error() != ENOENT) {
        UString line("Could not delete queue file ");
        line.append(path);
        m_context.logger->log(line);
    }
}

} // namespace pelrano
