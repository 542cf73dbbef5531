/*
 * Checks redrawing a pane through its enclosure and shifting the panes below a line, both on
 * windows built for the test. A ColourPane leaves its colour or nothing at all, so the backing
 * image shows what was erased, the draw counter shows who drew, and the canvas's update region
 * shows what was merely invalidated. The redraw tests paint the window first to start from known
 * pixels, and the shared drawing state is reset around each test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/pane_redraw.h"
#include "framework/windows/window_canvas.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

using enum SizingMode;

// A pane that fills its frame with its colour when it has one and counts its drawings.
class ColourPane : public CPane {
public:
    // The place is left, top, right, bottom in the enclosure's coordinates: {20, 20, 50, 40} gives
    // a pane 30 wide and 20 high at (20, 20).
    ColourPane(CView* enclosure, Rect place, std::optional<ColourValue> fill)
        : CPane(enclosure, enclosure, place.width(), place.height(), place.left, place.top, fixed, fixed),
          m_fill(fill)
    {
        Show();
    }
    void Draw(const Rect&) override
    {
        // Counted before the early return, so a pane without a colour records its drawings too.
        ++draws;
        if (!m_fill)
            return;
        Rect frame;
        GetFrame(frame);
        setForeColor(*m_fill);
        paintRect(frame);
    }
    std::optional<ColourValue> m_fill;
    int draws = 0;
};

class PaneRedrawTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        // drawingState() hands out one shared state by reference, so a colour set by an earlier
        // Draw would otherwise carry over into this test.
        drawingState() = DrawingState{};
    }
    void TearDown() override { drawingState() = DrawingState{}; }

    static QRgb pixel(CWindow& window, int x, int y)
    {
        // The alpha byte is forced to opaque, so comparisons depend on the colour alone.
        return window.canvasWidget().backingImage().pixel(x, y) | 0xFF000000u;
    }
};

TEST_F(PaneRedrawTest, RedrawsThroughThePaneThatEnclosesIt)
{
    struct Case {
        bool topLevel;
        QRgb erased;
    };
    // The erase colour depends on the kind of window: white for an ordinary one, 0xF8F8F8 for a
    // top-level one.
    for (const Case c : {Case{false, 0xFFFFFFFFu}, Case{true, 0xFFF8F8F8u}}) {
        CBureaucrat chain(nullptr);
        CWindow window(&chain, 120, 80, c.topLevel);
        window.Show();
        auto* outer = new ColourPane(&window, {10, 10, 110, 70}, std::nullopt);
        // Inside the outer pane at (10, 10) this one covers window (30, 30) to (60, 50), so pixel
        // (35, 35) is in it and (15, 15) is only in the outer pane. The fill 0x0000FF has red in
        // its low byte and reads back as 0xFFFF0000.
        auto* inner = new ColourPane(outer, {20, 20, 50, 40}, 0x0000FF);
        window.Paint(true);
        ASSERT_EQ(pixel(window, 35, 35), 0xFFFF0000u) << "the red pane painted";
        // Black is neither the fill nor an erase colour, so touched and untouched pixels can be
        // told apart.
        window.canvasWidget().backingImage().fill(Qt::black);

        // Without its fill the inner pane paints nothing over the erased ground, which leaves the
        // erase colour to be read.
        inner->m_fill.reset();
        const int outerDraws = outer->draws;
        redrawThroughEnclosure(*inner);
        resetPreparedView();
        EXPECT_EQ(outer->draws, outerDraws + 1);
        EXPECT_EQ(pixel(window, 35, 35), c.erased) << "the pane's frame erased at once";
        EXPECT_EQ(pixel(window, 15, 15), 0xFF000000u) << "outside the pane untouched";
        EXPECT_TRUE(window.canvasWidget().updateRegion().isEmpty()) << "drawn, not invalidated";
    }
}

TEST_F(PaneRedrawTest, APaneInItsWindowIsOnlyInvalidated)
{
    CBureaucrat chain(nullptr);
    CWindow window(&chain, 120, 80);
    window.Show();
    auto* pane = new ColourPane(&window, {20, 20, 50, 40}, 0x0000FF);
    window.Paint(true);
    const int draws = pane->draws;
    redrawThroughEnclosure(*pane);
    // With no pane between it and the window, nothing is drawn at once; the pane's 30 by 20 frame
    // waits in the update region.
    EXPECT_EQ(pane->draws, draws);
    EXPECT_EQ(window.canvasWidget().updateRegion().boundingRect(), QRect(20, 20, 30, 20));

    window.canvasWidget().validate(QRegion(0, 0, 120, 80));
    pane->Hide();
    // Validated again after Hide, so whatever hiding itself invalidated can't be mistaken for the
    // work of redrawThroughEnclosure.
    window.canvasWidget().validate(QRegion(0, 0, 120, 80));
    redrawThroughEnclosure(*pane);
    EXPECT_TRUE(window.canvasWidget().updateRegion().isEmpty()) << "a hidden pane is left alone";
}

TEST_F(PaneRedrawTest, MovesThePanesBelowALine)
{
    CBureaucrat chain(nullptr);
    CWindow window(&chain, 300, 300);
    // The box sits at the window's origin, so positions in it are also window positions.
    auto* box = new ColourPane(&window, {0, 0, 200, 200}, std::nullopt);
    auto* text = new ColourPane(box, {10, 10, 110, 30}, std::nullopt);
    auto* atLine = new ColourPane(box, {10, 30, 110, 40}, std::nullopt);
    auto* below = new ColourPane(box, {10, 50, 110, 90}, std::nullopt);
    auto* nested = new ColourPane(below, {10, 60, 50, 70}, std::nullopt);
    auto* above = new ColourPane(box, {120, 5, 150, 20}, std::nullopt);
    auto* elsewhere = new ColourPane(&window, {0, 250, 50, 270}, std::nullopt);
    // The top is relative to the enclosure, so a nested pane keeps its value when only its
    // enclosure moves.
    auto top = [](const CPane* pane) { return pane->GetFramePosition().v; };

    // The alerts' way: the text pane's enclosure only, in its coordinates.
    movePanesBelow(window, 30, 15, text, true);
    // A top equal to the line counts as below it: 30 + 15 = 45 and 50 + 15 = 65, while 10 and 5
    // lie above the line and stay.
    EXPECT_EQ(top(text), 10);
    EXPECT_EQ(top(atLine), 45);
    EXPECT_EQ(top(below), 65);
    EXPECT_EQ(top(nested), 60) << "moved along with its enclosure";
    EXPECT_EQ(top(above), 5);
    EXPECT_EQ(top(elsewhere), 250);

    // Every pane of the window, by its window position; the line is in the text pane's frame.
    movePanesBelow(window, 30, 10, text, false);
    EXPECT_EQ(top(text), 10);
    EXPECT_EQ(top(atLine), 55) << "window top 45 at or below 40";
    EXPECT_EQ(top(below), 75);
    EXPECT_EQ(top(nested), 60) << "not moved a second time inside its moved enclosure";
    EXPECT_EQ(top(above), 5);
    EXPECT_EQ(top(elsewhere), 260);
    EXPECT_EQ(top(box), 0);
}

} // namespace
} // namespace pelrano
