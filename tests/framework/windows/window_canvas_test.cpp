/*
 * Draws through a DrawingContext opened on a WindowCanvas's backing image, then grabs the widget
 * to check that it shows those pixels. The shared drawingState() is reset before and after, so the
 * blue fore colour does not carry over.
 */
#include <gtest/gtest.h>

#include "framework/drawing/drawing_context.h"
#include "framework/drawing/drawing_state.h"
#include "framework/windows/window_canvas.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

TEST(WindowCanvas, ShowsWhatIsDrawnOnItsBackingImage)
{
    test::ensureApplication();
    drawingState() = DrawingState{};
    WindowCanvas canvas;
    canvas.resize(40, 30);
    ASSERT_EQ(canvas.backingImage().size(), QSize(40, 30));
    {
        DrawingContext dc(canvas.backingImage(), DrawingContext::Kind::Window);
        EXPECT_EQ(dc.kind(), DrawingContext::Kind::Window);
        initDrawingDC(dc);
        setForeColor(makeRGB(0, 0, 255));
        paintRect({5, 5, 15, 10});
        resetDrawingDC(dc);
    }
    drawingState() = DrawingState{};
    const QImage shown = canvas.grab().toImage();
    EXPECT_EQ(shown.pixel(5, 5), qRgb(0, 0, 255));
    // The rectangle {5, 5, 15, 10} leaves out its right and bottom edges: x runs 5 to 14 and y 5
    // to 9, so (15, 9) is still white.
    EXPECT_EQ(shown.pixel(14, 9), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(15, 9), qRgb(255, 255, 255));

    // Growing keeps the drawing and makes the new part white.
    canvas.resize(60, 50);
    EXPECT_EQ(canvas.backingImage().size(), QSize(60, 50));
    EXPECT_EQ(canvas.backingImage().pixel(10, 7), qRgb(0, 0, 255));
    EXPECT_EQ(canvas.backingImage().pixel(55, 45), qRgb(255, 255, 255));
}

} // namespace
} // namespace pelrano
