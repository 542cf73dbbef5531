/*
 * Writes lists of page pictures into multi-page TIFF files and checks the return code, the page
 * count and the content. The fixture paints three PNG pages into a temporary directory, and the
 * tests hand their paths to the writer as one newline-separated string. Results are read back by
 * other means than the writer: the text of the external tiffinfo program, which must be installed,
 * and libtiff itself.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include "framework/drawing/tiff_writer.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

class TiffWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        // A fatal failure in SetUp keeps the test body from running, so no test works without its
        // pages.
        ASSERT_TRUE(m_dir.isValid());
        for (int page = 1; page <= 3; ++page) {
            // A page with a black bar whose width tells the page, on a transparent left margin.
            QImage image(200 + page, 100, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            // Source mode replaces pixels together with their alpha. Under the default mode a
            // transparent fill would leave the white as it is, and there would be no transparent
            // margin.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(0, 0, 10, 100, Qt::transparent);
            // The bar covers rows 40 to 59 from x = 20; on page 3 it ends at x = 109, clear of the
            // blue patch that starts at 150.
            painter.fillRect(20, 40, 30 * page, 20, Qt::black);
            painter.fillRect(150, 10, 30, 10, QColor(30, 30, 200));
            painter.end();
            // Qt keeps resolution as whole dots per metre, so it is slightly off: 8031 * 0.0254 =
            // 203.99. The fax test expects an even 204.
            image.setDotsPerMeterX(8031); // 204 dots per inch
            image.setDotsPerMeterY(7717); // 196 dots per inch
            ASSERT_TRUE(image.save(path(page)));
        }
    }

    QString path(int page) const { return m_dir.filePath(QStringLiteral("page%1.png").arg(page)); }
    // One path per line; an empty QString in the list becomes an empty line.
    std::u16string list(const QStringList& lines) const
    {
        return lines.join(QLatin1Char('\n')).toStdU16String();
    }
    std::u16string output(const char* name) const
    {
        return m_dir.filePath(QString::fromLatin1(name)).toStdU16String();
    }

    // If the program can't be started the result is an empty string, and the positive counts in
    // the tests then fail.
    static std::string tiffinfo(const std::u16string& file)
    {
        QProcess process;
        process.start(QStringLiteral("tiffinfo"), {QString::fromStdU16String(file)});
        process.waitForFinished(30000);
        return process.readAllStandardOutput().toStdString();
    }

    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // Gives -1 for a file that can't be opened, which no page count can equal.
    static int directories(const std::u16string& file)
    {
        TIFF* tiff = TIFFOpen(QFile::encodeName(QString::fromStdU16String(file)).constData(), "r");
        if (!tiff)
            return -1;
        const int n = TIFFNumberOfDirectories(tiff);
        TIFFClose(tiff);
        return n;
    }

    QTemporaryDir m_dir;
};

TEST_F(TiffWriterTest, ThreeFaxPagesInCcittGroupFour)
{
    const std::u16string out = output("fax.tif");
    ASSERT_EQ(imagesToFaxTIFF(out, list({path(1), path(2), path(3)})), 0);
    const std::string info = tiffinfo(out);
    EXPECT_EQ(count(info, "TIFF Directory at offset"), 3) << info;
    EXPECT_EQ(count(info, "Compression Scheme: CCITT Group 4"), 3) << info;
    EXPECT_EQ(count(info, "Bits/Sample: 1"), 3) << info;
    EXPECT_EQ(count(info, "Resolution: 204, 196 pixels/inch"), 3) << info;

    // Read back: page n has a black bar 30 n pixels wide; the transparent margin is paper.
    TIFF* tiff = TIFFOpen(QFile::encodeName(QString::fromStdU16String(out)).constData(), "r");
    ASSERT_NE(tiff, nullptr);
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        uint32_t width = 0;
        uint32_t height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        // Each page has its own width, 201 to 203, so pages written in the wrong order fail here.
        ASSERT_EQ(width, static_cast<uint32_t>(200 + page));
        std::vector<uint32_t> raster(width * height);
        // The top-left orientation puts row 0 at the top of the page, so the y values used for
        // painting can be used for reading.
        ASSERT_EQ(TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0), 1);
        // The pages hold black and white only, so one channel is enough to tell them apart.
        const auto black = [&](int x, int y) {
            return TIFFGetR(raster[static_cast<std::size_t>(y) * width + x]) == 0;
        };
        int bar = 0;
        for (int x = 0; x < static_cast<int>(width); ++x)
            bar += black(x, 50) ? 1 : 0;
        // Row 50 crosses the bar but not the blue patch in rows 10 to 19. A margin turned to ink
        // would add 10 pixels to the count.
        EXPECT_EQ(bar, 30 * page);
        EXPECT_FALSE(black(5, 50));
        EXPECT_TRUE(black(160, 15)); // dark blue counts as ink
        // Moves on to the next page; after the third there is none, and the loop ends anyway.
        TIFFReadDirectory(tiff);
    }
    TIFFClose(tiff);

    // Kept for people to look at.
    const QString kept = QStringLiteral(PELRANO_TEST_OUTPUT_DIR "/fax_pages.tif");
    QDir().mkpath(QStringLiteral(PELRANO_TEST_OUTPUT_DIR));
    // QFile::copy refuses to overwrite, so a file kept from an earlier run has to go first.
    QFile::remove(kept);
    EXPECT_TRUE(QFile::copy(QString::fromStdU16String(out), kept));
}

TEST_F(TiffWriterTest, ColourPagesAndTheListRules)
{
    // Empty lines are skipped, also before the first image.
    const std::u16string colour = output("colour.tif");
    ASSERT_EQ(saveImagesAsMultiPageTIFF(colour, list({QString(), path(1), QString(), path(2), QString()})),
              0);
    const std::string info = tiffinfo(colour);
    EXPECT_EQ(count(info, "TIFF Directory at offset"), 2) << info;
    EXPECT_EQ(count(info, "Compression Scheme: LZW"), 2) << info;
    EXPECT_EQ(count(info, "CCITT"), 0);

    // A path of 259 characters is read; one of 260 ends the walk with 1, pages before it kept.
    const QString dir = m_dir.path() + QLatin1Char('/');
    // The padding makes up whatever the directory leaves over: with a directory part of 20
    // characters, 259 - 20 - 4 = 235 times x, then the four of the extension.
    const QString longest =
        dir + QString(static_cast<int>(kMaxImagePathLength) - dir.size() - 4, QLatin1Char('x')) +
        QStringLiteral(".png");
    ASSERT_EQ(longest.size(), 259);
    ASSERT_TRUE(QFile::copy(path(3), longest));
    EXPECT_EQ(imagesToFaxTIFF(output("long.tif"), list({path(1), longest})), 0);
    EXPECT_EQ(directories(output("long.tif")), 2);
    // No file of this name exists, yet the result is 1 and not the 10 of a missing file, so the
    // length is judged before the file is looked for.
    const QString tooLong = longest + QLatin1Char('x');
    EXPECT_EQ(imagesToFaxTIFF(output("cut.tif"), list({path(1), tooLong, path(2)})), 1);
    EXPECT_EQ(directories(output("cut.tif")), 1);

    // Missing and undecodable images stop the walk with their status.
    EXPECT_EQ(
        imagesToFaxTIFF(output("missing.tif"), list({path(1), dir + QStringLiteral("none.png"), path(2)})),
        10);
    EXPECT_EQ(directories(output("missing.tif")), 1);
    // The name says PNG but the content is plain text. As it is the first entry, the walk stops
    // before any page is written and no output file may remain.
    QFile junk(dir + QStringLiteral("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture at all");
    junk.close();
    EXPECT_EQ(imagesToFaxTIFF(output("junk.tif"), list({junk.fileName()})), 13);
    EXPECT_FALSE(QFile::exists(QString::fromStdU16String(output("junk.tif"))));

    // Nothing to write, or nowhere to write it.
    EXPECT_EQ(imagesToFaxTIFF(output("empty.tif"), list({QString(), QString()})), 2);
    EXPECT_EQ(imagesToFaxTIFF(u"/nonexistent/folder/out.tif", list({path(1)})), 7);
}

} // namespace
} // namespace pelrano
