#include "printing/printer_manager.h"

#include "printing/queue_clock.h"

#include <algorithm>
#include <cerrno>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_io.h"
#include "core/crypto/aes_cipher.h"
#include "core/system/file_tests.h"
#include "core/system/file_utils.h"
#include "core/text/app_exception.h"
#include "framework/loop/framework_hooks.h"
#include "framework/windows/c_application.h"
#include "printing/logger.h"
#include "printing/printer_device_context.h"
#include "settings/preferences.h"

namespace pelrano {

std::atomic<std::int32_t> encryptionAvailable{1};

namespace {

PrinterManager* g_sharedManager = nullptr;

// The self-test's text and key: any fixed seven letters and four digits.
constexpr char kSelfTestText[] = "Pelrano";
constexpr char kSelfTestKey[] = "4711";

} // namespace

PrinterManager::PrinterManager(PrinterManagerContext context) : m_context(std::move(context))
{
    g_sharedManager = this;
    runCipherSelfTest();
    removeLeftOverPrintFiles();
    if (m_context.preferences != nullptr) {
        m_context.preferences->programFolders().clearTempDirectories();
        m_context.preferences->setPrinterFacts(
            [this](std::vector<PrinterFacts>& out) { getPrinterFacts(out); });
    }
}

PrinterManager::~PrinterManager()
{
    m_stopSurvey = true;
    if (m_survey.joinable())
        m_survey.join();
    if (m_context.preferences != nullptr)
        m_context.preferences->setPrinterFacts({});
    if (g_sharedManager == this)
        g_sharedManager = nullptr;
}

PrinterManager* PrinterManager::shared()
{
    return g_sharedManager;
}

void PrinterManager::runCipherSelfTest()
{
    // Only whether both steps run matters: a cipher that raises (no provider) switches
    // enciphered envelopes and queue files off for the run.
    try {
        DataBuffer enciphered;
        DataBuffer deciphered;
        auto encipher = m_context.encipher ? m_context.encipher : aesEncryptSource;
        auto decipher = m_context.decipher ? m_context.decipher : aesDecryptSource;
        encipher(enciphered, kSelfTestText, sizeof kSelfTestText - 1, kSelfTestKey);
        decipher(deciphered, enciphered.data(), enciphered.length(), kSelfTestKey);
    } catch (const CException&) {
        encryptionAvailable = 0;
    }
}

bool PrinterManager::walkDocuments(const std::function<bool(Printer&, std::int32_t, QueueDocument&)>& visit)
{
    for (std::int32_t p = 0; p < printers.count(); ++p) {
        Printer& printer = *printers.get(p);
        const std::int32_t count = printer.documentCount();
        for (std::int32_t i = 0; i < count; ++i) {
            if (visit(printer, i, *printer.getDocument(i)))
                return true;
        }
    }
    return false;
}

bool PrinterManager::findDocument(QueueDocument* document, Printer*& printer, std::int32_t& index)
{
    return walkDocuments([&](Printer& p, std::int32_t i, QueueDocument& d) {
        if (&d != document)
            return false;
        printer = &p;
        index = i;
        return true;
    });
}

bool PrinterManager::holdsDocument(const QueueDocument* document)
{
    std::lock_guard guard(queueLock);
    return walkDocuments([&](Printer&, std::int32_t, QueueDocument& d) { return &d == document; });
}

void PrinterManager::getBatchDocuments(List<QueueDocument>& list, std::int32_t batch)
{
    std::lock_guard guard(queueLock);
    list.setOwnsItems(false);
    walkDocuments([&](Printer&, std::int32_t, QueueDocument& d) {
        if (d.batch == batch)
            list.append(&d);
        return false;
    });
}

void PrinterManager::getOtherBatchDocuments(List<QueueDocument>& list, QueueDocument* document)
{
    getBatchDocuments(list, document->batch);
    list.remove(document);
}

void PrinterManager::getDocumentGroup(List<QueueDocument>& list, QueueDocument* document)
{
    std::lock_guard guard(queueLock);
    const std::int16_t group = document->getDid();
    walkDocuments([&](Printer&, std::int32_t, QueueDocument& d) {
        if (&d != document && d.batch == document->batch && d.getDid() != 0 && d.getDid() == group)
            list.append(&d);
        return false;
    });
}

void PrinterManager::collectDocumentGroup(List<QueueDocument>& list, QueueDocument* document)
{
    list.clear();
    getDocumentGroup(list, document);
    list.append(document);
    list.sort(compareDocumentsByPnx, nullptr);
    std::lock_guard guard(queueLock);
    for (std::int32_t i = 0; i < list.count(); ++i)
        list.get(i)->printStatus = QueueStatus::printing;
}

int compareDocumentsByPnx(QueueDocument* a, QueueDocument* b, void*)
{
    return static_cast<int>(a->getPnx()) - static_cast<int>(b->getPnx());
}

bool PrinterManager::releaseDocument(QueueDocument* document, Printer*& printer, std::int32_t& index)
{
    if (!findDocument(document, printer, index))
        return false;
    if (currentDocument == document)
        currentDocument = nullptr;
    return true;
}

void PrinterManager::keepDocument(Printer& printer, QueueDocument& document, std::int32_t status)
{
    document.printStatus = status;
    document.getBodyData().clear();
    printer.queue.notifyListeners(nullptr, kListChanged);
}

void PrinterManager::holdForManualPrint(QueueDocument* document)
{
    if (isServiceMode())
        throwAppException(AppException(kErrServiceMode, "Manual not available", "holdForManualPrint"));
    m_context.logger->endStatus();
    // The dispatcher holds a document instead of printing it: this start printed nothing.
    if (!keepUnprinted(document, QueueStatus::manual))
        return;
    if (m_context.showPrintersView)
        m_context.showPrintersView();
}

bool PrinterManager::keepUnprinted(QueueDocument* document, std::int32_t status)
{
    std::lock_guard guard(queueLock);
    Printer* printer = nullptr;
    std::int32_t index = 0;
    if (!releaseDocument(document, printer, index))
        return false;
    keepDocument(*printer, *document, status);
    document->printStarts = std::max(document->printStarts - 1, 0);
    saveDocStatus(document);
    return true;
}

void PrinterManager::docProcessedWithError(QueueDocument* document, const AppException& error)
{
    if (error.code == kErrAborted && applicationStopped()) {
        m_context.logger->log(UString("Print stopped by the quit; the document stays queued"));
        m_context.logger->endStatus();
        keepUnprinted(document, QueueStatus::queued);
        return;
    }
    if (document == currentDocument && printSystemFailedSinceStart() && retryLater(document, error))
        return;
    std::lock_guard guard(queueLock);
    m_context.logger->logException("docProcessedWithError", error);
    m_context.logger->endStatus();
    Printer* printer = nullptr;
    std::int32_t index = 0;
    if (!releaseDocument(document, printer, index))
        return;
    keepDocument(*printer, *document, QueueStatus::error);
    document->errorTime = clock().nowAbsoluteTime();
    saveDocStatus(document);
}

void PrinterManager::documentFinished(QueueDocument* document, std::int32_t keepInManual)
{
    m_context.logger->endStatus();
    std::lock_guard guard(queueLock);
    Printer* printer = nullptr;
    std::int32_t index = 0;
    if (!releaseDocument(document, printer, index))
        return;
    const bool keepsManual = m_context.preferences != nullptr &&
                             m_context.preferences->testFlag(PreferencesFlag::keepManualAfterPrint) != 0;
    if ((document->releasedFromManual != 0 || keepInManual != 0) && keepsManual) {
        keepDocument(*printer, *document, QueueStatus::manual);
        document->printStarts = 0;
        saveDocStatus(document);
        return;
    }
    deleteQueueFile(document);
    printer->removeDocument(index);
}

void PrinterManager::deleteDocument(QueueDocument* document)
{
    document->releasedFromManual = 0;
    documentFinished(document, 0);
}

void PrinterManager::addCompletedBatch(std::int32_t batch)
{
    // A conversation that queued nothing leaves nothing behind: only a batch that a queued
    // document holds is remembered, until its last document goes (deleteQueueFile).
    std::lock_guard guard(queueLock);
    if (!walkDocuments([batch](Printer&, std::int32_t, QueueDocument& d) { return d.batch == batch; }))
        return;
    appendValue(batch);
    ++m_completedBatches[batch];
}

void PrinterManager::removeCompletedBatch(std::int32_t batch)
{
    const auto entry = m_completedBatches.find(batch);
    if (entry == m_completedBatches.end())
        return;
    // Every time the batch was completed goes with it (a relay and a closing conversation may
    // both have completed it).
    for (std::int32_t i = 0; i < entry->second; ++i)
        removeValue(batch);
    m_completedBatches.erase(entry);
}

void PrinterManager::deleteQueueFile(QueueDocument* document)
{
    List<QueueDocument> batchDocuments;
    getBatchDocuments(batchDocuments, document->batch);
    if (batchDocuments.count() <= 1)
        removeCompletedBatch(document->batch);
    m_queuedBytes -= document->queueFileBytes;
    document->queueFileBytes = 0;
    const UString& path = document->queueFilePath;
    if (path.isEmpty())
        return;
    if (!removeQueueFile(path) && errno != ENOENT) {
        UString line("Could not delete queue file ");
        line.append(path);
        m_context.logger->log(line);
    }
}

Printer* PrinterManager::findPrinter(const UString& name)
{
    for (std::int32_t i = 0; i < printers.count(); ++i) {
        Printer* printer = printers.get(i);
        if (printer->name.text() == name.text())
            return printer;
    }
    return nullptr;
}

Printer* PrinterManager::addPrinter(Printer* printer)
{
    printers.append(printer);
    if (m_context.preferences != nullptr)
        m_context.preferences->markPrinterUsed(printer->name);
    return printer;
}

void PrinterManager::deleteAllPrinters()
{
    printers.deleteAll();
}

std::int32_t PrinterManager::countQueuedDocuments()
{
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < printers.count(); ++i)
        total += printers.get(i)->documentCount();
    return total;
}

std::int32_t PrinterManager::countPrintableDocuments()
{
    std::int32_t total = 0;
    walkDocuments([&](Printer&, std::int32_t, QueueDocument& document) {
        if (document.printStatus != QueueStatus::error)
            ++total;
        return false;
    });
    return total;
}

void PrinterManager::getQueuedFileNames(StringList& list)
{
    list.clear();
    for (std::int32_t p = 0; p < printers.count(); ++p) {
        Printer& printer = *printers.get(p);
        const std::int32_t count = printer.documentCount();
        for (std::int32_t i = 0; i < count; ++i) {
            UString* name = new UString;
            const UString& path = printer.getDocument(i)->queueFilePath;
            // Queue files are written with either separator; the bare name follows the last.
            UString rest;
            path.getLastField(rest, u'\\');
            rest.getLastField(*name, u'/');
            list.append(name);
        }
    }
}

} // namespace pelrano
