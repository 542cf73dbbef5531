/*
 * Tests tables inside a real window: cell geometry, changes of rows, selection by calls, keys and
 * mouse, painting, the focus border and a pane that follows an array. The fixture supplies the
 * director and window, and makeTable lays out 40 x 20 cells at a fixed place so that expected
 * pixels can be worked out by hand. Mouse tests mostly go through drag, which queues its moves on
 * the event loop before it sends the press, because the press does not return while the table
 * tracks. Selections are read back as text with selectedCells.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QCursor>
#include <QPalette>

#include "framework/memory/c_array.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/notice_recorder.h"
#include "framework/support/pinned_look.h"
#include "framework/tables/c_array_pane.h"
#include "framework/tables/c_table.h"
#include "framework/tables/c_table_border.h"
#include "framework/tables/c_table_dragger.h"
#include "framework/views/c_scroll_pane.h"
#include "framework/windows/mouse_tracking.h"
#include "platform/event_loop.h"

namespace pelrano {
namespace {

using test::DesktopTest;
using test::WindowDirector;

// Records the commands the menu refresh enables.
class EnabledCommands : public CMenuLink {
public:
    void RefreshMenus() override {}
    void EnableCommand(std::int32_t command) override { enabled->push_back(command); }
    void SetCommandText(std::int32_t, std::string_view) override {}
    // Shared, so that the fixture can still read the list after the link itself has been handed to
    // the application.
    std::shared_ptr<std::vector<std::int32_t>> enabled = std::make_shared<std::vector<std::int32_t>>();
};

// The selected cells, in row order, as "column,row" texts.
std::vector<std::string> selectedCells(const CTable& table)
{
    // Rows are the outer loop, so expected lists must be written row by row: "2,1" comes before
    // "1,2".
    std::vector<std::string> cells;
    for (std::int32_t row = 0; row < table.GetNumRows(); ++row)
        for (std::int32_t column = 0; column < table.GetNumCols(); ++column)
            if (table.IsCellSelected(column, row))
                cells.push_back(std::to_string(column) + "," + std::to_string(row));
    return cells;
}

class TableTest : public DesktopTest {
protected:
    void prepareApplication(test::DesktopApplication& application) override
    {
        // The fixture copies the list's pointer before the link is returned, since it keeps no
        // hold on the link afterwards.
        application.makeMenuBar = [this] {
            auto link = std::make_unique<EnabledCommands>();
            enabled = link->enabled;
            return link;
        };
    }
    void SetUp() override
    {
        test::pinLook();
        // The director is built on `app`, which comes from the base class, so the base set-up has
        // to run first.
        DesktopTest::SetUp();
        director = new WindowDirector(app.get(), {10, 10, 410, 310});
        window = director->GetWindow();
    }
    void TearDown() override
    {
        // Clears the button state so that a press without its release cannot reach into the next
        // test.
        setButtonDownFlag(false);
        DesktopTest::TearDown();
    }

    // A table at (10, 10) of the window with columns x rows cells of 40 x 20.
    CTable* makeTable(std::int32_t columns, std::int32_t rows, std::int32_t width = 300,
                      std::int32_t height = 200)
    {
        auto* table = new CTable(window, window, width, height, 10, 10, SizingMode::fixed, SizingMode::fixed);
        table->SetStandardCellSize(40, 20);
        table->AddCols(columns, -1);
        table->AddRows(rows, -1);
        return table;
    }
    // Gives the middle of a cell in window coordinates, ready for mouse events. For cell (1, 1) of
    // a table from makeTable the rectangle is {40, 20, 80, 40}, its centre (60, 30), and the
    // table's place at (10, 10) makes that (70, 40).
    QPoint cellCentre(const CTable& table, std::int32_t column, std::int32_t row) const
    {
        Rect rect;
        table.GetCellRect(column, row, rect);
        Point centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        table.FrameToWindowPoint(centre);
        return {centre.h, centre.v};
    }
    void sendMouseWith(QEvent::Type type, QPoint local, Qt::KeyboardModifiers modifiers)
    {
        WindowCanvas& canvas = window->canvasWidget();
        // A release reports no button as held any more, although the left button is still the one
        // that caused the event.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(local), QPointF(canvas.mapToGlobal(local)), Qt::LeftButton, held,
                          modifiers, test::testMouse());
        // Delivery is direct: this returns only when the canvas has finished handling the event,
        // including any tracking a press starts.
        QCoreApplication::sendEvent(&canvas, &event);
    }
    // Presses on the first point with the modifiers, moves the cursor through the others one
    // loop step at a time while the table tracks, and releases on the last.
    void drag(std::vector<QPoint> path, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        WindowCanvas& canvas = window->canvasWidget();
        QCursor::setPos(canvas.mapToGlobal(path.front()));
        const QPoint last = path.back();
        // The steps are the points after the first. A path of one point has none, so step 0 is
        // already the release and the drag is a plain click.
        auto steps = std::make_shared<std::vector<QPoint>>(path.begin() + 1, path.end());
        // The function holds a pointer to itself so that each step can queue the next. That is a
        // cycle, which is broken by emptying the function after the press returns.
        auto next = std::make_shared<std::function<void(std::size_t)>>();
        *next = [this, steps, next, modifiers, last, &canvas](std::size_t i) {
            // With points A, B, C, the press falls on A, step 0 moves to B, step 1 moves to C and
            // step 2 releases on C.
            if (i == steps->size()) {
                sendMouseWith(QEvent::MouseButtonRelease, last, modifiers);
                return;
            }
            // Moves are made by placing the real cursor, with no move event sent. The next step is
            // posted and not called, which gives the tracking loop a turn at each position.
            QCursor::setPos(canvas.mapToGlobal((*steps)[i]));
            app->GetEventLoop().post([next, i] {
                if (*next)
                    (*next)(i + 1);
            });
        };
        // A press that starts no tracking leaves the first step queued: it must do nothing when
        // a later loop runs it.
        app->GetEventLoop().post([next] {
            if (*next)
                (*next)(0);
        });
        // The first step must already be queued here: while the table tracks, the steps run from
        // inside this call, and one of them sends the release that ends it.
        sendMouseWith(QEvent::MouseButtonPress, path.front(), modifiers);
        *next = nullptr;
        // If nothing was tracked, no step has sent a release, so the flag is put down by hand.
        setButtonDownFlag(false);
    }

    WindowDirector* director = nullptr;
    CWindow* window = nullptr;
    std::shared_ptr<std::vector<std::int32_t>> enabled;
};

TEST_F(TableTest, RowsAndColumnsAreFoundFromPixelsAndCountFromTheirTop)
{
    CTable* table = makeTable(2, 3);
    EXPECT_EQ(table->GetCellOrigin(), (Point{0, 0}));
    struct Case {
        std::int32_t v;
        std::int32_t row;
    };
    // A row owns its top pixel but not the one at its bottom edge. With heights of 20, 19 is still
    // row 0, 20 opens row 1 and 59 is the last pixel of row 2; 60 and -1 belong to no row.
    for (const Case& c : {Case{0, 0}, Case{19, 0}, Case{20, 1}, Case{59, 2}, Case{60, -1}, Case{-1, -1}})
        EXPECT_EQ(table->FindRow(c.v), c.row) << c.v;
    EXPECT_EQ(table->FindCol(79), 1);
    EXPECT_EQ(table->FindCol(80), -1);

    Rect rect;
    // Rectangles read left, top, right, bottom: column 1 runs from 40 to 80 and row 2 from 40 to
    // 60.
    table->GetCellRect(1, 2, rect);
    EXPECT_EQ(rect, (Rect{40, 40, 80, 60}));
    table->GetCellRect(2, 0, rect);
    EXPECT_TRUE(rect.isEmpty()) << "outside the table";
    EXPECT_EQ(table->GetRowHeight(3), -1);
    EXPECT_EQ(table->GetColWidth(-1), -1);

    Rect cells;
    // Cell rectangles exclude their right and bottom, so {0, 0, 2, 3} is the whole table of two
    // columns and three rows.
    table->PixelsToCellRect({30, 10, 500, 500}, cells);
    EXPECT_EQ(cells, (Rect{0, 0, 2, 3})) << "clipped to the bounds";
    Rect pixels;
    EXPECT_TRUE(table->CellRectToPixels({1, 1, 9, 9}, pixels));
    EXPECT_EQ(pixels, (Rect{40, 20, 80, 60}));
    // A rectangle that shares no cell with the table is reported by the return value, whereas one
    // that sticks out is cut.
    EXPECT_FALSE(table->CellRectToPixels({5, 5, 9, 9}, pixels));

    std::string text;
    // The call takes the column first but the text starts with the row, the reverse of
    // selectedCells. The cell lies outside this 2 x 3 table and still gets its text.
    table->GetCellText(5, 2, 40, text);
    EXPECT_EQ(text, "2,5") << "the row, a comma, the column";
}

TEST_F(TableTest, AddingAndDeletingRowsKeepsTheHeightsOfTheRightRows)
{
    CTable* table = makeTable(1, 3);
    table->SetRowHeight(2, 33);
    // A position beyond the end appends. The heights 20, 20, 33 become 20, 20, 33, 33, 33.
    table->AddRows(2, 99);
    ASSERT_EQ(table->GetNumRows(), 5);
    EXPECT_EQ(table->GetRowHeight(3), 33) << "appended rows take the height of the last row";
    EXPECT_EQ(table->GetRowHeight(4), 33);
    // A negative position inserts before row 0.
    table->AddRows(1, -5);
    EXPECT_EQ(table->GetNumRows(), 6);
    EXPECT_EQ(table->GetRowHeight(0), 20) << "a row at the top takes row 0's height";
    table->AddRows(0, 0);
    EXPECT_EQ(table->GetNumRows(), 6);

    // Each row gets its own height, 10 to 19, so that after a deletion a height tells which row is
    // left.
    CTable* ten = makeTable(1, 10);
    for (std::int32_t row = 0; row < 10; ++row)
        ten->SetRowHeight(row, 10 + row);
    ten->SelectCell(0, 9, false, false);
    ten->SelectCell(0, 4, true, false);
    // Asks for five rows from row 8 on. Rows 0 to 7 remain, with row 7 still 17 high, and the
    // bounds shrink to their sum of 108.
    ten->DeleteRows(5, 8);
    ASSERT_EQ(ten->GetNumRows(), 8) << "only rows 8 and 9 exist to delete";
    EXPECT_EQ(ten->GetRowHeight(7), 17);
    EXPECT_EQ(selectedCells(*ten), (std::vector<std::string>{"0,4"})) << "row 9's cell went with it";
    Rect bounds;
    ten->GetBounds(bounds);
    EXPECT_EQ(bounds.bottom, 10 + 11 + 12 + 13 + 14 + 15 + 16 + 17);
    // The start of 100 becomes row 7, the last of eight, and only that one row goes although three
    // were asked for.
    ten->DeleteRows(3, 100);
    EXPECT_EQ(ten->GetNumRows(), 7) << "the first row is cut to the last one";
}

TEST_F(TableTest, CellsAreWalkedAcrossThenDown)
{
    CTable* table = makeTable(2, 2);
    struct Case {
        bool across;
        bool down;
        Point from;
        bool moved;
        Point to;
    };
    // With both flags the walk wraps to column 0 of the next row, as from (1, 0) to (0, 1), and
    // ends at (1, 1). A step that fails, or starts outside the table as (2, 0) does, must leave
    // the cell unchanged.
    const Case cases[] = {
        {true, false, {0, 0}, true, {1, 0}},   {true, false, {1, 0}, false, {1, 0}},
        {true, true, {1, 0}, true, {0, 1}},    {true, true, {1, 1}, false, {1, 1}},
        {false, true, {1, 0}, true, {1, 1}},   {false, true, {0, 1}, false, {0, 1}},
        {false, false, {0, 0}, false, {0, 0}}, {true, true, {2, 0}, false, {2, 0}},
    };
    for (const Case& c : cases) {
        Point cell = c.from;
        EXPECT_EQ(table->NextCell(c.across, c.down, cell), c.moved) << c.from.h << "," << c.from.v;
        EXPECT_EQ(cell, c.to);
    }
    Point first{0, 0};
    EXPECT_FALSE(table->GetFirstSelected(true, first)) << "nothing selected";
    table->SelectCell(0, 1, false, false);
    EXPECT_TRUE(table->GetFirstSelected(true, first));
    // A cell is stored as column, then row, so this is row 1 of column 0.
    EXPECT_EQ(first, (Point{0, 1}));
    EXPECT_EQ(table->GetSelectedRow(), 1);
}

TEST_F(TableTest, SelectionChangesBroadcastOnceEachAndSelectAllFollowsTheOptions)
{
    CTable* table = makeTable(3, 4);
    test::NoticeRecorder recorder(table);
    // The right and bottom are excluded: this selects columns 1 and 2 in rows 1 and 2. The first
    // flag false replaces the selection; true, as in the next call, adds to it.
    table->SelectCellRect({1, 1, 3, 3}, false, true);
    table->SelectCell(0, 0, true, true);
    EXPECT_EQ(selectedCells(*table), (std::vector<std::string>{"0,0", "1,1", "2,1", "1,2", "2,2"}));
    // Even without the adding flag, a rectangle outside the table must not clear what is selected.
    // Only the deselection that follows removes (0, 0) and (1, 1).
    table->SelectCellRect({5, 5, 7, 7}, false, true);
    table->DeselectCellRect({0, 0, 2, 2}, true);
    EXPECT_EQ(selectedCells(*table), (std::vector<std::string>{"2,1", "1,2", "2,2"}));
    // Three notices for four calls: two selections and one deselection.
    EXPECT_EQ(recorder.texts(), (std::vector<std::string>(3, "TAB0 0"))) << "nothing for a rectangle outside";

    ASSERT_TRUE(table->BecomeTarget(true));
    app->GetMenuBar()->RefreshMenus();
    table->RefreshMenus();
    EXPECT_NE(std::find(enabled->begin(), enabled->end(), 23), enabled->end());
    // Emptied so that the check below sees only what the command itself sends.
    recorder.notices.clear();
    table->ExecuteCommand(23);
    // Command 23 selects every cell, 3 x 4 = 12.
    EXPECT_EQ(selectedCells(*table).size(), 12u);
    ASSERT_FALSE(recorder.notices.empty());
    EXPECT_EQ(recorder.notices.back().text, "TAB0 0");

    // The list only grows, so the 23 recorded earlier would otherwise hide that the command is no
    // longer enabled.
    enabled->clear();
    table->SetSelectionOptions(kTableSingleSelection);
    table->RefreshMenus();
    EXPECT_EQ(std::find(enabled->begin(), enabled->end(), 23), enabled->end()) << "single selection";
}

TEST_F(TableTest, ArrowKeysMoveASingleSelectionInsideTheTable)
{
    CTable* table = makeTable(3, 3);
    ASSERT_TRUE(table->BecomeTarget(true));
    sendKey(*window, Qt::Key_Down);
    EXPECT_EQ(selectedCells(*table), (std::vector<std::string>{"0,0"})) << "nothing selected: the first cell";
    // From (0, 0) the three keys lead over (1, 0) and (1, 1) to (1, 2).
    sendKey(*window, Qt::Key_Right);
    sendKey(*window, Qt::Key_Down);
    sendKey(*window, Qt::Key_Down);
    EXPECT_EQ(selectedCells(*table), (std::vector<std::string>{"1,2"}));
    sendKey(*window, Qt::Key_Down);
    EXPECT_EQ(selectedCells(*table), (std::vector<std::string>{"1,2"})) << "the last row stays";
    sendKey(*window, Qt::Key_Up);
    EXPECT_EQ(selectedCells(*table), (std::vector<std::string>{"1,1"}));
    // Adds a second cell, since the keys move the selection only while a single cell is selected.
    table->SelectCell(2, 2, true, true);
    sendKey(*window, Qt::Key_Left);
    EXPECT_EQ(selectedCells(*table), (std::vector<std::string>{"1,1", "2,2"})) << "two cells: nothing moves";
}

TEST_F(TableTest, ArrowKeysScrollTheSelectionIntoView)
{
    auto* scroller =
        new CScrollPane(window, window, 200, 102, 0, 0, SizingMode::fixed, SizingMode::fixed, false, true);
    auto* table = new CTable(scroller, scroller, 185, 100, 0, 0, SizingMode::fixed, SizingMode::fixed);
    // The link is needed in both directions: the pane gets the table as its panorama, and the
    // table gets the pane it scrolls.
    scroller->SetPanorama(table);
    table->SetScrollPane(scroller);
    table->SetStandardCellSize(40, 20);
    table->AddCols(1, -1);
    table->AddRows(20, -1);
    ASSERT_TRUE(table->BecomeTarget(true));
    // The first press only selects row 0, so six presses end on row 5. Its bottom is at 6 x 20 =
    // 120, and the table shows 100, which leaves 20 to scroll.
    for (int i = 0; i < 6; ++i)
        sendKey(*window, Qt::Key_Down);
    EXPECT_EQ(selectedCells(*table), (std::vector<std::string>{"0,5"}));
    Point position;
    table->GetScrollPosition(position);
    EXPECT_EQ(position.v, 20) << "row 5 ends at 120: scrolled so that it meets the bottom at 100";
}

TEST_F(TableTest, ClicksSelectAndShiftClicksLeaveASelectionAlone)
{
    CTable* table = makeTable(3, 3);
    // A path of one point is a press and release on the same spot.
    drag({cellCentre(*table, 1, 1)});
    EXPECT_EQ(selectedCells(*table), (std::vector<std::string>{"1,1"}));
    // Makes (1, 1) one of two selected cells, so that a click which replaced the selection would
    // show by losing (2, 2).
    table->SelectCell(2, 2, true, true);
    drag({cellCentre(*table, 1, 1)});
    EXPECT_EQ(selectedCells(*table), (std::vector<std::string>{"1,1", "2,2"}))
        << "a click on a selected cell";
    drag({cellCentre(*table, 0, 0)}, Qt::ShiftModifier);
    EXPECT_EQ(selectedCells(*table), (std::vector<std::string>{"1,1", "2,2"}))
        << "shift-click without a drag";
    table->DeselectAll(true);
    drag({cellCentre(*table, 0, 2)}, Qt::ShiftModifier);
    EXPECT_EQ(selectedCells(*table), (std::vector<std::string>{"0,2"}))
        << "shift-click on an empty selection";
    EXPECT_EQ(clickCount(), 0) << "an extension click never starts a double click";

    // The centre of column 2 is 100 from the table's left edge, so this point is at 200: past the
    // last column, which ends at 120, but inside the table's width of 300.
    const QPoint outside(cellCentre(*table, 2, 2).x() + 100, cellCentre(*table, 2, 2).y());
    click(*window, outside);
    EXPECT_TRUE(selectedCells(*table).empty()) << "a click outside the cells deselects all";
}

TEST_F(TableTest, ADoubleClickRunsTheDoubleClickCommand)
{
    CTable* table = makeTable(3, 3);
    table->SetDoubleClickCommand(77);
    const QPoint cell = cellCentre(*table, 2, 1);
    // The first click is a full press and release, and the second follows as a double-click event
    // with its own release. The director must receive exactly one command, so the first click may
    // not send any.
    drag({cell});
    sendMouse(*window, QEvent::MouseButtonDblClick, cell);
    sendMouse(*window, QEvent::MouseButtonRelease, cell);
    EXPECT_EQ(director->commands, (std::vector<std::int32_t>{77}));
}

TEST_F(TableTest, DragsSelectByTheirModesAndOptions)
{
    struct Case {
        const char* name;
        std::uint32_t options;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> after;
    };
    // Every drag starts on the selected cell (0, 0) and runs over (1, 0) to (1, 1); cells
    // (0, 0) and (2, 2) are selected first.
    const Case cases[] = {
        {"plain: the selection follows the pointer", 0, Qt::NoModifier, {"1,1"}},
        {"single selection ignores shift", kTableSingleSelection, Qt::ShiftModifier, {"1,1"}},
        {"add mode adds what the pointer passes",
         kTableAlwaysAdd,
         Qt::NoModifier,
         {"0,0", "1,0", "1,1", "2,2"}},
        {"the first cell replaces the selection even in add mode",
         kTableAlwaysAdd | kTableDragReplaces,
         Qt::NoModifier,
         {"0,0", "1,0", "1,1"}},
        {"rectangle mode spans from the first cell",
         kTableAlwaysRectangle,
         Qt::NoModifier,
         {"0,0", "1,0", "0,1", "1,1"}},
        {"control from a selected cell deselects", 0, Qt::ControlModifier, {"2,2"}},
        {"shift spans from the selection's far corner", 0, Qt::ShiftModifier, {"1,1", "2,1", "1,2", "2,2"}},
    };
    // For the shift case, the selection reaches from (0, 0) to (2, 2). A press on (0, 0) anchors
    // at the opposite corner (2, 2), and the drag's end at (1, 1) leaves the rectangle between
    // those two, four cells.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTable* table = makeTable(3, 3);
        table->SetSelectionOptions(c.options);
        table->SelectCell(0, 0, false, true);
        table->SelectCell(2, 2, true, true);
        drag({cellCentre(*table, 0, 0), cellCentre(*table, 1, 0), cellCentre(*table, 1, 1)}, c.modifiers);
        EXPECT_EQ(selectedCells(*table), c.after);
        // Every table is made at the same place in the window, so the old one has to go before the
        // next is made.
        delete table;
    }

    CTable* table = makeTable(3, 3);
    table->SelectCell(2, 2, false, true);
    // Here the drag starts on an unselected cell, so control adds the cells it passes. The case
    // above started on a selected one and removed them: the first cell sets the direction.
    drag({cellCentre(*table, 0, 0), cellCentre(*table, 1, 0)}, Qt::ControlModifier);
    EXPECT_EQ(selectedCells(*table), (std::vector<std::string>{"0,0", "1,0", "2,2"}))
        << "control toggles cells on";
}

TEST_F(TableTest, TheDraggerTakesItsModesFromModifiersAndOptions)
{
    CTable* table = makeTable(2, 2);
    struct Case {
        std::uint32_t modifiers;
        std::uint32_t options;
        bool rectangle;
        bool add;
        bool control;
    };
    const Case cases[] = {
        {0, 0, false, false, false},
        {kShiftKey, 0, true, false, false},
        {kControlKey, 0, false, true, true},
        {kShiftKey | kControlKey, 0, false, true, true},
        {0, kTableAlwaysRectangle, true, false, false},
        {0, kTableAlwaysAdd, false, true, false},
        {kShiftKey, kTableSingleSelection | kTableAlwaysAdd, false, false, false},
    };
    // Control wins over shift when both are held, and single selection switches off both the shift
    // key and the option to add.
    for (const Case& c : cases) {
        table->SetSelectionOptions(c.options);
        const std::unique_ptr<CTableDragger> dragger = table->MakeDragger(c.modifiers);
        EXPECT_EQ(dragger->rectangleMode(), c.rectangle) << c.modifiers << " " << c.options;
        EXPECT_EQ(dragger->addMode(), c.add) << c.modifiers << " " << c.options;
        EXPECT_EQ(dragger->controlMode(), c.control) << c.modifiers << " " << c.options;
    }
}

TEST_F(TableTest, ASelectedThreeByThreeTableShowsTheHighlightBehindItsCells)
{
    CTable* table = makeTable(3, 3);
    table->SetColBorder(1, kCopyMode, kSolidPattern);
    // The right edge 2 is excluded, so this is column 1 alone, in all three rows.
    table->SelectCellRect({1, 0, 2, 3}, false, true);
    window->canvasWidget().invalidate(QRegion(window->canvasWidget().rect()));
    window->Paint();
    const QImage shown = test::grabWindow(window->canvasWidget());
    test::saveRender(shown, QStringLiteral("table_selected"));
    // The alpha byte is masked off here and in `at`, so that only red, green and blue are
    // compared.
    const QRgb highlight =
        QApplication::palette().color(QPalette::Active, QPalette::Highlight).rgb() & 0xFFFFFF;
    const auto at = [&](int x, int y) { return shown.pixel(x, y) & 0xFFFFFF; };
    // The table starts at (10, 10) of the window; cells are 40 x 20.
    EXPECT_EQ(at(10 + 60, 10 + 18), highlight) << "column 1, row 0, below its text";
    // The samples lie near the bottom of their cells, away from the text, and just beside the grid
    // line. Here 78 is two pixels short of column 1's right edge at 80, and 58 two short of row
    // 2's bottom at 60.
    EXPECT_EQ(at(10 + 78, 10 + 58), highlight) << "column 1, row 2";
    EXPECT_EQ(at(10 + 20, 10 + 18), 0xFFFFFFu) << "column 0 is not selected";
    EXPECT_EQ(at(10 + 100, 10 + 50), 0xFFFFFFu) << "column 2 is not selected";
    EXPECT_EQ(at(10 + 40, 10 + 5), 0x000000u) << "the grid line at column 1's left edge, over the cells";
    EXPECT_EQ(at(10 + 40, 10 + 50), 0x000000u) << "also over a selected cell";
    EXPECT_EQ(at(10 + 0, 10 + 5), 0xFFFFFFu) << "no line left of the first column";
    EXPECT_EQ(at(10 + 130, 10 + 5), 0xFFFFFFu) << "beyond the last column";
    bool inked = false;
    // The searched area stays inside cell (0, 0), which covers 10 to 50 across and 10 to 30 down
    // in the window, so neither the grid line at 50 nor another cell's text can count as ink.
    for (int x = 13; x < 48 && !inked; ++x)
        for (int y = 11; y < 28 && !inked; ++y)
            inked = qGray(at(x, y)) < 80;
    EXPECT_TRUE(inked) << "cell (0, 0) shows its text (smoothed: dark, not only pure black)";
}

TEST_F(TableTest, TheFocusBorderWrapsTheScrollPanesBorderWhileTheTableIsTheTarget)
{
    auto* scroller =
        new CScrollPane(window, window, 200, 102, 20, 20, SizingMode::fixed, SizingMode::fixed, false, true);
    auto* table = new CTable(scroller, scroller, 185, 100, 0, 0, SizingMode::fixed, SizingMode::fixed);
    scroller->SetPanorama(table);
    table->SetScrollPane(scroller);
    auto plain = std::make_unique<CPaneBorder>(0xF);
    // The pane takes over the border, so the bare pointer is kept to recognise the same object
    // later.
    CPaneBorder* original = plain.get();
    scroller->SetBorder(std::move(plain));
    table->SetShowFocusBorder(true);
    ASSERT_TRUE(table->BecomeTarget(true));
    // The result is null when the border is of another class, so it is checked before use.
    auto* focus = static_cast<CTableBorder*>(scroller->GetBorder()->IsA(CTableBorder::classId()));
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->GetInner(), original);
    // The rectangle goes in as the pane's frame, 200 x 102 at (20, 20), and comes back larger by 2
    // + 1 = 3 on each side.
    Rect outer{20, 20, 220, 122};
    focus->GetOuterRect(outer);
    EXPECT_EQ(outer, (Rect{17, 17, 223, 125})) << "pen 2 and a margin of 1 outside the frame";
    ASSERT_TRUE(table->BecomeTarget(false));
    // Losing the target must bring back the very same border object, not an equal one, so the
    // focus border may not destroy the one it wraps.
    EXPECT_EQ(scroller->GetBorder(), original);
}

// An array of 32-bit items.
class Int32Array : public CArray {
public:
    Int32Array() : CArray(sizeof(std::int32_t), 4) {}
    // Items are handed over by address, so the value needs a variable of its own; the parameter
    // serves as one.
    void add(std::int32_t v) { Add(&v); }
};

TEST_F(TableTest, AnArrayPaneKeepsOneRowPerItemAndForgetsADestroyedArray)
{
    auto* pane = new CArrayPane(window, window, 120, 200, 10, 10, SizingMode::fixed, SizingMode::fixed);
    EXPECT_EQ(pane->GetNumCols(), 1);
    EXPECT_EQ(pane->GetColWidth(0), 120);
    auto array = std::make_unique<Int32Array>();
    array->add(1);
    array->add(2);
    // With false the array stays the test's own, and the pane only refers to it.
    pane->SetArray(array.get(), false);
    EXPECT_EQ(pane->GetNumRows(), 2);

    pane->SelectCell(0, 1, false, false);
    // From here on the array alone is changed. The pane is never told directly, so the row counts
    // show that it follows the array's own notices.
    array->add(3);
    std::int32_t front = 0;
    array->InsertAtIndex(&front, 1);
    EXPECT_EQ(pane->GetNumRows(), 4);
    // The selection belongs to the cell, not to the item shown there: (0, 1) stays selected
    // although an item was inserted.
    EXPECT_TRUE(pane->IsCellSelected(0, 1)) << "rows keep their selection's cell coordinates";
    array->DeleteItem(2);
    EXPECT_EQ(pane->GetNumRows(), 3);
    array->MoveItemToIndex(1, 3);
    std::int32_t replaced = 9;
    array->SetItem(&replaced, 2);
    EXPECT_EQ(pane->GetNumRows(), 3) << "moves and replacements only repaint";

    // Only the right edge moves, by 30, which takes the column from 120 to 150.
    pane->ChangeSize({0, 0, 30, 0}, false);
    EXPECT_EQ(pane->GetColWidth(0), 150) << "one column keeps the pane's width";

    // The array goes while the pane still refers to it; the pane has to drop both the pointer and
    // the rows.
    array.reset();
    EXPECT_EQ(pane->GetArray(), nullptr) << "a destroyed array is forgotten";
    EXPECT_EQ(pane->GetNumRows(), 0);

    auto* owned = new Int32Array();
    owned->add(5);
    // With true the pane takes ownership, so `owned` must not be used after the next SetArray.
    pane->SetArray(owned, true);
    EXPECT_EQ(pane->GetNumRows(), 1);
    pane->SetArray(nullptr, false);
    EXPECT_EQ(pane->GetNumRows(), 0) << "the owned array was deleted with its rows";
}

} // namespace
} // namespace pelrano
