/*
 * Checks the conversion of images in memory to JPEG, BMP and PNG, and the look-up of an encoder by
 * its MIME type. JPEG and BMP results are written to disk and measured by ImageMagick's identify,
 * so that a program other than Qt judges them, while PNG icons are read back and compared pixel by
 * pixel. The identify program must therefore be installed for the JPEG and BMP test to pass.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>

#include "framework/drawing/image_encoding.h"
#include "support/test_images.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

// The sides differ in length, so swapped width and height would show in the "40x30" checks.
QImage sample()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(5, 5, 20, 10, Qt::darkBlue);
    painter.fillRect(20, 15, 15, 10, Qt::yellow);
    return image;
}

// What ImageMagick's identify prints for a file and a format.
std::string identify(const QString& path, const char* format)
{
    QProcess process;
    process.start(QStringLiteral("identify"), {QStringLiteral("-format"), QString::fromLatin1(format), path});
    // A failure comes back as text in brackets, which matches no expected value and so shows its
    // cause in the failed comparison.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return "(identify failed: " + process.readAllStandardError().toStdString() + ")";
    return process.readAllStandardOutput().trimmed().toStdString();
}

QString saved(const std::vector<std::uint8_t>& bytes, const char* name)
{
    const QString dir = QStringLiteral(PELRANO_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + QString::fromLatin1(name));
    file.open(QIODevice::WriteOnly);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    // The file is closed when this function returns, so the bytes are written out before identify
    // opens the path.
    return file.fileName();
}

TEST(ImageEncoding, FindsEncodersByExactMimeType)
{
    test::ensureApplication();
    std::string format;
    // Either name of the format is accepted, as both are names Qt uses for JPEG.
    EXPECT_GE(findEncoderByMime(u"image/jpeg", format), 0);
    EXPECT_TRUE(format == "jpeg" || format == "jpg") << format;
    EXPECT_GE(findEncoderByMime(u"image/png", format), 0);
    EXPECT_EQ(format, "png");
    // A failed look-up must leave the caller's string alone; the marker is checked after three
    // failures. The upper-case one shows that the match is case-sensitive.
    format = "unchanged";
    EXPECT_EQ(findEncoderByMime(u"image/gif", format), -1); // Qt reads GIF but cannot write it
    EXPECT_EQ(findEncoderByMime(u"IMAGE/JPEG", format), -1);
    EXPECT_EQ(findEncoderByMime(u"", format), -1);
    EXPECT_EQ(format, "unchanged");
}

TEST(ImageEncoding, JpegAtQualityNinetyNineAndBmp)
{
    test::ensureApplication();
    const QByteArray encoded = test::encodeImage(sample(), "png");
    const std::vector<std::uint8_t> png(encoded.begin(), encoded.end());
    // The old content must be replaced, not added to: the first bytes checked below are the JPEG
    // start marker 0xFF 0xD8.
    std::vector<std::uint8_t> jpeg{1, 2, 3};
    ASSERT_TRUE(imageToJPEG(jpeg, png.data(), png.size()));
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    const QString jpegPath = saved(jpeg, "reencoded.jpg");
    EXPECT_EQ(identify(jpegPath, "%Q"), "99");
    EXPECT_EQ(identify(jpegPath, "%wx%h"), "40x30");

    std::vector<std::uint8_t> bmp;
    // The JPEG just made is the input here, so this also shows that it can be decoded.
    ASSERT_TRUE(imageToBMP(bmp, jpeg.data(), jpeg.size()));
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(identify(saved(bmp, "reencoded.bmp"), "%wx%h"), "40x30");

    const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // The vector still holds the good JPEG, so the check after this shows that a failure empties
    // the output.
    EXPECT_FALSE(imageToJPEG(jpeg, garbage.data(), garbage.size()));
    EXPECT_TRUE(jpeg.empty());
    EXPECT_FALSE(imageToBMP(bmp, nullptr, 0));
    EXPECT_TRUE(bmp.empty());
}

TEST(ImageEncoding, IconToPngKeepsOpaquePixelsAndClearsTheRest)
{
    test::ensureApplication();
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    // The red value rises by 8 per column, from 0 to 120, so a shifted or mirrored picture would
    // not match.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x)
            icon.setPixel(x, y, qRgba(x * 8, 100, 200, 255));
    icon.setPixel(20, 5, qRgba(10, 20, 30, 128)); // half transparent

    std::vector<std::uint8_t> png;
    ASSERT_TRUE(iconToPNG(png, icon));
    const QImage back = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG")
                            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), QSize(32, 32));
    for (int x = 0; x < 16; ++x)
        ASSERT_EQ(back.pixel(x, 7), qRgba(x * 8, 100, 200, 255));
    EXPECT_EQ(qAlpha(back.pixel(25, 25)), 0);
    // Alpha 128 is not kept as partial transparency: such a pixel comes back fully clear.
    EXPECT_EQ(qAlpha(back.pixel(20, 5)), 0);

    // A fully opaque icon comes back unchanged, at 32 x 32 whatever its size.
    QImage opaque(16, 16, QImage::Format_ARGB32);
    // qRgb sets alpha to 255, so no pixel here falls under the clearing rule.
    opaque.fill(qRgb(12, 34, 56));
    ASSERT_TRUE(iconToPNG(png, opaque));
    const QImage big = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
    EXPECT_EQ(big.size(), QSize(32, 32));
    // The last pixel of the enlarged picture shows that the icon is stretched over the whole area,
    // not placed in a corner.
    EXPECT_EQ(big.pixel(31, 31), qRgb(12, 34, 56));
    EXPECT_FALSE(iconToPNG(png, QImage()));
}

} // namespace
} // namespace pelrano
