#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QRegion>

#include "framework/memory/c_run_array.h"
#include "framework/views/c_panorama.h"

namespace pelrano {

class CTableDragger;
class CTextEnvirons;

// Selection change of a table (info null).
inline constexpr NotificationCode kTableSelectionChanged = notificationCode("TAB0");

// How a table's selection follows the mouse (bits of SetSelectionOptions).
inline constexpr std::uint32_t kTableSingleSelection = 1; // no shift / control extension; no Select All
inline constexpr std::uint32_t kTableDragReplaces = 2;    // a drag's first click replaces even in add mode
inline constexpr std::uint32_t kTableAlwaysAdd = 4;       // dragging adds cells
inline constexpr std::uint32_t kTableAlwaysRectangle = 8; // dragging selects the rectangle from the anchor

// A grid line: drawn only when width is above 0, with the pen mode and pattern given.
struct TableLineStyle {
    std::int16_t width = 0;
    std::int16_t penMode = 13;
    std::uint8_t pattern = 4;
};

// The framework's grid pane: a panorama of rows and columns of cells, row heights and column
// widths in pixels (run arrays, so uniform tables cost one run), a selection of arbitrary
// cells, keyboard and mouse selection, grid lines, an optional focus border while it is the
// command target, and printing cut at cell edges.
//
// Cells are {h = column, v = row} from 0; a cell rectangle {left, top, right, bottom} covers
// columns left..right-1 and rows top..bottom-1. The selection is a region of unit squares in
// cell coordinates: cell (c, r) is selected exactly when the point (c, r) lies in it.
// Selection changes are broadcast to dependents as 'TAB0' (info null). Pixel positions are
// the pane's frame coordinates; cell (0, 0) starts at the origin, the interior's top-left at
// creation.
//
// Subclasses give the cells their content through GetCellText, PaintCell or EraseCell.
// Main thread only.
class CTable : public CPanorama {
public:
    // The panorama's arguments. Accepts clicks, can be the command target, draws by rows, no
    // rows or columns; text font 1, size 12; default cell size (width, or 50 scaled when it
    // is 0; line height + 2).
    CTable(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
           std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing);
    ~CTable() override;

    CTable* IsA(ClassId id) override;

    // Sizes and geometry.
    // Cell at a frame point; true when the point lies in the bounds and both coordinates are
    // at least 0.
    virtual bool FindCell(std::int32_t h, std::int32_t v, Point& cell);
    virtual void EraseCell(std::int32_t column, std::int32_t row, const Rect& rect);
    // Whether a cell's text is drawn light: the cell is selected in an active table and the
    // highlight behind it has a red component below 128.
    virtual bool DrawsLightText(std::int32_t column, std::int32_t row);
    // A value above 0 replaces the default width / height; the scroll pane's steps follow.
    virtual void SetStandardCellSize(std::int32_t width, std::int32_t height);
    virtual void SetDefaultCellSizeScaled(std::int32_t width, std::int32_t height);
    virtual void SetDrawByColumns(bool byColumns) { m_drawByColumns = byColumns; }
    // Inserts `count` rows after `afterRow` (-1: at the top), clamped into the table, with the
    // height of that row (row 0 at the top, the default when the table is empty).
    virtual void AddRows(std::int32_t count, std::int32_t afterRow);
    virtual void AddCols(std::int32_t count, std::int32_t afterColumn);
    // Deletes up to `count` rows from `firstRow` (clamped to the last row); their cells are
    // deselected, later rows keep their selection's cell coordinates.
    virtual void DeleteRows(std::int32_t count, std::int32_t firstRow);
    virtual void DeleteCols(std::int32_t count, std::int32_t firstColumn);
    virtual void SetRowHeight(std::int32_t row, std::int32_t height);
    virtual void SetColWidth(std::int32_t column, std::int32_t width);
    virtual void SetColWidthScaled(std::int32_t column, std::int32_t width);
    virtual Rect GetTableSize() const { return m_cellBounds; }
    virtual std::int16_t GetNumRows() const { return static_cast<std::int16_t>(m_cellBounds.bottom); }
    virtual std::int16_t GetNumCols() const { return static_cast<std::int16_t>(m_cellBounds.right); }
    // -1 outside the table.
    virtual std::int32_t GetRowHeight(std::int32_t row) const;
    virtual std::int32_t GetColWidth(std::int32_t column) const;
    virtual std::int32_t RowTop(std::int32_t row) const;
    virtual std::int32_t ColLeft(std::int32_t column) const;

    // Selection.
    virtual const QRegion& GetSelectionRegion() const { return m_selection; }
    virtual std::uint32_t GetSelectionOptions() const { return m_selectionOptions; }
    // The cell's pixels; empty outside the table.
    virtual void GetCellRect(std::int32_t column, std::int32_t row, Rect& rect) const;
    virtual bool IsCellSelected(std::int32_t column, std::int32_t row) const;
    // The next cell across (wrapping to the next row when down is set too) or down; false at
    // the end, outside the table or with neither flag.
    virtual bool NextCell(bool across, bool down, Point& cell) const;
    // Without search: whether the cell is selected. With search: the first selected cell from
    // it in row order. False when nothing is selected or the cell is outside the table.
    virtual bool GetFirstSelected(bool search, Point& cell) const;
    // -1 when v lies above 0 or at or below the bounds' bottom, or above the first row.
    virtual std::int32_t FindRow(std::int32_t v) const;
    virtual std::int32_t FindCol(std::int32_t h) const;
    // Clipped to the bounds: the cells under the corners.
    virtual void PixelsToCellRect(const Rect& pixels, Rect& cells) const;
    // Clipped to the table; false and empty when nothing is left.
    virtual bool CellRectToPixels(const Rect& cells, Rect& pixels) const;
    // Runs the double-click command when there is one.
    virtual void HandleDoubleClick(std::int32_t column, std::int32_t row, std::uint32_t modifiers,
                                   const EventRecord& event);
    virtual void PointToCell(const Point& point, Point& cell) const;
    virtual void SetDoubleClickCommand(std::int32_t command) { m_doubleClickCommand = command; }
    virtual void InvalidateCell(std::int32_t column, std::int32_t row);
    virtual void RefreshCellRect(const Rect& cells);
    virtual void SetShowFocusBorder(bool show) { m_showFocusBorder = show; }
    virtual void SetRowBorder(std::int16_t width, std::int16_t penMode, std::uint8_t pattern);
    virtual void SetColBorder(std::int16_t width, std::int16_t penMode, std::uint8_t pattern);
    virtual void SetSelectionOptions(std::uint32_t options) { m_selectionOptions = options; }
    virtual void SelectRow(std::int32_t row, bool extend, bool redraw);
    virtual void SelectCell(std::int32_t column, std::int32_t row, bool extend, bool redraw);
    virtual void SelectCellRect(const Rect& cells, bool extend, bool redraw);
    virtual void DeselectCell(std::int32_t column, std::int32_t row, bool redraw);
    virtual void DeselectCellRect(const Rect& cells, bool redraw);
    virtual void DeselectAll(bool redraw);
    // The row of the first selected cell, or -1.
    virtual std::int32_t GetSelectedRow() const;
    virtual void MakeEnvironment();
    // The bounds become the size of all cells; a position past the end is pulled back.
    virtual void UpdateBounds();
    virtual std::unique_ptr<CTableDragger> MakeDragger(std::uint32_t modifiers);
    virtual void HandleClickOutsideCells(std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                                         const EventRecord& event);
    virtual void PaintRow(std::int32_t row, std::int32_t firstColumn, std::int32_t lastColumn,
                          bool repaintSelected);
    virtual void PaintColumn(std::int32_t column, std::int32_t firstRow, std::int32_t lastRow,
                             bool repaintSelected);
    virtual void PaintCell(std::int32_t column, std::int32_t row, const Rect& rect);
    virtual void DrawGrid(const Rect& cells);
    // Erases and paints every cell of the rectangle (the flag is not used).
    virtual void PaintCells(const Rect& cells, bool flag);
    virtual void HighlightRegion(const QRegion& region, bool flag);
    // By default "row,column"; at most 255 bytes (Windows-1252).
    virtual void GetCellText(std::int32_t column, std::int32_t row, std::int32_t width, std::string& text);

    // Overrides.
    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    void HandleKeyRepeat(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    // 23 selects every cell.
    void ExecuteCommand(std::int32_t command) override;
    void RefreshMenus() override;
    bool BecomeTarget(bool become) override;
    void Activate() override;
    void Deactivate() override;
    void HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                     std::uint32_t when) override;
    bool IsClickNear(std::int32_t h1, std::int32_t v1, std::int32_t h2, std::int32_t v2) const override;
    void Draw(const Rect& area) override;
    // Page breaks on cell edges; a column (row) wider than a page is cut at the page size.
    void BeforePrinting(CPrinter& printer, std::int32_t pageWidth, std::int32_t pageHeight) override;
    void SetScrollPane(CScrollPane* pane) override;
    void ScrollToSelection() override;

    bool GetClipToAperture() const { return m_clipToAperture; }
    void SetClipToAperture(bool clip) { m_clipToAperture = clip; }
    Point GetTextInset() const { return m_textInset; }
    Point GetCellOrigin() const { return m_origin; }

    static ClassId classId();

protected:
    // Selects the cell moved by (dh, dv) from the one selected cell (cell (0, 0) with nothing
    // selected), then scrolls it into view.
    void moveSelectionBy(std::int32_t dh, std::int32_t dv);
    // The cell rectangle clipped to the table.
    Rect clipToTable(const Rect& cells) const;
    void broadcastSelection();

private:
    void insertSizes(CRunArray& sizes, std::int32_t& total, std::int32_t count, std::int32_t after,
                     std::int16_t fallback);
    void deleteSizes(CRunArray& sizes, std::int32_t& total, std::int32_t count, std::int32_t first);
    void passStepsToScrollPane();
    // The 0-based index of the row (column) holding a position, sizes starting at `start`;
    // -1 before 0, at or past `end`, or before the first.
    static std::int32_t findIndex(const CRunArray& sizes, std::int32_t position, std::int32_t start,
                                  std::int32_t end);
    // The smallest cell rectangle holding a region of cells; empty for an empty region.
    static Rect boundsOf(const QRegion& region);
    // One cell of Draw: skipped outside the clip area when clipping; erased first when asked;
    // a selected cell painted again with repaintSelected.
    void paintCellInDraw(std::int32_t column, std::int32_t row, bool erase, bool repaintSelected);
    // Page breaks along one direction: sizes and their start, the page size and the end.
    void setBreaks(CPrinter& printer, bool columns, std::int32_t pageSize);

    Rect m_cellBounds;
    Point m_origin;
    QRegion m_selection;
    CRunArray m_rowHeights{3};
    CRunArray m_colWidths{3};
    bool m_drawByColumns = false;
    std::int16_t m_defaultRowHeight = 0;
    std::int16_t m_defaultColWidth = 0;
    std::uint32_t m_selectionOptions = 0;
    std::int32_t m_descent = 0;
    std::int32_t m_ascent = 0;
    std::int32_t m_leading = 0;
    std::int32_t m_widMax = 0;
    Point m_textInset;
    std::int32_t m_doubleClickCommand = 0;
    bool m_showFocusBorder = false;
    bool m_clipToAperture = false;
    Rect m_clipArea;
    TableLineStyle m_rowBorder;
    TableLineStyle m_colBorder;
};

} // namespace pelrano
