/*
 * Checks how device-independent bitmaps are laid out, captured from a QImage and read back. The
 * tests look at a captured block directly, at the offsets of its header fields, and then through
 * dibToImage, which is told the block's length. Whoever captures a bitmap owns the handle and
 * gives it up with disposeHandle. Headers that capture would not produce are put together by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <QImage>

#include "framework/drawing/dib.h"
#include "framework/memory/handle_memory.h"
#include "support/test_images.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

using test::le32;

TEST(DIB, BitsFollowTheColourTableOfTheDepth)
{
    struct Case {
        int headerSize;
        int bits;
        std::uint32_t used;
        int offset;
    };
    // Colour table entries take 4 bytes after a 40-byte header and 3 after a 12-byte one. At 8
    // bits the table counts as full even if 7 colours are declared, giving 1064; at 24 bits just
    // the declared ones count, so 5 give 60.
    const Case cases[] = {
        {40, 1, 0, 40 + 2 * 4},   {40, 4, 0, 40 + 16 * 4},  {40, 8, 0, 40 + 256 * 4},
        {40, 8, 7, 40 + 256 * 4}, {40, 24, 0, 40},          {40, 24, 5, 40 + 5 * 4},
        {12, 1, 0, 12 + 2 * 3},   {12, 8, 0, 12 + 256 * 3}, {12, 24, 0, 12},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> header(40, 0);
        header[0] = static_cast<unsigned char>(c.headerSize);
        // The depth sits at byte 10 of the short header and byte 14 of the long one. Every value
        // here is below 256, so writing the low byte of the field is enough.
        header[c.headerSize == 12 ? 10 : 14] = static_cast<unsigned char>(c.bits);
        if (c.headerSize == 40)
            header[32] = static_cast<unsigned char>(c.used);
        EXPECT_EQ(dibBits(header.data()) - header.data(), c.offset) << c.headerSize << " " << c.bits;
    }
}

TEST(DIB, CaptureKeepsColourPicturesAtEightBitsAndReadsBack)
{
    test::ensureApplication();
    QImage picture(5, 3, QImage::Format_ARGB32);
    // Laid out in diagonal stripes: the top row starts red and the bottom row blue, so a picture
    // read back upside down would not match.
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255)};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture.setPixel(x, y, colours[(x + y) % 3]);
    Handle dib = captureBitmapDIB(picture);
    ASSERT_NE(dib, nullptr);
    const auto* h = static_cast<const unsigned char*>(dib->block);
    EXPECT_EQ(le32(h), 40u);
    EXPECT_EQ(le32(h + 4), 5u);
    EXPECT_EQ(le32(h + 8), 3u) << "rows bottom-up";
    EXPECT_EQ(h[14], 8) << "capped at 8 bits per pixel";
    // Five one-byte pixels are padded to a row of 8 bytes, so the least size is 40 + 1024 + 24 =
    // 1088.
    EXPECT_GE(dib->size, 40 + 256 * 4 + 8 * 3);

    const QImage back = dibToImage(dib->block, dib->size);
    ASSERT_EQ(back.size(), picture.size());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(back.pixel(x, y), picture.pixel(x, y)) << x << "," << y;
    disposeHandle(dib);
}

TEST(DIB, CaptureKeepsMasksAtOneBitWhereDibBitsFindsThem)
{
    test::ensureApplication();
    QImage mask(10, 2, QImage::Format_Mono);
    // Index 0 is white and index 1 black, so the two pixels set below are the black ones.
    mask.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mask.fill(0);
    mask.setPixel(0, 0, 1);
    mask.setPixel(9, 1, 1);
    Handle dib = captureBitmapDIB(mask);
    ASSERT_NE(dib, nullptr);
    const auto* h = static_cast<const unsigned char*>(dib->block);
    EXPECT_EQ(h[14], 1);
    const unsigned char* bits = dibBits(h);
    EXPECT_EQ(bits - h, 48);
    // Bottom row first: (9, 1) is bit 6 of the second byte of row 0; (0, 0) the top bit of row 1.
    EXPECT_EQ(bits[1] & 0x40, 0x40);
    // Ten pixels need two bytes, padded to four, which puts row 1 at byte 4.
    EXPECT_EQ(bits[4] & 0x80, 0x80);
    const QImage back = dibToImage(dib->block, dib->size);
    EXPECT_EQ(back.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(back.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(back.pixel(9, 1), qRgb(0, 0, 0));
    disposeHandle(dib);
}

TEST(DIB, ReadingRefusesBrokenHeaders)
{
    // A 40-byte header, two colours of 4 bytes and one padded row: 52 bytes for a single pixel.
    // The pixels begin at 48, so the length of 47 below ends before them.
    std::vector<unsigned char> dib(40 + 8 + 4, 0);
    dib[0] = 40;
    dib[4] = 1;
    dib[8] = 1;
    dib[14] = 1;
    EXPECT_FALSE(dibToImage(dib.data(), static_cast<std::int32_t>(dib.size())).isNull());
    EXPECT_TRUE(dibToImage(dib.data(), 47).isNull()) << "too short for its pixels";
    dib[14] = 3;
    EXPECT_TRUE(dibToImage(dib.data(), static_cast<std::int32_t>(dib.size())).isNull()) << "depth 3";
    // Back to a valid depth, so that the colour count is what gets refused. Bytes 32 and 35 make
    // it 0x7F0000FF, and four bytes for each colour would no longer fit in 32 bits.
    dib[14] = 24;
    dib[32] = 0xFF;
    dib[35] = 0x7F;
    EXPECT_TRUE(dibToImage(dib.data(), static_cast<std::int32_t>(dib.size())).isNull())
        << "huge colour count";
    dib[0] = 99;
    EXPECT_TRUE(dibToImage(dib.data(), static_cast<std::int32_t>(dib.size())).isNull()) << "unknown header";
    EXPECT_EQ(captureBitmapDIB(QImage()), nullptr);
}

} // namespace
} // namespace pelrano
