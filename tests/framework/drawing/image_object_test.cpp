/*
 * Checks loading, turning, recolouring and drawing of pictures by comparing exact pixel values.
 * Pictures are built in memory, then either encoded to feed the loader or wrapped straight into an
 * ImageObject when only drawing matters. Drawing goes through a DrawingContext onto the fixture's
 * white canvas, and each context sits in an inner block so that it is gone before the canvas is
 * read.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>

#include "framework/drawing/drawing_context.h"
#include "framework/drawing/image_object.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

std::vector<std::uint8_t> encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return {bytes.begin(), bytes.end()};
}

// A new QImage has undefined pixels, so the fill is what gives the picture its content.
QImage solid(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(c);
    return image;
}

class ImageObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        m_canvas.fill(Qt::white);
    }

    QImage m_canvas{64, 32, QImage::Format_ARGB32_Premultiplied};
};

TEST_F(ImageObjectTest, LoadsFromMemoryAndReportsSizes)
{
    QImage picture = solid(7, 5, Qt::red);
    // The single blue pixel marks a corner; an all-red picture could not show which way it was
    // turned.
    picture.setPixel(0, 0, qRgb(0, 0, 255));
    const auto png = encoded(picture, "PNG");
    // Starting at -1 makes a loader that leaves the sizes untouched fail.
    std::int32_t w = -1;
    std::int32_t h = -1;
    auto image = loadImageFromMemory(png.data(), png.size(), w, h);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->status, kImageOk);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);

    rotateImage(*image); // clockwise: the top-left pixel goes to the top-right
    getImageSize(image.get(), w, h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 7);
    // A clockwise turn maps (x, y) to (height - 1 - y, x), so (0, 0) of the 7 x 5 picture lands at
    // (5 - 1 - 0, 0) = (4, 0).
    EXPECT_EQ(image->image.pixel(4, 0), qRgb(0, 0, 255));

    getImageSize(nullptr, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(ImageObjectTest, BadBytesGiveAFailedImageNeverACrash)
{
    const std::vector<std::uint8_t> garbage{'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    auto png = encoded(solid(40, 40, Qt::green), "PNG");
    // The first half still begins as a proper PNG, so the failure has to be noticed while
    // decoding.
    png.resize(png.size() / 2); // truncated
    // A PNG header announcing 100000 x 100000 pixels, and nothing after it.
    const std::vector<std::uint8_t> huge{0x89, 'P',  'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0,    0,
                                         13,   'I',  'H', 'D', 'R',  0,    1,    0x86, 0xA0, 0,    1,
                                         0x86, 0xA0, 8,   6,   0,    0,    0,    0x4B, 0x2F, 0x5D, 0x3B};
    // The cast gives all three pointers the same const type, which a braced list in a range-for
    // needs.
    for (const std::vector<std::uint8_t>* bytes :
         {&garbage, static_cast<const std::vector<std::uint8_t>*>(&png), &huge}) {
        std::int32_t w = -1;
        std::int32_t h = -1;
        auto image = loadImageFromMemory(bytes->data(), bytes->size(), w, h);
        // Undecodable bytes still yield an object, with the reason in its status and both sizes
        // set to 0; only null data, below, yields no object.
        ASSERT_NE(image, nullptr);
        EXPECT_NE(image->status, kImageOk);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
    }
    std::int32_t w = 0;
    std::int32_t h = 0;
    EXPECT_EQ(loadImageFromMemory(nullptr, 10, w, h), nullptr);
    EXPECT_EQ(loadImageFromFile(QStringLiteral("/nonexistent/picture.png"))->status, kImageFileNotFound);
}

TEST_F(ImageObjectTest, GreyAndFadedCopiesOnPixels)
{
    QImage picture(3, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(0, 0, 255, 255));
    picture.setPixel(1, 0, qRgba(200, 100, 50, 255));
    picture.setPixel(2, 0, qRgba(255, 0, 0, 100));
    const QImage grey = greyCopy(picture);
    // Blue weighs 0.111 (28), not 0.114 (29).
    EXPECT_EQ(grey.pixel(0, 0), qRgba(28, 28, 28, 255));
    // Grey replaces the three colours and keeps alpha. The half-transparent red gives 76 from its
    // full 255, so the weights apply to the colour before alpha counts.
    EXPECT_EQ(grey.pixel(1, 0), qRgba(124, 124, 124, 255));
    EXPECT_EQ(grey.pixel(2, 0), qRgba(76, 76, 76, 100));
    const QImage faded = fadedCopy(picture);
    // Fading touches alpha alone and leaves a fifth of it: 255 becomes 51 and 100 becomes 20.
    EXPECT_EQ(faded.pixel(0, 0), qRgba(0, 0, 255, 51));
    EXPECT_EQ(faded.pixel(2, 0), qRgba(255, 0, 0, 20));

    // Drawn on a white page: the faded red shows as 20 % red over white.
    ImageObject red{solid(4, 4, Qt::red), kImageOk};
    {
        DrawingContext dc(m_canvas);
        // A width and height of 0 ask for the natural size.
        drawImage(&red, dc, 0, 0, 0, 0, kDrawFaded);
        drawImage(&red, dc, 10, 0, 8, 8, kDrawGrey);
        drawImage(&red, dc, 20, 0, 0, 0, 0);
    }
    // Alpha 51 of 255 is 0.2, so green and blue keep 0.8 of the white: 255 * 0.8 = 204.
    EXPECT_EQ(m_canvas.pixel(1, 1), qRgb(255, 204, 204));
    EXPECT_EQ(m_canvas.pixel(4, 1), qRgb(255, 255, 255)); // natural size 4 x 4
    EXPECT_EQ(m_canvas.pixel(17, 7), qRgb(76, 76, 76));   // stretched to 8 x 8
    EXPECT_EQ(m_canvas.pixel(18, 7), qRgb(255, 255, 255));
    EXPECT_EQ(m_canvas.pixel(23, 3), qRgb(255, 0, 0));
}

TEST_F(ImageObjectTest, ThreeSlicesFillTheWidth)
{
    ImageObject left{solid(3, 2, Qt::red), kImageOk};
    QImage tile = solid(4, 2, Qt::green);
    // The black last column marks where each copy of the tile ends, so repeats and cuts show up in
    // the row text.
    tile.setPixel(3, 0, qRgb(0, 0, 0));
    tile.setPixel(3, 1, qRgb(0, 0, 0));
    ImageObject middle{tile, kImageOk};
    ImageObject right{solid(2, 2, Qt::blue), kImageOk};
    // Turns a stretch of one canvas row into letters, one per pixel; white and unexpected colours
    // both become a dot.
    const auto rowOf = [&](int y, int from, int to) {
        std::string row;
        for (int x = from; x < to; ++x) {
            const QRgb p = m_canvas.pixel(x, y);
            row += p == qRgb(255, 0, 0)   ? 'L'
                   : p == qRgb(0, 255, 0) ? 'M'
                   : p == qRgb(0, 0, 0)   ? '|'
                   : p == qRgb(0, 0, 255) ? 'R'
                                          : '.';
        }
        return row;
    };
    {
        DrawingContext dc(m_canvas);
        // Left takes x 1 to 3 and right takes 14 and 15; the 10 between hold two whole tiles of 4
        // and the first 2 columns of a third.
        drawThreeSliceImage(&left, &middle, &right, dc, 1, 0, 15, 2); // middle span 10
        drawThreeSliceImage(&left, &middle, &right, dc, 20, 4, 7, 2); // middle span 2: one cut copy
        // Without a middle picture nothing is drawn, not even the two ends.
        drawThreeSliceImage(&left, nullptr, &right, dc, 0, 10, 30, 2);
    }
    EXPECT_EQ(rowOf(1, 0, 18), ".LLLMMM|MMM|MMRR..");
    EXPECT_EQ(rowOf(5, 19, 29), ".LLLMMRR..");
    EXPECT_EQ(rowOf(11, 0, 30), std::string(30, '.'));
}

TEST_F(ImageObjectTest, FillsWithATranslucentColour)
{
    {
        DrawingContext dc(m_canvas);
        // The last four numbers are edges, not sizes: with right edge 6, x = 5 is filled and x = 6
        // stays white, where a width of 6 would have reached x = 7.
        fillRectWithColour(dc, 0xFF0000FF, 2, 2, 6, 4);
        fillRectWithColour(dc, 0x80FF0000, 10, 0, 12, 2);
    }
    EXPECT_EQ(m_canvas.pixel(2, 2), qRgb(0, 0, 255));
    EXPECT_EQ(m_canvas.pixel(5, 3), qRgb(0, 0, 255));
    EXPECT_EQ(m_canvas.pixel(6, 3), qRgb(255, 255, 255));
    EXPECT_EQ(qRed(m_canvas.pixel(10, 0)), 255);
    // Alpha 0x80 is 128, which leaves 255 - 128 = 127 of the white in green; the tolerance of 1
    // allows for rounding.
    EXPECT_NEAR(qGreen(m_canvas.pixel(10, 0)), 127, 1);
}

TEST_F(ImageObjectTest, ClipboardSequenceChangesWithTheClipboard)
{
    const std::uint32_t before = clipboardSequenceNumber();
    QGuiApplication::clipboard()->setText(QStringLiteral("one"));
    // Lets pending clipboard notifications be delivered before the number is read again.
    QCoreApplication::processEvents();
    EXPECT_NE(clipboardSequenceNumber(), before);
}

} // namespace
} // namespace pelrano
