#include "printing/text/preview_text.h"

#include <algorithm>
#include <string>

#include "core/bytes/data_source.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/code_page.h"
#include "core/time/units.h"
#include "framework/drawing/drawing_text.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/text/mac_roman.h"
#include "framework/text/wrapping_text_field.h"
#include "framework/windows/c_window.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "settings/preferences.h"

namespace pelrano {

UString decodePrintedText(DataSource& bytes)
{
    UString text(bytes, 0, -1);
    std::u16string units = text.text();
    std::replace(units.begin(), units.end(), u'\r', u' ');
    const std::int32_t tag = text.getCodePage();
    text.adoptBuffer(std::move(units));
    text.setCodePage(tag);
    if (tag != kCodePageBytes)
        return text;
    // Neither marked nor UTF-8: the bytes of an old Macintosh text.
    std::string roman;
    roman.reserve(text.text().size());
    for (char16_t unit : text.text())
        roman += static_cast<char>(unit & 0xff);
    macRomanToAnsi(roman.data());
    return UString(roman.data(), static_cast<std::int64_t>(roman.size()));
}

PrintPaneText::PrintPaneText(CView* enclosure, PreviewText* controller)
    : PrintPane(enclosure, controller), m_controller(controller)
{
}

PrintPaneText::~PrintPaneText() = default;

void PrintPaneText::BeforePrinting(CPrinter& printer, std::int32_t pageWidth, std::int32_t pageHeight)
{
    if (const PrintRecord* record = printRecordOf(printer.GetPrintRecord()))
        m_controller->buildTextPages(record->pageRect.right, record->pageRect.bottom);
    PrintPane::BeforePrinting(printer, pageWidth, pageHeight);
}

PreviewText::PreviewText(Preferences& preferences) : PreviewCoreController(preferences, true)
{
    BuildWindow();
}

PreviewText::~PreviewText()
{
    m_pageFields.clear();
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

void PreviewText::print(PrinterManager& printerManager, QueueDocument& document)
{
    try {
        m_text = decodePrintedText(document.getBodyData());
        if (const PrintRecord* record = printRecordOf(GetPrinter()->GetPrintRecord()))
            m_printPane->setDefaultPageLayout(*record, preferences());
        m_textPane->FitToEnclosureInterior(true, true);
        runPrintJob(document);
        printerManager.step().documentFinished(&document, 0);
    } catch (const CException& e) {
        printerManager.step().docProcessedWithError(&document, AppException(e));
    }
}

void PreviewText::buildTextPages(std::int32_t, std::int32_t pageHeight)
{
    m_pageFields.clear();
    m_shownField = -1;
    m_printPane->Prepare();
    const Preferences& settings = preferences();
    const std::int32_t top = truncated(millimetresToPoints(settings.defaultMarginsMM[1]));
    const std::int32_t bottom = truncated(millimetresToPoints(settings.defaultMarginsMM[3]));
    const std::int32_t usable = pageHeight - bottom - top;
    std::int32_t width = 0;
    std::int32_t height = 0;
    m_textPane->GetSize(width, height);

    std::int64_t index = 0;
    std::int32_t pageTop = 0;
    while (index < m_text.length()) {
        auto& field = m_pageFields.emplace_back(
            std::make_unique<WrappingTextField>(m_textPane, width, usable, 0, pageTop));
        std::int32_t used = 0;
        std::int64_t next = field->WrapText(m_text, index, width, usable, settings.textFontSize, &used);
        if (field->text().isEmpty() && used > 0 && next <= index + 1) {
            // The usable height is below one line: the page still takes one line, so that
            // every page moves the text on.
            next = field->WrapText(m_text, index, width, used + 1, settings.textFontSize, nullptr);
        }
        index = std::max(next, index + 1);
        pageTop += usable;
    }
    m_textPane->GetSize(width, height);
    m_textPane->ChangeSize({0, 0, 0, pageTop - height}, false);
}

void PreviewText::PrintPage(std::int16_t page)
{
    // Fields are made shown: the first page hides all but its own, later pages swap two, so a
    // job's pages take time linear in their number.
    const auto shown = static_cast<std::size_t>(page - 1);
    if (m_shownField < 0) {
        for (std::size_t i = 0; i < m_pageFields.size(); ++i)
            m_pageFields[i]->SetVisible(i == shown);
    } else {
        if (static_cast<std::size_t>(m_shownField) < m_pageFields.size())
            m_pageFields[static_cast<std::size_t>(m_shownField)]->SetVisible(false);
        if (shown < m_pageFields.size())
            m_pageFields[shown]->SetVisible(true);
    }
    m_shownField = static_cast<std::int64_t>(shown);
    PreviewCoreController::PrintPage(page);
}

} // namespace pelrano
