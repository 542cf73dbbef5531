#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QPageSize>
#include <QPdfWriter>

#include "framework/drawing/drawing_context.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/support/render_compare.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

constexpr int kSceneWidth = 300;
constexpr int kSceneHeight = 200;

const std::map<std::string, ColourValue> kShapeColours{
    {"paintRect", makeRGB(255, 0, 0)},        {"frameRoundRect", makeRGB(0, 0, 255)},
    {"frameArc", makeRGB(0, 160, 0)},         {"pattern", makeRGB(255, 0, 255)},
    {"line", makeRGB(255, 128, 0)},           {"drawString", makeRGB(0, 0, 0)},
    {"paintRoundRect", makeRGB(0, 160, 160)},
};

// The scene, in unscaled units of a 300 x 200 page.
void drawScene()
{
    const auto colour = [](const char* name) { setForeColor(kShapeColours.at(name)); };
    colour("paintRect");
    paintRect({20, 20, 100, 70});
    colour("frameRoundRect");
    setPenSize(2, 2);
    frameRoundRect({120, 20, 200, 80}, 24, 24);
    colour("frameArc");
    frameArc({210, 20, 290, 100}, 0, 170); // the right half and ten degrees more
    penNormal();
    colour("pattern");
    fillRectWithPattern({20, 90, 100, 120}, 0);
    colour("line");
    setPenSize(3, 3);
    moveTo(120, 100);
    lineTo(200, 160);
    penNormal();
    colour("paintRoundRect");
    paintRoundRect({220, 120, 280, 180}, 16, 16);
    colour("drawString");
    setTextFont(3);
    setTextSize(28);
    moveTo(20, 170);
    drawString("Pelrano");
}

void drawOn(DrawingContext& dc)
{
    initDrawingDC(dc);
    drawScene();
    resetDrawingDC(dc);
}

// Bounds of the pixels of a colour's kind: dark pixels for black, otherwise saturated pixels
// of about its hue (so that a pattern blended with white on paper still counts).
QRect shapeBounds(const QImage& image, ColourValue colour)
{
    return test::colourBounds(image, colour, test::ColourMatch{});
}

TEST(DrawingRender, ImageAndPdfPageAgreeInGeometry)
{
    test::ensureApplication();
    const QString outDir = QStringLiteral(PELRANO_TEST_OUTPUT_DIR);
    ASSERT_TRUE(QDir().mkpath(outDir));
    const QString pdfPath = outDir + QStringLiteral("/drawing_scene.pdf");

    drawingState() = DrawingState{};
    QImage screen(kSceneWidth, kSceneHeight, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    screen.setDotsPerMeterX(3780); // 96 dots per inch
    screen.setDotsPerMeterY(3780);
    {
        DrawingContext dc(screen);
        drawOn(dc);
    }
    ASSERT_TRUE(screen.save(outDir + QStringLiteral("/drawing_scene_image.png")));

    // The page is printed at 144 dots per inch with a drawing scale of 2, so its 300 x 200
    // points come out as 300 x 200 pixels at 72 dots per inch.
    {
        QPdfWriter writer(pdfPath);
        writer.setResolution(144);
        writer.setPageSize(QPageSize(QSizeF(kSceneWidth, kSceneHeight), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        DrawingContext dc(writer);
        ASSERT_EQ(dc.deviceSize(), QSize(2 * kSceneWidth, 2 * kSceneHeight));
        drawingState() = DrawingState{};
        drawingState().scale = {2.0f, 2.0f};
        drawingState().printContext = &dc;
        drawOn(dc);
        drawingState() = DrawingState{};
    }
    const QString pngBase = outDir + QStringLiteral("/drawing_scene_pdf");
    const QImage paper = test::rasterisePdfPage(pdfPath, pngBase);
    ASSERT_EQ(paper.size(), QSize(kSceneWidth, kSceneHeight));

    test::expectSameBounds(screen, paper, kShapeColours, shapeBounds);
    EXPECT_EQ(shapeBounds(screen, kShapeColours.at("paintRect")), QRect(20, 20, 80, 50));
}

} // namespace
} // namespace pelrano
