#include "printing/text/preview_text.h"

#include <algorithm>
#include <string>

#include "core/bytes/data_source.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/time/units.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/text/wrapping_text_field.h"
#include "framework/views/c_view.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_window.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "printing/text/layout_worker.h"
#include "printing/text/printed_text_reader.h"
#include "printing/text/text_page_wrap.h"
#include "settings/preferences.h"

namespace pelrano {

UString decodePrintedText(DataSource& bytes)
{
    PrintedTextReader reader(bytes);
    std::u16string units;
    while (reader.read(units, PreviewText::kPageUnits)) {
    }
    return UString(std::move(units));
}

PrintPaneText::PrintPaneText(CView* enclosure, PreviewText* controller)
    : PrintPane(enclosure, controller), m_controller(controller)
{
}

PrintPaneText::~PrintPaneText() = default;

void PrintPaneText::BeforePrinting(CPrinter& printer, std::int32_t pageWidth, std::int32_t pageHeight)
{
    if (const PrintRecord* record = printRecordOf(printer.GetPrintRecord()))
        m_controller->startTextPages(record->pageRect.right, record->pageRect.bottom);
    PrintPane::BeforePrinting(printer, pageWidth, pageHeight);
}

PreviewText::PreviewText(Preferences& preferences, CooperativeWait* wait)
    : PreviewCoreController(preferences, true), m_events(wait)
{
    BuildWindow();
}

PreviewText::~PreviewText()
{
    m_field.reset();
}

void PreviewText::BuildWindow()
{
    Rect place{150, 150, 700, 500};
    SetWindow(new CWindow(&place, false, 0, false, this));
    GetWindow()->SetTitle("Pelrano Text");
    m_printPane = new PrintPaneText(GetWindow(), this);
    SetMainPane(m_printPane);
    m_textPane =
        new CPane(m_printPane->pageArea(), this, 100, 100, 0, 0, SizingMode::fixed, SizingMode::fixed);
    m_textPane->Prepare();
    setTextSize(preferences().textFontSize);
    GetWindow()->MoveOffscreen();
    GetWindow()->Select();
}

void PreviewText::setText(const UString& text)
{
    // Kept as UTF-16 with its mark, which the reader gives back unchanged.
    m_ownText.clear();
    const char mark[2] = {'\xFF', '\xFE'};
    m_ownText.appendBytes(mark, 2);
    for (char16_t unit : text.text()) {
        const char bytes[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        m_ownText.appendBytes(bytes, 2);
    }
}

void PreviewText::print(PrinterManager& printerManager, QueueDocument& document)
{
    const LifeWatch life = document.life.watch();
    struct Printing {
        PreviewText& controller;
        ~Printing()
        {
            controller.m_source = nullptr;
            controller.m_printingDocument = false;
            controller.m_step = nullptr;
            controller.m_document = nullptr;
            controller.m_reader.reset();
            controller.m_window.clear();
            controller.m_windowText = UString();
            controller.m_worker.reset();
        }
    } printing{*this};
    try {
        m_source = &document.getBodyData();
        m_documentLife = life;
        m_printingDocument = true;
        m_step = &printerManager.step();
        m_document = &document;
        m_wasCurrent = m_step->currentDocument == &document;
        m_events.restart();
        if (const PrintRecord* record = printRecordOf(GetPrinter()->GetPrintRecord()))
            m_printPane->setDefaultPageLayout(*record, preferences());
        m_textPane->FitToEnclosureInterior(true, true);
        runPrintJob(document);
        if (!documentLost())
            printerManager.step().documentFinished(&document, 0);
    } catch (const CException& e) {
        if (documentLost()) {
            // Removed from its queue, or given up by the queue, while its pages were laid out:
            // nothing is left to report.
            logCoreLine("The text's document was removed or given up while it printed");
            return;
        }
        printerManager.step().docProcessedWithError(&document, AppException(e));
    }
}

void PreviewText::startTextPages(std::int32_t, std::int32_t pageHeight)
{
    // The job's waits (the printing system's answers) serve events too.
    checkDocument();
    m_field.reset();
    m_pagesMade = 0;
    m_pageStart = 0;
    m_pageTop = 0;
    m_lastPage = 0;
    m_window.clear();
    m_windowText = UString();
    m_reader = std::make_unique<PrintedTextReader>(m_source != nullptr ? *m_source : m_ownText);
    m_layoutContext = drawingState().printContext;
    m_layoutWindow = printWindow();
    const Preferences& settings = preferences();
    const std::int32_t top = truncated(millimetresToPoints(settings.defaultMarginsMM[1]));
    const std::int32_t bottom = truncated(millimetresToPoints(settings.defaultMarginsMM[3]));
    m_usable = pageHeight - bottom - top;
    // The grid the job may print: as many pages as a job holds, or one for no height limit (the
    // whole text on one page).
    std::int32_t height = 0;
    if (!m_reader->ended())
        height = m_usable > 0 ? kMaxPrintPages * m_usable : m_usable;
    std::int32_t width = 0;
    std::int32_t was = 0;
    m_textPane->GetSize(width, was);
    m_textPane->ChangeSize({0, 0, 0, height - was}, false);
}

void PreviewText::serveEvents()
{
    // A text that makes its pages is no hung job: the queue's time limit counts from its last one.
    if (!m_events.serveDue(m_wasCurrent && !documentLost() ? m_step : nullptr))
        return;
    if (applicationStopped())
        throwAppException(AppException(kErrAborted, UString("The text's print was stopped by the quit")));
    checkDocument();
}

bool PreviewText::documentLost() const
{
    return m_printingDocument &&
           (m_documentLife.ended() || (m_wasCurrent && m_step->currentDocument != m_document));
}

void PreviewText::checkDocument() const
{
    if (documentLost())
        throwAppException(AppException(kErrAborted, UString("The text's document was removed or given up")));
}

void PreviewText::fillWindow(std::size_t units)
{
    if (m_window.size() >= units || m_reader->ended())
        return;
    while (m_window.size() < units && m_reader->read(m_window, units - m_window.size())) {
    }
    m_windowText = UString(m_window);
}

bool PreviewText::makeTextPage()
{
    if (m_reader == nullptr)
        return false;
    // The printing system has answered what the job asked before its pages: from here on the
    // text is laid out.
    if (m_pagesMade == 0)
        logCoreLine("Laying out the text's pages");
    serveEvents();
    // The text of the pages made is let go.
    if (m_pageStart > 0) {
        m_window.erase(0, static_cast<std::size_t>(std::min<std::int64_t>(
                              m_pageStart, static_cast<std::int64_t>(m_window.size()))));
        m_windowText = UString(m_window);
        m_pageStart = 0;
    }
    fillWindow(kPageUnits);
    if (m_window.empty())
        return false;
    if (m_pagesMade >= kMaxPrintPages)
        refuseTooManyPages();

    const Preferences& settings = preferences();
    std::int32_t width = 0;
    std::int32_t height = 0;
    m_textPane->GetSize(width, height);
    // The layout measures as the job measured when it began (the record's page on the
    // window, or the page bitmap of a fax or preview), whatever page the job prints now. The
    // job's own target is back before the events are served.
    auto measureOf = [&](WrappingTextField& field) {
        struct Restore {
            DrawingContext* context;
            ViewWindow* window;
            ~Restore()
            {
                resetPreparedView();
                setPrintTarget(context, window);
            }
        } restore{drawingState().printContext, printWindow()};
        setPrintTarget(m_layoutContext, m_layoutWindow);
        m_printPane->Prepare();
        return field.PrepareMeasure(settings.textFontSize);
    };

    m_field.reset();
    if (m_worker == nullptr)
        m_worker = std::make_unique<LayoutWorker>();
    std::int64_t next = 0;
    for (std::size_t units = kPageUnits;; units *= 4) {
        m_field = std::make_unique<WrappingTextField>(m_textPane, width, m_usable, 0, m_pageTop);
        // The lines are broken on a worker while the events are served; a quit or the document's
        // loss meanwhile ends the page.
        const TextMeasure measure = measureOf(*m_field);
        TextPageWrap page =
            wrapTextPageAway(*m_worker, m_windowText, width, m_usable, measure, m_events.wait(), [this] {
                if (applicationStopped())
                    throwAppException(
                        AppException(kErrAborted, UString("The text's print was stopped by the quit")));
                checkDocument();
            });
        m_field->setText(page.lines);
        next = page.next;
        // A page that reached the end of the piece it had is made again with more of the text.
        if (!page.reachedEnd || m_reader->ended() || units >= kMaxPageUnits)
            break;
        m_field.reset();
        fillWindow(units * 4);
    }
    m_pageStart = std::max<std::int64_t>(next, 1);
    m_pageTop += m_usable;
    ++m_pagesMade;
    if (m_reader->ended() && m_pageStart >= static_cast<std::int64_t>(m_window.size())) {
        // The last page: the text pane is as high as the pages made.
        m_textPane->GetSize(width, height);
        m_textPane->ChangeSize({0, 0, 0, m_pageTop - height}, false);
    }
    return true;
}

bool PreviewText::HasPage(std::int16_t page)
{
    while (m_pagesMade < page) {
        if (!makeTextPage())
            return page == 1;
    }
    return true;
}

void PreviewText::BeginPrinting(std::int16_t first, std::int16_t last)
{
    m_lastPage = last;
    PreviewCoreController::BeginPrinting(first, last);
}

void PreviewText::PrintPage(std::int16_t page)
{
    // The page's field is the only one: it prints as made.
    PreviewCoreController::PrintPage(page);
    if (page >= m_lastPage) {
        while (makeTextPage()) {
        }
    }
}

} // namespace pelrano
