/*
 * Keeps a print record and a page grid, and turns page numbers into tiles of that grid. The grid
 * is two run arrays, column widths and row heights, counted from 1; a page number becomes a row
 * and column, and the sizes before that place add up to the tile's corner. GetPrintRecord makes
 * the record on first use, and the geometry, the setup dialog and ComputePages all reach it that
 * way. The grid must be filled, by ComputePages or by setting breaks or sizes, before pages can be
 * located.
 */
#include "framework/printing/c_printer.h"

#include <algorithm>

#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "framework/loop/framework_hooks.h"
#include "framework/printing/print_record.h"
#include "framework/printing/print_system.h"

namespace pelrano {

namespace {

constexpr std::int16_t kGridBlockSize = 4;

std::int16_t countOf(const CRunArray& sizes)
{
    return static_cast<std::int16_t>(sizes.GetNumItems());
}

} // namespace

CPrinter::CPrinter(Handle printRecord) : CPrinter(nullptr, printRecord, nullptr)
{
}

CPrinter::CPrinter(PrintedDocument* document, Handle printRecord, PrintSystem* system)
    : m_document(document), m_system(system), m_printRecord(printRecord),
      m_columnWidths(std::make_unique<CRunArray>(kGridBlockSize)),
      m_rowHeights(std::make_unique<CRunArray>(kGridBlockSize))
{
}

CPrinter::~CPrinter()
{
    disposeHandle(m_printRecord);
}

PrintSystem& CPrinter::system()
{
    PrintSystem* system = m_system != nullptr ? m_system : printSystem();
    if (system == nullptr)
        throwAppException(AppException(105, "No print system"));
    return *system;
}

Handle CPrinter::GetPrintRecord()
{
    if (m_printRecord == nullptr) {
        m_printRecord = newPrintRecord();
        PrintSystem* system = m_system != nullptr ? m_system : printSystem();
        if (system != nullptr)
            system->getPrinterDefaults(*printRecordOf(m_printRecord), true, GetPrinterName(),
                                       GetPaperBinName());
    }
    return m_printRecord;
}

void CPrinter::FreePrintRecord()
{
    // The device handles are reached through the record, so they go before its block does.
    // Clearing the member afterwards keeps the destructor from disposing of the same handle twice.
    if (PrintRecord* record = printRecordOf(m_printRecord))
        freePrintRecordDevHandles(*record);
    disposeHandle(m_printRecord);
    m_printRecord = nullptr;
}

void CPrinter::SetFaxDestination(const UString& number, const UString& recipient)
{
    m_destination = PrintDestination::fax;
    m_faxNumber = number;
    m_faxRecipient = recipient;
}

void CPrinter::GetPageGeometry(Rect& paper, Rect& page, std::int16_t& resolutionH, std::int16_t& resolutionV)
{
    const PrintRecord* record = printRecordOf(GetPrintRecord());
    if (record == nullptr) {
        paper = {};
        page = {};
        resolutionH = 0;
        resolutionV = 0;
        return;
    }
    paper = {record->paperRect.left, record->paperRect.top, record->paperRect.right,
             record->paperRect.bottom};
    page = {record->pageRect.left, record->pageRect.top, record->pageRect.right, record->pageRect.bottom};
    resolutionH = record->horizontalResolution;
    resolutionV = record->verticalResolution;
}

bool CPrinter::ShowPageSetup()
{
    bool result = true;
    PrintRecord* record = printRecordOf(GetPrintRecord());
    // Declared before OpenPrinting, so printing is closed on every way out, including the error
    // that failIfError may raise.
    ClosePrintingOnExit close{*this};
    if (OpenPrinting(true) && record != nullptr) {
        result = system().styleDialog(*record);
        failIfError(system().lastDialogError());
    }
    if (result)
        ClearPageBreaks();
    return result;
}

bool CPrinter::CanShowDialogs()
{
    return !isServiceMode();
}

bool CPrinter::HasPageBreaks() const
{
    return countOf(*m_columnWidths) > 0 && countOf(*m_rowHeights) > 0;
}

void CPrinter::ClearPageBreaks()
{
    m_columnWidths->DeleteAllValues();
    m_rowHeights->DeleteAllValues();
}

void CPrinter::fillAll(CRunArray& sizes, std::int32_t size, std::int32_t count)
{
    // The count arrives by value, so a caller may read it from the very array that is emptied
    // here.
    sizes.DeleteAllValues();
    sizes.InsertValues(1, size, std::max<std::int32_t>(1, count));
}

void CPrinter::ComputePages(std::int16_t rows, std::int16_t columns)
{
    // Emptied before the record is looked at: without a record the grid stays empty and
    // HasPageBreaks answers false, rather than old sizes living on.
    ClearPageBreaks();
    const PrintRecord* record = printRecordOf(GetPrintRecord());
    if (record == nullptr)
        return;
    fillAll(*m_columnWidths, record->pageRect.right - record->pageRect.left, columns);
    fillAll(*m_rowHeights, record->pageRect.bottom - record->pageRect.top, rows);
}

void CPrinter::SetAllColumnWidths(std::int16_t width)
{
    fillAll(*m_columnWidths, width, countOf(*m_columnWidths));
}

void CPrinter::SetAllRowHeights(std::int16_t height)
{
    fillAll(*m_rowHeights, height, countOf(*m_rowHeights));
}

void CPrinter::setSize(CRunArray& sizes, std::int16_t index, std::int16_t size)
{
    // An index from 1 to the count replaces that entry; any other index appends one entry at the
    // end, whatever its value. With two columns, setting column 7 makes column 3.
    if (index >= 1 && index <= countOf(sizes))
        sizes.SetValue(index, size);
    else
        sizes.InsertValues(countOf(sizes) + 1, size, 1);
}

void CPrinter::SetColumnWidth(std::int16_t column, std::int16_t width)
{
    setSize(*m_columnWidths, column, width);
}

void CPrinter::SetRowHeight(std::int16_t row, std::int16_t height)
{
    setSize(*m_rowHeights, row, height);
}

void CPrinter::SetColumnBreak(std::int16_t column, std::int32_t position)
{
    // Only widths are stored, so breaks have to be set from left to right, and a later change of
    // one width moves all breaks after it. With widths 500 and 300, a break of column 3 at 1100
    // gives 1100 - 800 = 300.
    const auto before = static_cast<std::int32_t>(m_columnWidths->SumRange(1, column - 1));
    SetColumnWidth(column, static_cast<std::int16_t>(position - before));
}

void CPrinter::SetRowBreak(std::int16_t row, std::int32_t position)
{
    const auto before = static_cast<std::int32_t>(m_rowHeights->SumRange(1, row - 1));
    SetRowHeight(row, static_cast<std::int16_t>(position - before));
}

void CPrinter::GetPageGrid(std::int16_t& rows, std::int16_t& columns) const
{
    rows = countOf(*m_rowHeights);
    columns = countOf(*m_columnWidths);
}

void CPrinter::PageToGrid(std::int16_t page, std::int16_t& row, std::int16_t& column) const
{
    std::int16_t rows = 0;
    std::int16_t columns = 0;
    GetPageGrid(rows, columns);
    // Row 0 and column 0 mark a page outside the grid. The product is computed as int, so a large
    // grid does not overflow the 16-bit counts.
    if (rows < 1 || columns < 1 || page < 1 || page > rows * columns) {
        row = 0;
        column = 0;
        return;
    }
    // Counting from 0 lets division and remainder give the place. Page 4 in a grid of 2 rows and 3
    // columns has k = 3: down first it is column 2, row 2; across first it is row 2, column 1.
    const int k = page - 1;
    if (m_downFirst) {
        column = static_cast<std::int16_t>(k / rows + 1);
        row = static_cast<std::int16_t>(k % rows + 1);
    } else {
        row = static_cast<std::int16_t>(k / columns + 1);
        column = static_cast<std::int16_t>(k % columns + 1);
    }
}

void CPrinter::PageOrigin(std::int16_t page, Point& origin) const
{
    std::int16_t row = 0;
    std::int16_t column = 0;
    PageToGrid(page, row, column);
    origin = {static_cast<std::int32_t>(m_columnWidths->SumRange(1, column - 1)),
              static_cast<std::int32_t>(m_rowHeights->SumRange(1, row - 1))};
}

void CPrinter::PageRect(std::int16_t page, Rect& rect) const
{
    std::int16_t row = 0;
    std::int16_t column = 0;
    PageToGrid(page, row, column);
    // PageToGrid zeroes row and column together, so testing the row is enough to keep GetValue
    // from an index of 0.
    if (row == 0) {
        rect = {};
        return;
    }
    Point origin;
    PageOrigin(page, origin);
    rect = {origin.h, origin.v, origin.h + m_columnWidths->GetValue(column),
            origin.v + m_rowHeights->GetValue(row)};
}

} // namespace pelrano
