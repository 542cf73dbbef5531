/*
 * Turns decoded images into the pages of a TIFF through libtiff. The list walk splits its text
 * into paths, loads each image and hands it to TiffPages, which opens the output on the first page
 * and picks the fax or the colour writer. Both writers set the page's tags, send its rows from top
 * to bottom and then write the directory, which completes the page.
 */
#include "framework/drawing/tiff_writer.h"

#include <cmath>
#include <memory>
#include <vector>

#include <tiffio.h>

#include <QFile>
#include <QImage>
#include <QPainter>

#include "framework/drawing/image_object.h"

namespace pelrano {

namespace {

double dotsPerInch(int dotsPerMeter)
{
    // A density of 0 or less counts as unknown and gives 96. Otherwise 11811 dots per metre give
    // 299.9994, which the caller rounds to 300.
    return dotsPerMeter > 0 ? dotsPerMeter * 0.0254 : 96.0;
}

// libtiff starts each directory with fresh tags, so these are set again for every page, before its
// first row.
void setPageFields(TIFF* tiff, const QImage& image)
{
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height()));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION,
                 static_cast<float>(std::round(dotsPerInch(image.dotsPerMeterX()))));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION,
                 static_cast<float>(std::round(dotsPerInch(image.dotsPerMeterY()))));
}

// One bit per pixel, 1 = black, rows packed from the most significant bit, CCITT group 4.
bool writeFaxPage(TIFF* tiff, const QImage& source)
{
    // Painted over white, fully transparent pixels become paper whatever colour they hold. The
    // inner block ends the painter before the paper is read.
    QImage paper(source.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    {
        QPainter painter(&paper);
        painter.drawImage(0, 0, source);
    }
    const QImage mono = paper.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
    // In Qt's mono image index 0 or 1 may be black; the page wants 1 for black.
    const bool zeroIsBlack = mono.colorCount() > 0 && qGray(mono.color(0)) < 128;
    setPageFields(tiff, source);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(mono.height()));
    // Ten pixels need (10 + 7) / 8 = 2 bytes. Qt pads its rows to 4 bytes, so only the bytes that
    // hold pixels are copied.
    const auto rowBytes = static_cast<std::size_t>((mono.width() + 7) / 8);
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < mono.height(); ++y) {
        const std::uint8_t* line = mono.constScanLine(y);
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = zeroIsBlack ? static_cast<std::uint8_t>(~line[i]) : line[i];
        if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0)
            return false;
    }
    return TIFFWriteDirectory(tiff) != 0;
}

// Red, green, blue and alpha, 8 bits each, LZW.
bool writeColourPage(TIFF* tiff, const QImage& source)
{
    // This format keeps colour unmultiplied by alpha, as the unassociated-alpha tag below
    // declares.
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    setPageFields(tiff, source);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // libtiff derives the strip height from the row size, so the width and sample tags must
    // already be set.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    for (int y = 0; y < rgba.height(); ++y) {
        auto* line = const_cast<std::uint8_t*>(rgba.constScanLine(y));
        if (TIFFWriteScanline(tiff, line, static_cast<uint32_t>(y), 0) < 0)
            return false;
    }
    return TIFFWriteDirectory(tiff) != 0;
}

void silenceLibtiff()
{
    // libtiff reports to stderr by default; failures are reported through the result.
    static const bool once = [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
        return true;
    }();
    (void)once;
}

int writeImages(std::u16string_view outputFile, std::u16string_view imageList, bool fax)
{
    TiffPages pages(outputFile, fax);
    std::size_t start = 0;
    // For "a", an empty line and "b" (4 characters with the two line feeds), start goes 0, 2, 3
    // and then 5, which ends the walk. A final line feed yields one empty line, skipped below.
    while (start <= imageList.size()) {
        std::size_t end = imageList.find(u'\n', start);
        if (end == std::u16string_view::npos)
            end = imageList.size();
        const std::u16string_view line = imageList.substr(start, end - start);
        start = end + 1;
        if (line.size() > kMaxImagePathLength)
            return 1;
        if (line.empty())
            continue;
        const auto image =
            loadImageFromFile(QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size())));
        // Returning closes the file through the destructor of pages. Only add opens the file, so a
        // bad first image leaves the output path untouched.
        if (image->status != kImageOk)
            return image->status;
        if (pages.add(image->image) != kImageOk)
            return kImageCannotWriteFile;
    }
    return pages.started() ? kImageOk : kImageInvalidParameter;
}

} // namespace

void TiffPages::Closer::operator()(struct tiff* file) const
{
    TIFFClose(file);
}

TiffPages::TiffPages(std::u16string_view outputFile, bool fax) : m_path(outputFile), m_fax(fax)
{
}

TiffPages::~TiffPages() = default;

int TiffPages::add(const QImage& image)
{
    if (m_failed)
        return kImageCannotWriteFile;
    if (!m_started) {
        // Set before the open, so a failed open is not tried again: m_failed then refuses every
        // later page.
        m_started = true;
        silenceLibtiff();
        const QByteArray path =
            QFile::encodeName(QString::fromUtf16(m_path.data(), static_cast<qsizetype>(m_path.size())));
        m_tiff.reset(TIFFOpen(path.constData(), "w"));
    }
    if (m_tiff == nullptr ||
        !(m_fax ? writeFaxPage(m_tiff.get(), image) : writeColourPage(m_tiff.get(), image))) {
        m_failed = true;
        return kImageCannotWriteFile;
    }
    return kImageOk;
}

void TiffPages::close()
{
    // Releasing the handle runs TIFFClose. The failure mark makes a later add return an error
    // instead of opening the path again and overwriting the finished file.
    m_tiff.reset();
    m_failed = true;
}

int imagesToFaxTIFF(std::u16string_view outputFile, std::u16string_view imageList)
{
    return writeImages(outputFile, imageList, true);
}

int saveImagesAsMultiPageTIFF(std::u16string_view outputFile, std::u16string_view imageList)
{
    return writeImages(outputFile, imageList, false);
}

} // namespace pelrano
