// The queue's restoring at start-up: every queue file of the folder read back into its
// printer's queue, the unreadable ones set aside, the parts that can never print removed.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/bytes/data_file_io.h"
#include "core/system/file_tests.h"
#include "core/system/file_utils.h"
#include "core/text/app_exception.h"
#include "printing/conditional_logger.h"
#include "printing/printer_list.h"
#include "printing/queue_files.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// The name of a temporary file that an interrupted queue file write left behind.
bool isLeftOverTempName(const std::string& name)
{
    return name.size() > 1 && name[0] == '.' && name.find(".q.tmp-") != std::string::npos;
}

bool isQueueFileName(const std::string& name)
{
    return !name.empty() && name[0] != '.' && name.size() > 2 && name.compare(name.size() - 2, 2, ".q") == 0;
}

// The number in a queue file name ("print.q": 0, "print-<n>.q": n); -1 for any other name.
std::int64_t queueFileNumber(const std::string& name)
{
    if (name == "print.q")
        return 0;
    constexpr std::string_view kPrefix = "print-";
    if (name.size() <= kPrefix.size() + 2 || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
        !isQueueFileName(name))
        return -1;
    const std::string digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - 2);
    if (digits.size() > 15 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoll(digits);
}

bool keepsStateOnDisk(QueueStatus status)
{
    return status == QueueStatus::held || status == QueueStatus::manual ||
           status == QueueStatus::authorising || status == QueueStatus::error;
}

// A document whose file says it was handed to the printer without a clean end may have printed
// already: it prints again only when the printing system holds no job of its hand-over (the
// queue step asks, however often it started: past QueueStep::kUnendedPrintsCeiling it then
// waits in the error state). A file without a hand-over name cannot be asked for: it prints once
// more after one unended start, not after two.
constexpr std::int32_t kUnendedPrintsLimit = 2;

} // namespace

void QueueFiles::setAsideQueueFile(const UString& path)
{
    UString name;
    path.getLastField(name, u'/');
    for (std::int32_t n = 0; n < 1000; ++n) {
        UString aside(name);
        if (n > 0) {
            aside += "-";
            aside += n;
        }
        aside += ".bad";
        if (renameFile(path, aside)) {
            UString line("Queue file set aside as ");
            line += aside;
            m_context.logger->log(line);
            return;
        }
    }
}

void QueueFiles::logDamagedStartRecord(const std::string& name, const UString& damage)
{
    UString line("The start record of queue file \"");
    line += UString(name.c_str());
    line += "\" does not read: ";
    line += damage;
    line += "; its document counts as started with no job id, and the printing system is asked for its job "
            "by its mark before it prints again";
    m_context.logger->log(line);
}

void QueueFiles::readQueueFiles()
{
    m_context.logger->logVerbose(UString("readQueueFiles1"));
    UString folder;
    if (!getQueueFolder(folder))
        return;
    // The descriptor that queue files are written through is the program's from the start.
    queueFolderFd(fileio::filePathOf(folder));
    std::vector<std::string> names;
    {
        std::error_code error;
        std::filesystem::directory_iterator listing(fileio::filePathOf(folder), error);
        if (error) {
            m_context.logger->log(UString("Queue folder cannot be listed"));
            return;
        }
        for (const auto& entry : listing) {
            const std::string name = entry.path().filename().string();
            m_nextQueueNumber = std::max(m_nextQueueNumber, queueFileNumber(name) + 1);
            if (isLeftOverTempName(name))
                static_cast<void>(fileio::removeFile(entry.path().string()));
            else if (isQueueFileName(name) && entry.is_regular_file(error))
                names.push_back(name);
        }
    }

    std::vector<std::unique_ptr<QueueDocument>> restored;
    for (const std::string& name : names) {
        UString path(folder);
        path += "/";
        path += UString(name.c_str());
        try {
            UString damage;
            restored.push_back(readQueueFile(path, damage));
            if (!damage.isEmpty())
                logDamagedStartRecord(name, damage);
        } catch (const CException& failure) {
            m_context.logger->logException("Error reading queue document", AppException(failure));
            setAsideQueueFile(path);
        }
    }
    // Arrival order; files of a program that kept no number come first, by name.
    std::stable_sort(restored.begin(), restored.end(), [](const auto& a, const auto& b) {
        if (a->arrival != b->arrival)
            return a->arrival < b->arrival;
        return a->queueFilePath.text() < b->queueFilePath.text();
    });
    for (std::unique_ptr<QueueDocument>& document : restored) {
        m_lastArrival = std::max(m_lastArrival, document->arrival);
        if (!keepsStateOnDisk(document->printStatus())) {
            m_printers.setDocumentState(*document, QueueStatus::queued);
            // Any start without a clean end may have reached the printing system: a document
            // that can be asked for is asked for before it prints again.
            const bool unended = document->printStarts > 0 || document->startReadAhead;
            if (unended && !document->handOverName.isEmpty()) {
                document->askBeforePrinting = true;
            } else if (document->printStarts >= kUnendedPrintsLimit) {
                m_printers.setDocumentState(*document, QueueStatus::error);
                document->addErrorMessage(AppException(
                    kErrExternalPrint,
                    "Printing stopped twice while this document printed; it may have printed already"));
            }
        }
        if (document->printStatus() == QueueStatus::error) {
            // A document that failed before the restart keeps the time it failed.
            document->errorTime = fileModificationTime(document->queueFilePath);
            if (document->errorTime <= 0)
                document->errorTime = clock().nowAbsoluteTime();
        }
        Printer* printer = m_printers.findPrinter(document->getPrinterName());
        if (printer == nullptr) {
            auto placeholder = std::make_unique<Printer>(document->getPrinterName());
            placeholder->setFlag(PrinterFlag::installed, false);
            printer = m_printers.addPrinter(placeholder.release());
        }
        m_queuedBytes += document->queueFileBytes;
        const std::int32_t batch = document->batch;
        printer->addDocument(document.get());
        static_cast<void>(document.release()); // the printer owns it now
        if (!m_printers.hasCompletedBatch(batch))
            m_printers.addCompletedBatch(batch);
    }
    m_context.logger->logVerbose(UString("readQueueFiles END"));
    removeOrphanParts();
    if (m_context.preferences != nullptr)
        m_context.preferences->purgeUnusedPrinterSettings();
}

void QueueFiles::removeOrphanParts()
{
    for (std::int32_t p = 0; p < m_printers.getPrinters().count(); ++p) {
        Printer& printer = *m_printers.getPrinters().get(p);
        for (std::int32_t i = printer.documentCount() - 1; i >= 0; --i) {
            QueueDocument* part = printer.getDocument(i);
            if (part->getPnx() <= 0)
                continue;
            bool headed = false;
            for (std::int32_t j = 0; j < printer.documentCount() && !headed; ++j) {
                const QueueDocument* other = printer.getDocument(j);
                headed = other->getPnx() == 0 && other->getDid() == part->getDid();
            }
            if (headed)
                continue;
            const auto guard = m_printers.queueLock();
            removeQueuedDocument(printer, i);
        }
    }
}

} // namespace pelrano
