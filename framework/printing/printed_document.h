#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

class CPrinter;
class ViewWindow;

// What a document gives its printer (CPrinter) to print: its layout into the printer's page
// grid, its pages drawn into the framework's print context, and the window whose views draw.
// Thread: the thread that prints.
class PrintedDocument {
public:
    virtual ~PrintedDocument() = default;

    // Lays the document out: the printer's ComputePages (or ClearPageBreaks for nothing).
    virtual void PreparePrinting(CPrinter& printer) = 0;
    // Printing of pages first..last begins (the main pane's StartPrinting).
    virtual void BeginPrinting(std::int16_t first, std::int16_t last) = 0;
    // Whether the document has the page (counting from 1): asked before each page is printed,
    // so a document that lays itself out as it prints ends its job at its last page, within the
    // grid it gave. Here always true. May raise, which ends the job as a failure.
    virtual bool HasPage(std::int16_t) { return true; }
    // Draws one page into the print context.
    virtual void PrintPage(std::int16_t page) = 0;
    // Printing ended, also after a failure.
    virtual void AfterPrinting() = 0;
    // The window whose views print; null when none.
    virtual ViewWindow* printWindow() = 0;
    // The title of the document's window (the job's default name on the main thread).
    virtual UString windowTitle() = 0;

    // The number of pages: laid out first when the printer has no grid; raises kErrSystemCall for
    // more than kMaxPrintPages.
    std::int16_t CountPages(CPrinter& printer);
    // Swaps first and last when first is greater, lowers last to the page count when it is at
    // or beyond it, then BeginPrinting(first, last).
    void PrintPagesInRange(CPrinter& printer, std::int16_t& first, std::int16_t& last);
};

inline constexpr std::int16_t kMaxPrintPages = 999;

} // namespace pelrano
