#pragma once

#include <cstdint>
#include <memory>

#include "framework/c_run_array.h"
#include "framework/handle_memory.h"
#include "framework/rect.h"

namespace pelrano {

// The page layout of a document's printer: the print record and the grid of pages the
// document's content is cut into. The content is laid out as columns of given widths and rows
// of given heights (in the print record's units, from (0, 0)); each page shows one tile of
// the grid. Pages are numbered from 1, down the first column first unless SetDownFirst
// (false) orders them across the rows.
//
// This is the part of the document printer that the views need to lay out and print their
// pages (CPane::BeforePrinting and PrintPage); the printing code extends it with the
// destination, the dialogs and the job. Main thread (the thread of the application loop).
class CPrinter {
public:
    // Owns the record handle when one is given (a handle of newPrintRecord).
    explicit CPrinter(Handle printRecord = nullptr);
    CPrinter(const CPrinter&) = delete;
    CPrinter& operator=(const CPrinter&) = delete;
    // Frees the print record's block.
    virtual ~CPrinter();

    // The print record, made zero-filled on first use (the framework's out-of-memory error
    // when it cannot be); later calls answer the same handle. The printing code reads the
    // printer's defaults into a new record.
    virtual Handle GetPrintRecord();

    virtual void SetDownFirst(bool downFirst) { m_downFirst = downFirst; }
    // True only when the grid has at least one column and one row.
    virtual bool HasPageBreaks() const;
    virtual void ClearPageBreaks();
    // A fresh grid of rows x columns pages of the print record's page size (a count below 1
    // gives one).
    virtual void ComputePages(std::int16_t rows, std::int16_t columns);
    // Every column (row) gets that width (height); the count stays, and an empty grid gets one.
    virtual void SetAllColumnWidths(std::int16_t width);
    virtual void SetAllRowHeights(std::int16_t height);
    virtual void GetPageGrid(std::int16_t& rows, std::int16_t& columns) const;
    // The page's place in the grid by the page order. Pages outside 1..rows x columns, or an
    // empty grid, give a place outside the grid.
    virtual void PageToGrid(std::int16_t page, std::int16_t& row, std::int16_t& column) const;
    // The top-left corner of the page's tile: the widths of the columns before it and the
    // heights of the rows above it.
    virtual void PageOrigin(std::int16_t page, Point& origin) const;
    // The page's tile; empty (0, 0, 0, 0) for a page outside the grid.
    virtual void PageRect(std::int16_t page, Rect& rect) const;

private:
    static void fillAll(CRunArray& sizes, std::int32_t size, std::int32_t count);

    Handle m_printRecord;
    bool m_downFirst = true;
    std::unique_ptr<CRunArray> m_columnWidths;
    std::unique_ptr<CRunArray> m_rowHeights;
};

} // namespace pelrano
