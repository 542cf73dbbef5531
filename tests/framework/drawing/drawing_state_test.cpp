/*
 * Pixel tests for drawing calls that share one state: the current context, scale, pen, colours,
 * clip and prepared view. The tests change that state through drawingState() or the setters, draw
 * into the fixture's m_image through m_dc, and read the result back with helpers such as
 * inkBounds, inkCount and isBlack. Where a test draws several figures in turn, it often fills the
 * image white in between, so that the next check sees the new figure alone. A test that points the
 * state at one of its own local objects sets the pointer back before it ends.
 */
#include <gtest/gtest.h>

#include "framework/drawing/drawing_clip.h"
#include "framework/drawing/drawing_state.h"
#include "framework/windows/window_canvas.h"
#include "tests/framework/drawing_fixture.h"

namespace pelrano {
namespace {

using DrawingState_ = test::DrawingFixture;

// Colour components have 16 bits and keep their high byte, so 0x1234 becomes 0x12. Lightening and
// darkening move a component by 64 and stop at the ends of the range: 200 + 64 gives 255, and 10 -
// 64 gives 0.
TEST(DrawingColours, ComponentsLightenDarkenAndWhite)
{
    EXPECT_EQ(rgbFromComponents(0xFFFF, 0x80FF, 0x00FF), makeRGB(0xFF, 0x80, 0x00));
    EXPECT_EQ(makeColour({0x1234, 0x5678, 0x9ABC}), makeRGB(0x12, 0x56, 0x9A));
    EXPECT_EQ(lightenOrDarken(makeRGB(10, 200, 128), true), makeRGB(74, 255, 192));
    EXPECT_EQ(lightenOrDarken(makeRGB(10, 200, 128), false), makeRGB(0, 136, 64));
    EXPECT_TRUE(isWhiteColour(0xFFFFFF));
    EXPECT_FALSE(isWhiteColour(0xFFFEFF));
}

TEST_F(DrawingState_, WithoutAContextNothingIsDrawn)
{
    drawingState().context = nullptr;
    moveTo(1, 1);
    lineTo(50, 50);
    paintRect({0, 0, 50, 50});
    frameRect({0, 0, 50, 50});
    frameArc({0, 0, 50, 50}, 0, 90);
    EXPECT_EQ(inkCount(), 0);

    // A context on a null image takes every call and draws nothing.
    QImage none;
    DrawingContext empty(none);
    initDrawingDC(empty);
    moveTo(1, 1);
    lineTo(50, 50);
    paintRoundRect({0, 0, 50, 50}, 5, 5);
    frameArc({0, 0, 50, 50}, 0, 90);
    setClipRect({0, 0, 5, 5});
    // The context on the null image is a local, so the shared state must point at the fixture's
    // context again before it goes out of scope.
    drawingState().context = m_dc.get();
}

// One row of the line table. The right and bottom edges of ink are excluded, so a single row of
// ten pixels from (10, 10) reads {10, 10, 20, 11}.
struct LineCase {
    const char* name;
    std::uint8_t pattern;
    Point penSize;
    Point from, to;
    Rect ink;  // expected bounds of what is drawn
    int count; // expected number of pixels drawn (-1: not checked)
};

TEST_F(DrawingState_, LineRulesFollowThePattern)
{
    // In the first row the pen is 2 wide and 3 high, so the right edge is 20 + 2 = 22 and the
    // bottom 10 + 3 = 13; drawing leftwards must fill the same rectangle. The solid vertical line
    // runs up from 30 to 20 and leaves row 20 undrawn, so its ink starts at 21.
    const LineCase cases[] = {
        // A patterned straight segment is the rectangle from start to end plus the pen size.
        {"patterned horizontal", 1, {2, 3}, {10, 10}, {20, 10}, {10, 10, 22, 13}, -1},
        {"patterned leftwards", 1, {2, 3}, {20, 10}, {10, 10}, {10, 10, 22, 13}, -1},
        {"patterned upwards", 1, {1, 1}, {30, 40}, {30, 20}, {30, 20, 31, 41}, -1},
        // A solid straight segment is a system line: its last pixel stays undrawn.
        {"solid horizontal", kSolidPattern, {1, 1}, {10, 10}, {20, 10}, {10, 10, 20, 11}, 10},
        {"solid vertical", kSolidPattern, {1, 1}, {5, 30}, {5, 20}, {5, 21, 6, 31}, 10},
        // A diagonal end moves one pixel further, so the end pixel is drawn.
        {"solid diagonal", kSolidPattern, {1, 1}, {0, 0}, {5, 5}, {0, 0, 6, 6}, 6},
        {"patterned diagonal", 0, {1, 1}, {20, 5}, {15, 10}, {15, 5, 21, 11}, 6},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_image.fill(Qt::white);
        setBackColor(0x000000); // pattern pixels in fore and back colour: all black
        setPenPattern(c.pattern);
        setPenSize(c.penSize.h, c.penSize.v);
        moveTo(c.from.h, c.from.v);
        lineTo(c.to.h, c.to.v);
        EXPECT_EQ(inkBounds(), c.ink);
        if (c.count >= 0) {
            EXPECT_EQ(inkCount(), c.count);
        }
        // The pen position is not compared after a patterned diagonal. In the other cases it must
        // be the requested end point, even though the last pixel drawn may lie one short of it.
        if (c.pattern != kSolidPattern && c.from.h != c.to.h && c.from.v != c.to.v)
            continue;
        EXPECT_EQ(drawingState().penLocation, c.to);
    }
}

TEST_F(DrawingState_, PatternsAreAlignedToTheDeviceOrigin)
{
    // With a white back colour the unset pattern pixels look like the empty image, so isBlack
    // picks out the set ones.
    setBackColor(makeRGB(255, 255, 255));
    // The window origin puts logical (5, 3) at device (0, 0), so the rectangle filled below covers
    // the first 16 x 16 pixels of the image.
    m_dc->setWindowOrigin({5, 3});
    fillRectWithPattern({5, 3, 5 + 16, 3 + 16}, 0);
    // Pattern 0 is a checkerboard whose device pixel (0, 0) is set.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(isBlack(x, y), (x + y) % 2 == 0) << x << "," << y;
    EXPECT_EQ(inkBounds(), (Rect{0, 0, 16, 16}));
}

TEST_F(DrawingState_, PaintAndEraseRectangles)
{
    // The right and bottom edges are excluded, which makes 10 x 5 = 50 pixels. The erase of a 2 x
    // 5 strip further down takes 10 of them away and leaves 40.
    paintRect({10, 10, 20, 15});
    EXPECT_EQ(inkBounds(), (Rect{10, 10, 20, 15}));
    EXPECT_EQ(inkCount(), 50);
    setBackColor(makeRGB(255, 255, 255));
    eraseRect({12, 10, 12, 15}); // no width: nothing
    EXPECT_EQ(inkCount(), 50);
    eraseRect({12, 10, 14, 15});
    EXPECT_EQ(inkCount(), 40);
    paintRect({30, 30, 30, 40});
    paintRect({40, 40, 35, 45}); // inverted
    EXPECT_EQ(inkCount(), 40);
}

TEST_F(DrawingState_, FrameRectIsTheOutlineInsideTheRectangle)
{
    // The outline must be the same for a solid and a patterned pen. The back colour is black so
    // that both kinds of pattern pixel count as ink.
    for (std::uint8_t pattern : {kSolidPattern, std::uint8_t{1}}) {
        SCOPED_TRACE(pattern);
        m_image.fill(Qt::white);
        setBackColor(0x000000);
        setPenPattern(pattern);
        frameRect({5, 6, 25, 16});
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                // Right 25 and bottom 16 are excluded edges, so the frame's last column is 24 and
                // its last row 15.
                const bool onFrame =
                    x >= 5 && x < 25 && y >= 6 && y < 16 && (x == 5 || x == 24 || y == 6 || y == 15);
                ASSERT_EQ(isBlack(x, y), onFrame) << x << "," << y;
            }
    }
    // A wide solid pen runs inside the rectangle; only the round cap where the first side
    // starts may reach one pixel beyond it.
    m_image.fill(Qt::white);
    setPenPattern(kSolidPattern);
    setPenSize(3, 3);
    frameRect({40, 40, 80, 70});
    const Rect ink = inkBounds();
    EXPECT_GE(ink.left, 39);
    EXPECT_GE(ink.top, 40);
    EXPECT_LE(ink.right, 80);
    EXPECT_LE(ink.bottom, 70);
    // One point on each side of the frame, then one in the hollow middle. Columns 42 and 77 are
    // the innermost ones of the 3-pixel sides, so a pen that ran outwards from the rectangle would
    // miss them.
    EXPECT_TRUE(isBlack(60, 41));
    EXPECT_TRUE(isBlack(77, 55));
    EXPECT_TRUE(isBlack(60, 68));
    EXPECT_TRUE(isBlack(42, 55));
    EXPECT_TRUE(isWhite(60, 55));
}

TEST_F(DrawingState_, RoundRectanglesOutlineFillAndErase)
{
    frameRoundRect({10, 10, 50, 40}, 16, 16);
    EXPECT_EQ(inkBounds(), (Rect{10, 10, 50, 40}));
    EXPECT_TRUE(isWhite(10, 10)); // the corner is rounded off
    EXPECT_TRUE(isBlack(30, 10));
    // Column 49 is the last one inside the excluded right edge of 50.
    EXPECT_TRUE(isBlack(49, 25));
    EXPECT_TRUE(isWhite(30, 25)); // hollow

    m_image.fill(Qt::white);
    paintRoundRect({10, 10, 50, 40}, 16, 16);
    EXPECT_EQ(inkBounds(), (Rect{10, 10, 50, 40}));
    EXPECT_TRUE(isBlack(30, 25));
    EXPECT_TRUE(isWhite(10, 10));

    setBackColor(makeRGB(255, 255, 255));
    // The erased shape lies wholly inside the painted one, so row 12, above its top of 15, must
    // stay black.
    eraseRoundRect({20, 15, 40, 35}, 6, 6);
    EXPECT_TRUE(isWhite(30, 25));
    EXPECT_TRUE(isBlack(30, 12));
}

TEST_F(DrawingState_, ArcsRunClockwiseFromTwelveOClock)
{
    // A quarter from 12 to 3 o'clock, plus the ten degrees drawn before its start.
    frameArc({10, 10, 51, 51}, 0, 90);
    // Looks at the 3 x 3 pixels around a point, so the checks don't depend on the exact rounding
    // of the curve. The 41-pixel square has its centre at (30, 30) and a radius of 20, which puts
    // 3 o'clock at (50, 30).
    const auto inkNear = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (!isWhite(x + dx, y + dy))
                    return true;
        return false;
    };
    EXPECT_TRUE(inkNear(30, 10));  // 12 o'clock
    EXPECT_TRUE(inkNear(44, 16));  // half past one
    EXPECT_TRUE(inkNear(50, 30));  // 3 o'clock
    // Ten degrees on a radius of 20 is about 3.5 pixels sideways, so the extra piece reaches to
    // about column 27.
    EXPECT_TRUE(inkNear(27, 10));  // just before 12
    EXPECT_FALSE(inkNear(30, 50)); // 6 o'clock
    EXPECT_FALSE(inkNear(10, 30)); // 9 o'clock
    EXPECT_FALSE(inkNear(16, 16)); // half past ten

    // A negative arc runs anticlockwise from its start; a whole turn closes the circle.
    m_image.fill(Qt::white);
    frameArc({10, 10, 51, 51}, 0, -90);
    EXPECT_TRUE(inkNear(10, 30));
    EXPECT_FALSE(inkNear(50, 30));
    m_image.fill(Qt::white);
    frameArc({10, 10, 51, 51}, 45, 360);
    for (const QPoint p : {QPoint(30, 10), QPoint(50, 30), QPoint(30, 50), QPoint(10, 30)})
        EXPECT_TRUE(inkNear(p.x(), p.y())) << p.x() << "," << p.y();
}

TEST_F(DrawingState_, DrawingScaleMultipliesCoordinatesAndPen)
{
    // The horizontal and vertical factors differ, so a mix-up of the axes would show: {5, 5, 10,
    // 10} must come out as {10, 15, 20, 30}.
    drawingState().scale = {2.0f, 3.0f};
    EXPECT_EQ(scaleRectForDrawing({1, 1, 5, 5}), (Rect{2, 3, 10, 15}));
    EXPECT_EQ(scaleRectForDrawing({-3, 1, 5, 5}), (Rect{-6, 3, 10, 15}));
    paintRect({5, 5, 10, 10});
    EXPECT_EQ(inkBounds(), (Rect{10, 15, 20, 30}));
    // The normal pen is one unit each way and is scaled as well, which makes it 2 x 3 pixels here.
    penNormal();
    EXPECT_EQ(drawingState().penSize, (Point{2, 3}));
    drawingState().scale = {0.5f, 0.5f};
    // Fractions are cut off toward zero: -3 x 0.5 = -1.5 becomes -1, and 7 x 0.5 = 3.5 becomes 3.
    EXPECT_EQ(scaleRectForDrawing({-3, 3, 5, 7}), (Rect{-1, 1, 2, 3}));
}

TEST_F(DrawingState_, ForeAndBackColoursAndPenMode)
{
    setForeColorRGB(0xFFFF, 0, 0);
    EXPECT_EQ(getForeColor(), makeRGB(255, 0, 0));
    paintRect({0, 0, 4, 4});
    EXPECT_EQ(m_image.pixel(1, 1), 0xFFFF0000u);
    setBackColorFrom({0, 0xFFFF, 0});
    EXPECT_EQ(getBackColor(), makeRGB(0, 255, 0));
    eraseRect({4, 0, 8, 4});
    EXPECT_EQ(m_image.pixel(5, 1), 0xFF00FF00u);
    setForeColor(0xFF000000 | makeRGB(0, 0, 255)); // top byte cleared
    EXPECT_EQ(getForeColor(), makeRGB(0, 0, 255));

    // Xor mode: painting twice gives back the white.
    setForeColor(makeRGB(255, 255, 255));
    // White xor white is black, and white xor that black is white again. With a black fore colour
    // the first paint would change nothing.
    setPenMode(7);
    paintRect({20, 20, 30, 30});
    EXPECT_TRUE(isBlack(25, 25));
    paintRect({20, 20, 30, 30});
    EXPECT_TRUE(isWhite(25, 25));
    // Besides the mode, the fore colour is black again after this call, although it was set to
    // white above.
    penNormal();
    EXPECT_EQ(drawingState().penMode, kCopyMode);
    EXPECT_EQ(getForeColor(), 0u);
}

TEST_F(DrawingState_, ResetPutsBackThePreparedPenBrushAndStockFont)
{
    const QPen before = m_dc->pen();
    setPenSize(4, 4);
    EXPECT_EQ(m_dc->pen().width(), 4);
    resetDrawingDC(*m_dc);
    EXPECT_EQ(m_dc->pen(), before);
    EXPECT_EQ(m_dc->font(), DrawingContext::stockFont());
    // The reset leaves the stock font selected, so the context has to be prepared again to get the
    // drawing font. A height of -12 stands for 12 pixels.
    initDrawingDC(*m_dc);
    EXPECT_EQ(m_dc->font().height, -12);
    EXPECT_EQ(m_dc->font().faceName, "Arial");
    EXPECT_TRUE(drawingState().smallFont);
    EXPECT_EQ(colourDepth(*m_dc), 8);
}

// A minimal view with a fixed origin. It does not own the canvas, which may be null where a test
// needs the origin alone.
class Pane : public DrawingView {
public:
    Pane(Point origin, WindowCanvas* canvas) : m_origin(origin), m_canvas(canvas) {}
    bool isPane() const override { return true; }
    Point paneOrigin() const override { return m_origin; }
    Rect frameRect() const override { return {0, 0, 40, 30}; }
    WindowCanvas* canvas() const override { return m_canvas; }

private:
    Point m_origin;
    WindowCanvas* m_canvas;
};

TEST_F(DrawingState_, ClippingFollowsThePaneOriginAndTheBaseClip)
{
    Pane pane({100, 50}, nullptr);
    drawingState().preparedView = &pane;
    m_dc->setWindowOrigin({100, 50});
    // The rectangle is in the pane's logical coordinates: 110 - 100 and 60 - 50 give device (10,
    // 10). The paint that follows is far larger, so the ink shows the clip itself.
    setClipRect({110, 60, 130, 80});
    paintRect({100, 50, 200, 150});
    EXPECT_EQ(inkBounds(), (Rect{10, 10, 30, 30}));

    QRegion clip;
    getClipRegion(clip);
    EXPECT_EQ(clip, QRegion(110, 60, 20, 20));

    // The base clip limits every later clip.
    m_image.fill(Qt::white);
    // The base clip is in device coordinates. Its right edge of 20 cuts the device clip from
    // columns 10 to 30 down to 10 to 20.
    drawingState().baseClip = QRegion(0, 0, 20, 96);
    setClipRect({110, 60, 130, 80});
    paintRect({100, 50, 200, 150});
    EXPECT_EQ(inkBounds(), (Rect{10, 10, 20, 30}));
    // With a base clip set, the call reports that base clip moved to logical coordinates, (100,
    // 50, 20, 96), and not the smaller area that setClipRect left.
    getClipRegion(clip);
    EXPECT_EQ(clip, QRegion(100, 50, 20, 96));
    drawingState().baseClip.reset();

    // A region given in logical coordinates.
    m_image.fill(Qt::white);
    // Two separate squares of 25 and 4 pixels make the 29 counted below, while their bounds span
    // the gap between them.
    setClipRegion(QRegion(140, 90, 5, 5) + QRegion(100, 50, 2, 2));
    paintRect({100, 50, 200, 150});
    EXPECT_EQ(inkBounds(), (Rect{0, 0, 45, 45}));
    EXPECT_EQ(inkCount(), 29);

    // While printing the clip is left alone.
    drawingState().printContext = m_dc.get();
    setClipRect({100, 50, 101, 51});
    // The context holds its clip in device coordinates, so this is still the earlier region less
    // the origin: 140 - 100 and 90 - 50 give (40, 40).
    EXPECT_EQ(*m_dc->clipRegion(), QRegion(40, 40, 5, 5) + QRegion(0, 0, 2, 2));
    drawingState().printContext = nullptr;
    drawingState().preparedView = nullptr;

    // Without a prepared pane the context's own origin converts.
    m_image.fill(Qt::white);
    // With an origin of -10, logical 0 lands on device pixel 10.
    m_dc->setWindowOrigin({-10, -10});
    setClipRect({0, 0, 5, 5});
    paintRect({-10, -10, 50, 50});
    EXPECT_EQ(inkBounds(), (Rect{10, 10, 15, 15}));
}

TEST_F(DrawingState_, RegionsAndInvalidation)
{
    QRegion region;
    setRegionToRect(region, {1, 2, 11, 12});
    EXPECT_FALSE(isRegionEmpty(region));
    EXPECT_TRUE(isRegionSimple(region));
    // A second rectangle apart from the first makes the region no longer simple, whereas an empty
    // region counts as simple.
    region += QRegion(20, 20, 5, 5);
    EXPECT_FALSE(isRegionSimple(region));
    clearRegion(region);
    EXPECT_TRUE(isRegionEmpty(region));
    EXPECT_TRUE(isRegionSimple(region));
    setRegionToRect(region, {5, 5, 5, 9});
    EXPECT_TRUE(isRegionEmpty(region));

    WindowCanvas canvas;
    canvas.resize(200, 100);
    Pane pane({30, 20}, &canvas);
    drawingState().preparedView = &pane;
    // With no window given, the prepared pane supplies both canvas and origin: 40 - 30 and 30 - 20
    // give (10, 10). Validating the left half afterwards leaves columns 15 to 19.
    invalidateRect({40, 30, 50, 40}, 0, 0, nullptr);
    EXPECT_EQ(canvas.updateRegion(), QRegion(10, 10, 10, 10));
    validateRect({40, 30, 45, 40}, 0, 0, nullptr);
    EXPECT_EQ(canvas.updateRegion(), QRegion(15, 10, 5, 10));
    drawingState().preparedView = nullptr;
    // The offset is subtracted, so (7, 7) becomes (2, 2), and the area is added to what is already
    // waiting for an update.
    invalidateRegion(QRegion(7, 7, 3, 3), 5, 5, &canvas); // not a pane: moved by (h, v)
    EXPECT_EQ(canvas.updateRegion(), QRegion(15, 10, 5, 10) + QRegion(2, 2, 3, 3));
    invalidateRect({0, 0, 5, 5}, 0, 0, nullptr); // no window at all: nothing
    EXPECT_EQ(canvas.updateRegion(), QRegion(15, 10, 5, 10) + QRegion(2, 2, 3, 3));
}

TEST_F(DrawingState_, LocalCoordinatesAddThePaneOrigin)
{
    Pane pane({30, 20}, nullptr);
    drawingState().preparedView = &pane;
    Point p{5, 6};
    // Both calls change the point in place: 5 + 30 and 6 + 20 give (35, 26), and the second call
    // undoes the first.
    globalToLocal(p);
    EXPECT_EQ(p, (Point{35, 26}));
    localToGlobal(p);
    EXPECT_EQ(p, (Point{5, 6}));
    EXPECT_FALSE(isModifierKeyDown(0x37));
    EXPECT_FALSE(isModifierKeyDown(0x12));
    drawingState().preparedView = nullptr;
}

} // namespace
} // namespace pelrano
