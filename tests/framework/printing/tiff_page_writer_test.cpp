#include "framework/printing/tiff_page_writer.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace pelrano {
namespace {

// Page images counted while they live: each one's pixels are freed by a cleanup that counts.
std::atomic<int> g_livePages{0};

void freePage(void* pixels)
{
    std::free(pixels);
    --g_livePages;
}

constexpr int kWidth = 120;
constexpr int kHeight = 40;

// Page `number`: white, with its first `number` pixels of the top row black.
QImage countedPage(int number)
{
    auto* pixels = static_cast<uchar*>(std::malloc(static_cast<std::size_t>(kWidth) * kHeight * 4));
    QImage page(pixels, kWidth, kHeight, kWidth * 4, QImage::Format_RGB32, freePage, pixels);
    ++g_livePages;
    page.fill(Qt::white);
    for (int x = 0; x < number; ++x)
        page.setPixel(x, 0, qRgb(0, 0, 0));
    return page;
}

// The black run at the start of each page's top row, page after page.
std::vector<int> pageMarks(const std::string& path)
{
    std::vector<int> marks;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return marks;
    do {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
        if (TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) == 0)
            break;
        int mark = 0;
        while (mark < static_cast<int>(width) && TIFFGetR(raster[static_cast<std::size_t>(mark)]) < 128)
            ++mark;
        marks.push_back(mark);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return marks;
}

class TiffPageWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
        g_livePages = 0;
    }
    std::string path(const char* name) const
    {
        return QDir(m_dir.path()).filePath(QString::fromUtf8(name)).toStdString();
    }

    QTemporaryDir m_dir;
};

// However many pages a job has, the writer holds one: each page is made only once the one before
// has been written and let go, and every page reads back in its place.
TEST_F(TiffPageWriterTest, HoldsOnePageAtATimeAndWritesThemAll)
{
    constexpr int kPages = 60;
    for (const bool fax : {false, true}) {
        SCOPED_TRACE(fax ? "fax" : "colour");
        const std::string file = path(fax ? "fax.tif" : "colour.tif");
        int mostHeld = 0;
        {
            TiffPageWriter writer(UString(file.c_str()), fax);
            for (int number = 1; number <= kPages; ++number) {
                ASSERT_TRUE(writer.add([&] {
                    mostHeld = std::max(mostHeld, g_livePages.load());
                    return countedPage(number);
                }));
            }
            EXPECT_EQ(writer.finish(), 0);
            EXPECT_EQ(g_livePages.load(), 0) << "a page kept after the file was finished";
        }
        EXPECT_EQ(mostHeld, 0) << "pages held when the next one was made";
        std::vector<int> expected;
        for (int number = 1; number <= kPages; ++number)
            expected.push_back(number);
        EXPECT_EQ(pageMarks(file), expected);
    }
}

// A file that cannot be made fails the page that would have begun it; no page is made after, and
// finishing answers the failure.
TEST_F(TiffPageWriterTest, AFileThatCannotBeMadeStopsThePages)
{
    TiffPageWriter writer(UString(path("missing/folder/out.tif").c_str()), false);
    int made = 0;
    const auto page = [&] {
        ++made;
        return countedPage(1);
    };
    EXPECT_TRUE(writer.add(page));
    EXPECT_FALSE(writer.add(page));
    EXPECT_FALSE(writer.add(page));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(writer.finish(), 7);
    EXPECT_EQ(g_livePages.load(), 0);
}

// A job that ends without finishing (its page failed, the program quits) lets the writer go at
// once after the page it writes; the file holds the pages written, as a valid TIFF.
TEST_F(TiffPageWriterTest, AWriterLetGoUnfinishedClosesAValidFile)
{
    const std::string file = path("abandoned.tif");
    {
        TiffPageWriter writer(UString(file.c_str()), false);
        for (int number = 1; number <= 5; ++number)
            ASSERT_TRUE(writer.add([&] { return countedPage(number); }));
    }
    EXPECT_EQ(g_livePages.load(), 0);
    const std::vector<int> marks = pageMarks(file);
    ASSERT_GE(marks.size(), 4U);
    for (std::size_t page = 0; page < marks.size(); ++page)
        EXPECT_EQ(marks[page], static_cast<int>(page) + 1);
}

} // namespace
} // namespace pelrano
