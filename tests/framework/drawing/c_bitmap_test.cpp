/*
 * Checks the pixel memory of CBitMap, its BMP output and its conversion from 24 bits to 1.
 * Pictures are painted through the painter of a bitmap's memory context, then examined as raw
 * bytes and again as a BMP decoded by Qt, whose reader is independent of the code that wrote it.
 * Memory holds the bottom row first, and the byte offsets in the tests rest on that. Each bitmap
 * examined has rows that fill whole groups of four bytes, so no offset has to allow for padding.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "framework/drawing/c_bitmap.h"
#include "framework/drawing/drawing_context.h"
#include "support/test_images.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

using test::le32;

// Gives a null image when Qt cannot decode the bytes.
QImage readBack(DataBuffer& bmp)
{
    return QImage::fromData(bmp.data(), static_cast<int>(bmp.length()), "BMP");
}

class CBitMapTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
};

TEST_F(CBitMapTest, NewBitmapsAreWhiteWithTheirSizes)
{
    struct Row {
        std::int16_t width, height, bits;
        float dpiX, dpiY;
        std::int32_t imageSize, pelsX, pelsY, fileSize;
    };
    // A row of 1728 one-bit pixels is 216 bytes, and 2200 of them make 475200. Pixels per metre
    // are cut off, not rounded: 204 / 0.0254 is 8031.5 and gives 8031. The file adds 14 + 40 bytes
    // of headers, plus a colour table of 2 * 4 bytes at 1 bit, hence 62 or 54.
    const Row rows[] = {
        {1728, 2200, 1, 204.0f, 196.0f, 475200, 8031, 7716, 475200 + 62},
        {8, 4, 24, 0.0f, 0.0f, 96, 0, 0, 96 + 54},
        {12, 3, 24, 96.0f, 72.0f, 108, 3779, 2834, 108 + 54},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.width);
        CBitMap bitmap(r.width, r.height, r.bits, 1, r.dpiX, r.dpiY);
        EXPECT_EQ(bitmap.imageSize(), r.imageSize);
        EXPECT_EQ(bitmap.pixelsPerMetreX(), r.pelsX);
        EXPECT_EQ(bitmap.pixelsPerMetreY(), r.pelsY);
        const QByteArray memory = bitmap.pixelMemory();
        ASSERT_EQ(memory.size(), r.imageSize);
        EXPECT_EQ(memory.count('\xFF'), r.imageSize);
        // Only 24-bit bitmaps can be painted on; a 1-bit one has no context and is filled by
        // conversion.
        EXPECT_EQ(bitmap.memoryContext() != nullptr, r.bits == 24);
        DataBuffer bmp;
        // WriteBMP must replace what the buffer held: appended output would fail both the length
        // and the "BM" at the start.
        bmp.appendCString("left over");
        bitmap.WriteBMP(bmp);
        ASSERT_EQ(bmp.length(), r.fileSize);
        const std::uint8_t* p = bmp.data();
        EXPECT_EQ(p[0], 'B');
        EXPECT_EQ(p[1], 'M');
        EXPECT_EQ(le32(p + 2), static_cast<std::uint32_t>(r.fileSize));
        // The info header follows the 14-byte file header. Its size field comes first, the image
        // size at 20, and the two resolutions at 24 and 28.
        EXPECT_EQ(le32(p + 14), 40u);
        EXPECT_EQ(le32(p + 14 + 20), static_cast<std::uint32_t>(r.imageSize));
        EXPECT_EQ(le32(p + 14 + 24), static_cast<std::uint32_t>(r.pelsX));
        EXPECT_EQ(le32(p + 14 + 28), static_cast<std::uint32_t>(r.pelsY));
        const QImage back = readBack(bmp);
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.size(), QSize(r.width, r.height));
        EXPECT_EQ(back.pixel(0, 0), qRgb(255, 255, 255));
        EXPECT_EQ(back.pixel(r.width - 1, r.height - 1), qRgb(255, 255, 255));
    }
}

TEST_F(CBitMapTest, ImpossibleSizesRaiseOutOfMemory)
{
    // An 8 x 8 picture is small enough, so it is the depth alone that is refused here.
    for (std::int16_t bits : {std::int16_t{8}, std::int16_t{32}}) {
        try {
            CBitMap bitmap(8, 8, bits, 1, 0, 0);
            ADD_FAILURE() << bits;
        } catch (const CException& e) {
            EXPECT_EQ(e.code, kOutOfMemory);
        }
    }
    EXPECT_THROW(CBitMap(0, 8, 24, 1, 0, 0), CException);
}

TEST_F(CBitMapTest, OneBitConversionThresholdAndBitOrder)
{
    CBitMap colour(32, 2, 24, 1, 0, 0);
    QPainter& painter = colour.memoryContext()->painter();
    // Top row: pixel 0 black, pixel 1 at 201 everywhere (white), pixel 2 with one component at
    // 200 (black), pixel 9 blue-ish (black). Bottom row stays white.
    painter.fillRect(0, 0, 1, 1, QColor(0, 0, 0));
    painter.fillRect(1, 0, 1, 1, QColor(201, 201, 201));
    // The components are not averaged: this pixel's mean is above 236, yet one component at 200
    // makes it black.
    painter.fillRect(2, 0, 1, 1, QColor(255, 255, 200));
    painter.fillRect(3, 0, 1, 1, QColor(200, 255, 255));
    painter.fillRect(9, 0, 1, 1, QColor(0, 0, 255));
    CBitMap fax(32, 2, 1, 1, 204, 196);
    fax.ConvertFrom24Bit(colour);
    const QByteArray memory = fax.pixelMemory();
    ASSERT_EQ(memory.size(), 8);
    // Bottom row first: all white.
    EXPECT_EQ(memory.left(4), QByteArray(4, '\xFF'));
    // Top row: bits 7 (pixel 0), 5 and 4 (pixels 2 and 3) clear; pixel 9 is bit 6 of byte 1.
    EXPECT_EQ(static_cast<std::uint8_t>(memory[4]), 0x4F);
    EXPECT_EQ(static_cast<std::uint8_t>(memory[5]), 0xBF);
    // Coordinates count from the top although memory starts at the bottom: (0, 0) is the top bit
    // of byte 4.
    EXPECT_TRUE(fax.IsBlackAt(0, 0));
    EXPECT_FALSE(fax.IsBlackAt(1, 0));
    DataBuffer bmp;
    fax.WriteBMP(bmp);
    const QImage back = readBack(bmp);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(back.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(back.pixel(9, 0), qRgb(0, 0, 0));
    EXPECT_EQ(back.pixel(9, 1), qRgb(255, 255, 255));
}

TEST_F(CBitMapTest, MismatchedSourcesLeaveTheFaxPageWhite)
{
    CBitMap colour(32, 2, 24, 1, 0, 0);
    colour.memoryContext()->painter().fillRect(0, 0, 32, 2, Qt::black);
    // Twice the width of the source: the conversion neither throws nor converts a part, and the
    // page keeps the white it was made with.
    CBitMap other(64, 2, 1, 1, 0, 0);
    other.ConvertTo1Bit(colour);
    EXPECT_EQ(other.pixelMemory().count('\xFF'), other.imageSize());
    CBitMap same(32, 2, 1, 1, 0, 0);
    same.ConvertTo1Bit(colour);
    EXPECT_EQ(same.pixelMemory().count('\0'), same.imageSize());
    // Converting again over an all-black page shows that white pixels set their bits, not just
    // that black ones clear them.
    colour.EraseToWhite();
    same.ConvertTo1Bit(colour);
    EXPECT_EQ(same.pixelMemory().count('\xFF'), same.imageSize());
}

TEST_F(CBitMapTest, ColourBmpIsBottomUpBlueGreenRed)
{
    CBitMap colour(4, 2, 24, 1, 0, 0);
    colour.memoryContext()->painter().fillRect(0, 0, 1, 1, QColor(10, 20, 30));
    const QByteArray memory = colour.pixelMemory();
    // Row 0 of memory is the bottom row (white); the top-left pixel starts row 1.
    EXPECT_EQ(static_cast<std::uint8_t>(memory[0]), 255);
    // Four pixels of three bytes make a row of 12, so the top row starts at byte 12, blue first.
    EXPECT_EQ(static_cast<std::uint8_t>(memory[12]), 30);
    EXPECT_EQ(static_cast<std::uint8_t>(memory[13]), 20);
    EXPECT_EQ(static_cast<std::uint8_t>(memory[14]), 10);
    DataBuffer bmp;
    colour.WriteBMP(bmp);
    EXPECT_EQ(readBack(bmp).pixel(0, 0), qRgb(10, 20, 30));
}

} // namespace
} // namespace pelrano
