/*
 * Divides a printout into a grid of pages, kept as one list of column widths and one of row
 * heights. ComputePages fills both from the page rectangle of the print record; the page functions
 * then turn a page number, counted from 1, into a grid cell, its origin and its rectangle. Until
 * the lists are filled, no page number is valid.
 */
#include "framework/c_printer.h"

#include <algorithm>

#include "framework/print_record.h"

namespace pelrano {

namespace {

constexpr std::int16_t kGridBlockSize = 4;

std::int16_t countOf(const CRunArray& sizes)
{
    return static_cast<std::int16_t>(sizes.GetNumItems());
}

} // namespace

CPrinter::CPrinter(Handle printRecord)
    : m_printRecord(printRecord), m_columnWidths(std::make_unique<CRunArray>(kGridBlockSize)),
      m_rowHeights(std::make_unique<CRunArray>(kGridBlockSize))
{
}

CPrinter::~CPrinter()
{
    // The printer owns the record, whether it was passed to the constructor or made by
    // GetPrintRecord.
    disposeHandle(m_printRecord);
}

Handle CPrinter::GetPrintRecord()
{
    if (m_printRecord == nullptr)
        m_printRecord = newPrintRecord();
    return m_printRecord;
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
    sizes.DeleteAllValues();
    // At least one entry is inserted, so a count of 0 or less still gives one column or row.
    sizes.InsertValues(1, size, std::max<std::int32_t>(1, count));
}

void CPrinter::ComputePages(std::int16_t rows, std::int16_t columns)
{
    // Cleared first, so that without a record no old grid remains and HasPageBreaks is false.
    ClearPageBreaks();
    const PrintRecord* record = printRecordOf(GetPrintRecord());
    if (record == nullptr)
        return;
    fillAll(*m_columnWidths, record->pageRect.right - record->pageRect.left, columns);
    fillAll(*m_rowHeights, record->pageRect.bottom - record->pageRect.top, rows);
}

void CPrinter::SetAllColumnWidths(std::int16_t width)
{
    // The count is read as an argument, before fillAll deletes the entries. An empty list ends up
    // with one column.
    fillAll(*m_columnWidths, width, countOf(*m_columnWidths));
}

void CPrinter::SetAllRowHeights(std::int16_t height)
{
    fillAll(*m_rowHeights, height, countOf(*m_rowHeights));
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
    // Row 0 and column 0 mark a page outside the grid; valid cells start at 1.
    if (rows < 1 || columns < 1 || page < 1 || page > rows * columns) {
        row = 0;
        column = 0;
        return;
    }
    // With 3 rows and 2 columns, page 4 has k = 3: down first it is row 1, column 2; across first
    // it is row 2, column 2.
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
    // The origin is the sum of the columns to the left and the rows above. For column 1 the range
    // is 1 to 0, which names no column.
    origin = {static_cast<std::int32_t>(m_columnWidths->SumRange(1, column - 1)),
              static_cast<std::int32_t>(m_rowHeights->SumRange(1, row - 1))};
}

void CPrinter::PageRect(std::int16_t page, Rect& rect) const
{
    std::int16_t row = 0;
    std::int16_t column = 0;
    PageToGrid(page, row, column);
    // Tested before the sizes are read, as there is no entry 0; such a page gets the default
    // rectangle.
    if (row == 0) {
        rect = {};
        return;
    }
    Point origin;
    PageOrigin(page, origin);
    // With columns 500 wide and rows 700 high, the cell in row 2, column 2 spans 500 to 1000
    // across and 700 to 1400 down.
    rect = {origin.h, origin.v, origin.h + m_columnWidths->GetValue(column), origin.v + m_rowHeights->GetValue(row)};
}

} // namespace pelrano
