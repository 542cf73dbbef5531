#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPdfWriter>

#include "core/bytes/data_buffer.h"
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

namespace pelrano {
namespace {

// A context that keeps no encoded pictures (an image, a window) decodes one and draws it turned
// as asked; a printer context that keeps them draws only a stand-in and keeps the picture with
// its page.
TEST(DrawingRender, EncodedPicturesDecodedOrKept)
{
    test::ensureApplication();
    // Stored 40 x 20: red left half, blue right half.
    QImage stored(40, 20, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            stored.setPixelColor(x, y, Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    stored.save(&buffer, "JPEG", 95);
    EncodedPicture picture;
    auto bytes = std::make_shared<DataBuffer>();
    bytes->appendBytes(jpeg.constData(), jpeg.size());
    picture.bytes = bytes;
    picture.width = 40;
    picture.height = 20;

    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        DrawingContext context(canvas);
        // A quarter turn clockwise onto a 20 x 40 frame at (10, 30): red on top, blue below.
        context.drawEncodedPicture({10, 30, 30, 70}, QTransform(0, 1, -1, 0, 1, 0), picture);
        EXPECT_TRUE(context.takeEncodedPictures().empty());
    }
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <
               60;
    };
    for (const int x : {14, 26}) {
        EXPECT_TRUE(near(canvas.pixelColor(x, 38), Qt::red)) << x;
        EXPECT_TRUE(near(canvas.pixelColor(x, 62), Qt::blue)) << x;
    }
    EXPECT_TRUE(near(canvas.pixelColor(5, 50), Qt::white)) << "nothing beside the frame";
    EXPECT_TRUE(near(canvas.pixelColor(20, 75), Qt::white));

    const QString path = QDir::temp().filePath(QStringLiteral("pelrano-encoded-%1.pdf").arg(::getpid()));
    QPdfWriter writer(path);
    writer.setResolution(72);
    DrawingContext printer(writer);
    printer.setKeepsEncodedPictures(true);
    printer.drawEncodedPicture({10, 30, 30, 70}, QTransform(), picture);
    ASSERT_TRUE(printer.newPage());
    printer.drawEncodedPicture({10, 30, 30, 70}, QTransform(), picture);
    const std::vector<EncodedPicture> kept = printer.takeEncodedPictures();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].page, 0);
    EXPECT_EQ(kept[1].page, 1);
    EXPECT_EQ(kept[1].bytes, bytes) << "the picture's bytes, shared";
    QFile::remove(path);
}

} // namespace
} // namespace pelrano
