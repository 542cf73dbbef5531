#include "printing/contacts/preview_contact.h"

#include <algorithm>

#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/time/units.h"
#include "framework/loop/owner_lock.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/text/wrapping_text_field.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_window.h"
#include "printing/contacts/contact_parser.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/print_pane.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "printing/text/text_page_wrap.h"
#include "settings/preferences.h"

namespace pelrano {

PreviewContact::PreviewContact(Preferences& preferences, CooperativeWait* wait)
    : PreviewCoreController(preferences, true), m_wait(wait)
{
    if (m_wait == nullptr) {
        m_ownWait = std::make_unique<SystemWait>();
        m_wait = m_ownWait.get();
    }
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
    m_lives.clear();
    for (QueueDocument* gathered : m_batch)
        m_lives.push_back(gathered->life.watch());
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
    m_step = &printerManager.step();
    m_wasCurrent = m_step->currentDocument == &document;
    m_served = m_wait->now();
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
        if (documentLost())
            logCoreLine("The contact's document was removed or given up while it printed");
        failBatch(printerManager, AppException(e));
    }
    m_batch.clear();
    m_lives.clear();
    m_loaded = nullptr;
    m_step = nullptr;
}

void PreviewContact::finishBatch(PrinterManager& printerManager)
{
    if (documentLost()) {
        failBatch(printerManager,
                  AppException(kErrAborted, UString("The contact's document was removed or given up")));
        return;
    }
    const std::vector<QueueDocument*> finished = std::move(m_batch);
    const std::vector<LifeWatch> lives = std::move(m_lives);
    m_batch.clear();
    m_lives.clear();
    for (std::size_t i = 0; i < finished.size(); ++i)
        if (lives[i].alive())
            printerManager.step().documentFinished(finished[i], 0);
}

void PreviewContact::failBatch(PrinterManager& printerManager, const AppException& error)
{
    const std::vector<QueueDocument*> failed = std::move(m_batch);
    const std::vector<LifeWatch> lives = std::move(m_lives);
    m_batch.clear();
    m_lives.clear();
    // A document gone is not touched; the one the queue gave up is in its error state already.
    const bool givenUp = m_wasCurrent && m_step != nullptr && m_step->currentDocument != m_loaded;
    for (std::size_t i = 0; i < failed.size(); ++i)
        if (i < lives.size() && lives[i].alive() && !(givenUp && failed[i] == m_loaded))
            printerManager.step().docProcessedWithError(failed[i], error);
}

bool PreviewContact::documentLost() const
{
    if (m_step == nullptr || m_lives.empty())
        return false;
    return !m_lives.front().alive() || (m_wasCurrent && m_step->currentDocument != m_loaded);
}

void PreviewContact::checkStopped() const
{
    if (applicationStopped())
        throwAppException(AppException(kErrAborted, UString("The contact's print was stopped by the quit")));
    if (documentLost())
        throwAppException(
            AppException(kErrAborted, UString("The contact's document was removed or given up")));
}

void PreviewContact::serveEvents()
{
    if (m_step == nullptr || m_wait->now() - m_served < kServeSeconds)
        return;
    // A contact that prints its pages is no hung job: the queue's time limit counts from its last.
    if (m_wasCurrent && !documentLost())
        m_step->jobProgressed();
    m_wait->wake();
    m_wait->serve();
    m_served = m_wait->now();
    checkStopped();
}

bool PreviewContact::HasPage(std::int16_t page)
{
    serveEvents();
    return PreviewCoreController::HasPage(page);
}

std::int32_t PreviewContact::wrapValue(WrappingTextField& field, const UString& text, std::int32_t width,
                                       std::int32_t textSize, std::int32_t* lineHeight)
{
    const TextMeasure measure = field.PrepareMeasure(textSize);
    // The worker reads its own copy of the text; the events served meanwhile may change anything
    // else.
    const UString source(text);
    const TextPageWrap wrapped = wrapTextPageAway(source, width, 0, measure, *m_wait, [this] {
        m_served = m_wait->now();
        checkStopped();
    });
    field.setText(wrapped.lines);
    const std::u16string& lines = wrapped.lines.text();
    const auto count = static_cast<std::int32_t>(std::count(lines.begin(), lines.end(), u'\n')) + 1;
    if (lineHeight != nullptr)
        *lineHeight = measure.lineHeight();
    return count * measure.lineHeight();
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
