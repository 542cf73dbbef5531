#include "printing/contacts/preview_contact.h"

#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/time/units.h"
#include "framework/loop/owner_lock.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/windows/c_window.h"
#include "printing/contacts/contact_parser.h"
#include "printing/print_pane.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "settings/preferences.h"

namespace pelrano {

PreviewContact::PreviewContact(Preferences& preferences) : PreviewCoreController(preferences, true)
{
}

PreviewContact::~PreviewContact() = default;

void PreviewContact::buildContactWindow()
{
    Rect place{150, 150, 700, 500};
    SetWindow(new CWindow(&place, false, 0, false, this));
    GetWindow()->SetTitle("Pelrano Contact");
    m_printPane = new PrintPane(GetWindow(), this);
    SetMainPane(m_printPane);
}

void PreviewContact::gatherBatch(PrinterManager& printerManager, QueueDocument& document)
{
    m_batch.clear();
    m_batch.push_back(&document);
    List<QueueDocument> others(false);
    printerManager.printerList().getOtherBatchDocuments(others, &document);
    for (std::int32_t i = 0; i < others.count(); ++i) {
        QueueDocument* other = others.get(i);
        if (other->getFormat() == "CONT" && other->printStatus() == QueueStatus::queued)
            m_batch.push_back(other);
    }
    orderBatch();
    const auto guard = printerManager.printerList().queueLock();
    for (QueueDocument* gathered : m_batch)
        printerManager.printerList().setDocumentState(*gathered, QueueStatus::printing);
}

void PreviewContact::loadBatchDocument(QueueDocument& document)
{
    if (&document != m_loaded && m_manager != nullptr)
        m_manager->files().loadDocumentData(&document);
}

void PreviewContact::print(PrinterManager& printerManager, QueueDocument& document)
{
    m_manager = &printerManager;
    m_loaded = &document;
    try {
        gatherBatch(printerManager, document);
        logCoreVerbose("Printer name");
        logCoreVerbose("Printer record");
        const PrintRecord* record = printRecordOf(GetPrinter()->GetPrintRecord());
        if (record == nullptr)
            throwAppException(AppException(kErrUnexpected, "No print record"));
        const Preferences& settings = preferences();
        m_printPane->setDefaultPageLayout(*record, settings);
        std::int32_t margins[4];
        for (int i = 0; i < 4; ++i)
            margins[i] = truncated(millimetresToPoints(settings.defaultMarginsMM[i]));
        // The record's page rectangle ends one point before the printable area's size.
        const std::int32_t width =
            record->pageRect.right - record->pageRect.left + 1 - margins[0] - margins[2];
        const std::int32_t height =
            record->pageRect.bottom - record->pageRect.top + 1 - margins[1] - margins[3];
        layoutDocument(document, width, height);
        logCoreVerbose("Print");
        runPrintJob(document);
        logCoreVerbose("Contact Completed");
        finishBatch(printerManager);
    } catch (const CException& e) {
        failBatch(printerManager, AppException(e));
    }
    m_batch.clear();
    m_loaded = nullptr;
}

void PreviewContact::finishBatch(PrinterManager& printerManager)
{
    const std::vector<QueueDocument*> finished = std::move(m_batch);
    m_batch.clear();
    for (QueueDocument* document : finished)
        printerManager.step().documentFinished(document, 0);
}

void PreviewContact::failBatch(PrinterManager& printerManager, const AppException& error)
{
    const std::vector<QueueDocument*> failed = std::move(m_batch);
    m_batch.clear();
    for (QueueDocument* document : failed)
        printerManager.step().docProcessedWithError(document, error);
}

std::int32_t PreviewContact::layoutDocument(QueueDocument& document, std::int32_t width, std::int32_t height)
{
    return parseContact(document, width, height);
}

std::int32_t PreviewContact::parseContact(QueueDocument& document, std::int32_t width, std::int32_t height)
{
    logCoreVerbose("Contact parse");
    const std::unique_ptr<ContactInfo> contact = parseContactData(document.getBodyData());
    logCoreVerbose("Layout");
    return layoutContact(*contact, width, height);
}

} // namespace pelrano
