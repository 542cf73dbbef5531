#pragma once

#include <cstdint>

#include "framework/windows/c_pane.h"

namespace pelrano {

class Preferences;
struct PrintRecord;

// The main pane of every print controller that draws its content itself. Its page area holds
// the content panes; the print pane keeps the page margins (points), places the page area
// inside them, tells the printer how many pages the content needs (a grid of usable page
// areas, or one page with onePage set), and for each page moves the content so that the page's
// slice lies inside the margins, draws it and blanks the margins.
//
// Owned by its enclosure (the controller's window). Main thread.
class PrintPane : public CPane {
public:
    PrintPane(CView* enclosure, CBureaucrat* nextHandler);

    // Margins in millimetres (left, top, right, bottom), each turned into whole points
    // (truncated); the print pane takes the size of the record's page rectangle and the page
    // area the part inside the margins.
    void setPageLayout(const PrintRecord& record, const double marginsMM[4]);
    // setPageLayout with the settings' default margins.
    void setDefaultPageLayout(const PrintRecord& record, const Preferences& preferences);

    // Over the direct children of the page area: the largest right + left and bottom + top of
    // their frames in the page area's coordinates.
    void GetExtent(std::int32_t& width, std::int32_t& height) const override;
    // One page with onePage; else rows and columns of usable areas covering the extent (at
    // least 1 each); every column one page width wide and every row one page height high.
    void BeforePrinting(CPrinter& printer, std::int32_t pageWidth, std::int32_t pageHeight) override;
    // Places the page area for the page's slice, draws, then blanks the four margin strips.
    void PrintPage(std::int16_t page, std::int32_t pageWidth, std::int32_t pageHeight,
                   CPrinter& printer) override;

    CPane* pageArea() const { return m_pageArea; }
    std::int32_t leftMargin() const { return m_left; }
    std::int32_t topMargin() const { return m_top; }
    std::int32_t rightMargin() const { return m_right; }
    std::int32_t bottomMargin() const { return m_bottom; }

    // One page whatever the content's size (the image controller's jobs).
    bool onePage = false;

private:
    CPane* m_pageArea = nullptr;
    std::int32_t m_left = 0;
    std::int32_t m_top = 0;
    std::int32_t m_right = 0;
    std::int32_t m_bottom = 0;
};

// The grid of usable page areas that content of the extent needs; at least 1 by 1.
void printPageGrid(std::int32_t extentWidth, std::int32_t extentHeight, std::int32_t usableWidth,
                   std::int32_t usableHeight, std::int16_t& rows, std::int16_t& columns);

} // namespace pelrano
