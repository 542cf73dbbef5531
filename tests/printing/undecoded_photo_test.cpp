// Photos printed from their own bytes: a JPEG that needs no change of its pixels goes on the page
// as a DCT image stream of exactly its bytes, at the place, size and turn a decoded picture of
// the same photo gets; pictures that need their pixels changed are still decoded. And the JPEG
// header reader that decides it, on damaged and hostile headers.
#include <gtest/gtest.h>

#include <podofo.h>

#include <QBuffer>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/drawing/image_object.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/images/jpeg_header.h"
#include "printing/images/placed_image_pane.h"
#include "printing/preview_image.h"
#include "printing/preview_manager.h"
#include "printing/queue_document.h"
#include "printing/support/pdf_keeping_spooler.h"
#include "printing/support/printing_fixture.h"
#include "printing/support/queue_fixture.h"
#include "support/test_files.h"
#include "support/test_images.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

// Puts a JPEG marker segment together: 0xFF, the marker, a two-byte length with the high byte
// first, then the body. The length counts its own two bytes but not the marker, so a body of 14
// bytes gives 16, written 00 10. The field ends at 65535, which leaves room for a body of at most
// 65533 bytes; past that the high byte would lose bits and the length would no longer match.
QByteArray segment(std::uint8_t marker, const QByteArray& body)
{
    QByteArray s;
    s.append(static_cast<char>(0xFF));
    s.append(static_cast<char>(marker));
    const auto length = static_cast<int>(body.size()) + 2;
    s.append(static_cast<char>(length >> 8));
    s.append(static_cast<char>(length & 0xFF));
    return s + body;
}

// A frame header of `marker` with the precision, size and components (ids 1, 2, 3... or the
// ones given).
QByteArray frame(std::uint8_t marker, int precision, int width, int height, int components,
                 const char* ids = nullptr)
{
    // A frame header gives the height before the width, both high byte first: for 640 by 480 the
    // bytes are 01 E0 02 80. Swapped, the size checks would see the picture on its side.
    QByteArray body;
    body.append(static_cast<char>(precision));
    body.append(static_cast<char>(height >> 8));
    body.append(static_cast<char>(height & 0xFF));
    body.append(static_cast<char>(width >> 8));
    body.append(static_cast<char>(width & 0xFF));
    body.append(static_cast<char>(components));
    // Three bytes for each component: its id, its sampling factors (0x11 is one by one) and its
    // quantisation table. Three components so make a body of 6 + 9 = 15 bytes, and the component
    // count has to agree with that length for the frame to be well formed.
    for (int i = 0; i < components; ++i) {
        body.append(ids != nullptr ? ids[i] : static_cast<char>(i + 1));
        body.append(static_cast<char>(0x11));
        body.append(static_cast<char>(0));
    }
    return segment(marker, body);
}

// The byte counts are given by hand because QByteArray would otherwise stop at the first zero
// byte: the JFIF body would end after its four letters instead of running to 14 bytes. The scan
// ends in FF D9, the end marker, so that start, frame and scan joined make a file with both of its
// ends.
const QByteArray kStart("\xFF\xD8", 2);
const QByteArray kScan = segment(0xDA, QByteArray(10, '\0')) + QByteArray("scan data\xFF\xD9", 11);
const QByteArray kJfif = segment(0xE0, QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));

// An Adobe marker whose transform byte says how three components are coded: 0 RGB, 1 YCbCr.
QByteArray adobeMarker(int transform)
{
    // Eleven fixed bytes come first, zeros among them, hence the explicit count; the transform is
    // the twelfth and last byte of the body.
    QByteArray body("Adobe\0\x64\0\0\0\0", 11);
    body.append(static_cast<char>(transform));
    return segment(0xEE, body);
}

// A JPEG with an Adobe marker put after its first segment (a JFIF marker when Qt wrote it).
QByteArray withAdobeMarker(QByteArray jpeg, int transform)
{
    // The first segment's length lies at bytes 4 and 5, after the two-byte start marker and the
    // segment's own marker. It counts from byte 4, so 4 + length is the place just past the
    // segment: a length of 16 puts the new marker at byte 20. The casts keep a byte of 0x80 or
    // more from being widened as a negative number. The bytes must begin with a start marker and a
    // segment that has a length.
    const int firstLength = (static_cast<std::uint8_t>(jpeg[4]) << 8) | static_cast<std::uint8_t>(jpeg[5]);
    jpeg.insert(4 + firstLength, adobeMarker(transform));
    return jpeg;
}

// Keeps two answers apart: whether readJpegHeader makes sense of the bytes at all, and whether
// dctFilterReads then lets them onto a page unchanged. Many rows are read and still refused by the
// second, which is how a photo ends up being decoded.
TEST(JpegHeaderTest, WhatTheHeaderSays)
{
    const QByteArray adobe = adobeMarker(0);
    // Where `read` is false the values after it are not looked at. An orientation of 1 stands for
    // none given or none usable. The 12-bit and arithmetic rows expect 0 components although their
    // frames name three: the size is still reported, the component count is not.
    struct Row {
        const char* name;
        QByteArray bytes;
        bool read;
        std::int32_t width, height, components, orientation;
        bool progressive, dct;
    } const rows[] = {
        {"baseline colour", kStart + frame(0xC0, 8, 640, 480, 3) + kScan, true, 640, 480, 3, 1, false, true},
        {"progressive grey", kStart + frame(0xC2, 8, 20, 10, 1) + kScan, true, 20, 10, 1, 1, true, true},
        {"EXIF orientation 6, from a real photo's header",
         test::jpegWithOrientation(test::cornerImage(40, 30), 6), true, 40, 30, 3, 6, false, true},
        {"orientation out of range counts as none", test::jpegWithOrientation(test::cornerImage(40, 30), 9),
         true, 40, 30, 3, 1, false, true},
        {"CMYK is decoded", kStart + adobe + frame(0xC0, 8, 64, 64, 4) + kScan, true, 64, 64, 4, 1, false,
         false},
        {"12-bit samples are decoded", kStart + frame(0xC1, 12, 64, 64, 3) + kScan, true, 64, 64, 0, 1, false,
         false},
        {"arithmetic coding is decoded", kStart + frame(0xC9, 8, 64, 64, 3) + kScan, true, 64, 64, 0, 1,
         false, false},
        {"RGB ids without an Adobe marker are decoded", kStart + frame(0xC0, 8, 64, 64, 3, "RGB") + kScan,
         true, 64, 64, 3, 1, false, false},
        {"RGB ids with an Adobe marker pass", kStart + adobe + frame(0xC0, 8, 64, 64, 3, "RGB") + kScan, true,
         64, 64, 3, 1, false, true},
        {"JFIF with Adobe transform 0: read as YCbCr by libjpeg, as RGB by a page's reader",
         kStart + kJfif + adobeMarker(0) + frame(0xC0, 8, 64, 64, 3) + kScan, true, 64, 64, 3, 1, false,
         false},
        {"JFIF with Adobe transform 1 passes",
         kStart + kJfif + adobeMarker(1) + frame(0xC0, 8, 64, 64, 3) + kScan, true, 64, 64, 3, 1, false,
         true},
        {"Adobe transform 0 without JFIF passes, RGB to both",
         kStart + adobeMarker(0) + frame(0xC0, 8, 64, 64, 3) + kScan, true, 64, 64, 3, 1, false, true},
        {"an unknown Adobe transform is decoded", kStart + adobeMarker(2) + frame(0xC0, 8, 64, 64, 3) + kScan,
         true, 64, 64, 3, 1, false, false},
        {"the last Adobe marker counts, as in libjpeg",
         kStart + kJfif + adobeMarker(0) + adobeMarker(1) + frame(0xC0, 8, 64, 64, 3) + kScan, true, 64, 64,
         3, 1, false, true},
        {"grey with JFIF and Adobe transform 0 passes: no colours to code",
         kStart + kJfif + adobeMarker(0) + frame(0xC0, 8, 64, 64, 1) + kScan, true, 64, 64, 1, 1, false,
         true},
        {"height left to a DNL marker is decoded", kStart + frame(0xC0, 8, 64, 0, 3) + kScan, true, 64, 0, 3,
         1, false, false},
        {"no JPEG", QByteArray("\x89PNG\r\n\x1A\n rest"), false, 0, 0, 0, 0, false, false},
        {"cut in the frame header", QByteArray(kStart + frame(0xC0, 8, 64, 64, 3)).left(12), false, 0, 0, 0,
         0, false, false},
        {"a segment longer than the file", kStart + QByteArray("\xFF\xE0\xFF\xF0 short", 10), false, 0, 0, 0,
         0, false, false},
        {"a scan before any frame", kStart + kScan, false, 0, 0, 0, 0, false, false},
        {"two frames", kStart + frame(0xC0, 8, 64, 64, 3) + frame(0xC0, 8, 64, 64, 3) + kScan, false, 0, 0, 0,
         0, false, false},
        {"components past the frame's length",
         kStart + segment(0xC0, QByteArray("\x08\0\x40\0\x40\x03\x01\x11\0", 9)) + kScan, false, 0, 0, 0, 0,
         false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::optional<JpegHeader> header = readJpegHeader(r.bytes);
        // This stops the whole test at a row whose answer is not the expected one, so the fields
        // below are read only from a header that is there. Rows that rightly give no header go on
        // to the next.
        ASSERT_EQ(header.has_value(), r.read);
        if (!header)
            continue;
        EXPECT_EQ(header->width, r.width);
        EXPECT_EQ(header->height, r.height);
        EXPECT_EQ(header->components, r.components);
        EXPECT_EQ(header->orientation, r.orientation);
        EXPECT_EQ(header->progressive, r.progressive);
        // Being progressive does not rule a photo out: the progressive grey row expects true for
        // both.
        EXPECT_EQ(dctFilterReads(*header), r.dct);
    }
}

// Two kinds of damage with different outcomes: too many segments make the whole header unreadable,
// while a broken EXIF block costs only the orientation.
TEST(JpegHeaderTest, HostileHeadersAreBounded)
{
    // As many empty segments as the reader takes, then one more: the walk stops and says no.
    QByteArray many = kStart;
    // The empty segments use up the reader's whole allowance, so the frame behind them, valid by
    // itself, must not be reached.
    for (int i = 0; i < kMaxJpegHeaderSegments; ++i)
        many += segment(0xE2, QByteArray());
    EXPECT_FALSE(readJpegHeader(many + frame(0xC0, 8, 8, 8, 3) + kScan).has_value());
    QByteArray fewer = kStart;
    // Two fewer leave room for exactly the frame and the scan, which bring the count to
    // kMaxJpegHeaderSegments. The pair of checks therefore holds the limit from both sides.
    for (int i = 0; i < kMaxJpegHeaderSegments - 2; ++i)
        fewer += segment(0xE2, QByteArray());
    EXPECT_TRUE(readJpegHeader(fewer + frame(0xC0, 8, 8, 8, 3) + kScan).has_value());

    // EXIF directories that point past their segment, or count more entries than it holds.
    const QByteArray frameAndScan = frame(0xC0, 8, 8, 8, 3) + kScan;
    // The first block, high byte first, puts its directory at offset 0xFFFFFFF0, though it is 8
    // bytes long. The second, low byte first, puts it at 8, where a count of 65535 entries is
    // followed by none. The third ends after its byte order mark, before any offset.
    for (const QByteArray& tiff : {QByteArray("MM\0\x2A\xFF\xFF\xFF\xF0", 8),
                                   QByteArray("II\x2A\0\x08\0\0\0\xFF\xFF", 10), QByteArray("MM", 2)}) {
        const QByteArray exif = segment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
        const std::optional<JpegHeader> header = readJpegHeader(kStart + exif + frameAndScan);
        ASSERT_TRUE(header.has_value());
        // The photo stays readable and is taken as upright, just as if it had no EXIF block.
        EXPECT_EQ(header->orientation, 1);
    }
}

// The pictures drawn on a PDF's first page: where the unit square of each lands (the content
// stream's transformation at its Do, in points, y up) and its image stream as stored.
struct PlacedPicture {
    // Maps the unit square, in which PDF draws an image, to the page; turns and mirrors show in
    // its terms and not in the stored width and height.
    QTransform placement;
    std::string filter;
    std::string bytes;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The upright rectangle around the mapped square. With y up, its top() is the smaller y, so
    // the lower edge on the page. Different turns and mirrors can share one box, so equal boxes
    // prove place and size but not which way up the picture is.
    QRectF box() const { return placement.mapRect(QRectF(0, 0, 1, 1)); }
};

// Walks the page's content stream as a small interpreter. Operands are gathered until their
// operator comes; q, Q and cm keep the current matrix, and a Do records a picture with the matrix
// in force at that moment. Each name drawn by Do is taken to be an image among the page's own
// resources, and the result is in drawing order.
std::vector<PlacedPicture> picturesOf(const std::string& pdf)
{
    PoDoFo::PdfError::EnableLogging(false);
    PoDoFo::PdfError::EnableDebug(false);
    PoDoFo::PdfMemDocument document(pdf.c_str());
    PoDoFo::PdfPage* page = document.GetPage(0);
    PoDoFo::PdfContentsTokenizer tokens(page);
    std::vector<QTransform> saved;
    QTransform current;
    std::vector<PoDoFo::PdfVariant> operands;
    std::vector<PlacedPicture> found;
    PoDoFo::EPdfContentsType type;
    const char* keyword = nullptr;
    PoDoFo::PdfVariant value;
    while (tokens.ReadNext(type, keyword, value)) {
        if (type == PoDoFo::ePdfContentsType_Variant) {
            // PDF writes operands before their operator, so they wait here until the keyword
            // arrives.
            operands.push_back(value);
            continue;
        }
        if (type != PoDoFo::ePdfContentsType_Keyword)
            continue;
        const std::string op = keyword;
        if (op == "q") {
            // The matrix saved here comes back at the matching Q. Without the pair, the placement
            // of one picture would carry over into whatever is drawn next. A Q with nothing saved
            // is passed over.
            saved.push_back(current);
        } else if (op == "Q" && !saved.empty()) {
            current = saved.back();
            saved.pop_back();
        } else if (op == "cm" && operands.size() >= 6) {
            double m[6];
            for (int i = 0; i < 6; ++i)
                m[i] = operands[operands.size() - 6 + static_cast<std::size_t>(i)].GetReal();
            // The new matrix goes on the left because Qt multiplies points as row vectors: it
            // applies first and the earlier matrix after it. With a move by (10, 20) in force and
            // then a scaling by 2, the point (1, 1) goes to (2, 2) and lands at (12, 22). The
            // other way round it would land at (22, 42).
            current = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]) * current;
        } else if (op == "Do" && !operands.empty()) {
            const PoDoFo::PdfObject* images =
                page->GetResources()->GetIndirectKey(PoDoFo::PdfName("XObject"));
            const PoDoFo::PdfObject* image = images->GetIndirectKey(operands.back().GetName());
            PlacedPicture picture;
            picture.placement = current;
            picture.filter = image->GetIndirectKeyAsName(PoDoFo::PdfName("Filter")).GetName();
            picture.width = image->GetIndirectKeyAsLong(PoDoFo::PdfName("Width"));
            picture.height = image->GetIndirectKeyAsLong(PoDoFo::PdfName("Height"));
            char* bytes = nullptr;
            PoDoFo::pdf_long length = 0;
            // GetCopy hands out the stream as stored, with no filter undone, which is what lets a
            // test compare it with the JPEG's file bytes. The buffer is the caller's and has to go
            // back through podofo_free once copied.
            image->GetStream()->GetCopy(&bytes, &length);
            picture.bytes.assign(bytes, static_cast<std::size_t>(length));
            PoDoFo::podofo_free(bytes);
            found.push_back(picture);
        }
        // Cleared after operators that are not handled too, so that the next one does not find
        // operands left over from them.
        operands.clear();
    }
    return found;
}

// The first page as poppler renders it at a low resolution.
QImage rendered(const std::string& pdf)
{
    // With -singlefile, pdftoppm adds only ".png" to the name it is given, without a page number,
    // so the result lies beside the PDF under a known name. If no picture comes out, the image
    // returned is null, which meanDifference counts as wholly different.
    const std::string out = pdf + "-page";
    test::commandOutput("pdftoppm -r 24 -singlefile -png '" + pdf + "' '" + out + "'");
    return QImage(QString::fromStdString(out + ".png")).convertToFormat(QImage::Format_RGB32);
}

// The mean difference of the channels of two renderings of one page, 0 to 255.
double meanDifference(const QImage& a, const QImage& b)
{
    // Renderings that cannot be compared get the largest difference there is, so an upper bound on
    // the result fails for them. This also keeps empty images away from the division below.
    if (a.size() != b.size() || a.isNull())
        return 255;
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            total +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Divided by three channels for each pixel, so black against white gives 255. If a tenth of
    // the pixels differ by 100 in one channel, the result is 100 / 10 / 3, about 3.3.
    return total / (3.0 * a.width() * a.height());
}

// The photo as the decoder stands it upright, as a PNG: printed, it takes the decoding path.
QByteArray uprightPng(const QByteArray& jpeg)
{
    // QBuffer works on the array it is pointed at and wants one that can be written, so it gets a
    // local copy that outlives the reader.
    QByteArray bytes = jpeg;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Has to be set before read(), which then applies the EXIF orientation to the pixels. The PNG
    // made from them needs no turn of its own.
    reader.setAutoTransform(true);
    return test::encodeImage(reader.read(), "png");
}

QByteArray jpegWithDensity(QImage image, int dotsPerInch)
{
    // Qt keeps the density in dots per metre: 300 dpi is 300 / 0.0254 = 11811.02, rounded to
    // 11811.
    const int perMetre = static_cast<int>(std::lround(dotsPerInch / 0.0254));
    image.setDotsPerMeterX(perMetre);
    image.setDotsPerMeterY(perMetre);
    return test::encodeImage(image, "jpg");
}

// A JPEG cut in its scan: its header is whole, its end marker gone.
QByteArray cutShort(QByteArray jpeg)
{
    // Takes off the last six tenths: of 10000 bytes the first 4000 stay. The header has to fit in
    // what is left for the photo to be one that is damaged only in its scan.
    jpeg.chop(jpeg.size() * 6 / 10);
    return jpeg;
}

// A JPEG with APP3 segments of `bytes` in all put before its own segments (as a camera's
// maker data would lie in its header).
QByteArray withLongHeader(QByteArray jpeg, std::int64_t bytes)
{
    QByteArray padding;
    while (padding.size() < bytes) {
        // A segment costs four bytes beside its body, two of marker and two of length, and its
        // body can hold 65533. For 70000 bytes the first takes 65537 in all, and the second has a
        // body of 4459 to fill the remaining 4463.
        const std::int64_t body = std::min<std::int64_t>(bytes - padding.size() - 4, 65533);
        // With fewer than four bytes still wanted the body would come out negative; an empty
        // segment is added instead, and the padding runs over by at most three bytes.
        padding += segment(0xE3, QByteArray(static_cast<qsizetype>(std::max<std::int64_t>(body, 0)), 'm'));
    }
    // Right behind the two bytes of the start marker, so everything a reader needs, the frame
    // header above all, moves back by the length of the padding.
    jpeg.insert(2, padding);
    return jpeg;
}

// Prints single photos through PreviewImage into a spooler that keeps the PDFs, so that a test can
// open what was sent. One controller serves all prints of a test.
class UndecodedPhotoTest : public test::PrintingFixture {
protected:
    UndecodedPhotoTest()
    {
        test::ensureApplication();
        keeping.add("Office");
        keeping.defaultPrinter = UString("Office");
        setPrintSystem(&system);
        setServiceMode(true);
        manager().printerList().addPrinter(new Printer("Office"));
        controllerObject = std::make_unique<PreviewImage>(*preferences);
    }
    ~UndecodedPhotoTest() override
    {
        // The print system was handed out as a plain pointer to a member, and members are
        // destroyed after this body. The controller goes first, then the pointer is withdrawn
        // while the object behind it still exists.
        controllerObject.reset();
        setPrintSystem(nullptr);
    }
    // Prints the bytes with the options (key, value pairs) and answers the job's PDF.
    std::string print(const QByteArray& bytes,
                      const std::vector<std::pair<const char*, const char*>>& options)
    {
        auto* document = new QueueDocument;
        document->setPrinterName(UString("Office"));
        document->setFilename(UString("photo.jpg"));
        // Called a JPEG even when the bytes are the PNG of uprightPng, so the two jobs made for
        // one row differ in their bytes alone.
        document->setFormat(UString("JPEG"));
        for (const auto& [key, value] : options)
            document->addFormatAttribute(UString(key), UString(value));
        manager().printerList().getPrinters().get(0)->addDocument(document);
        document->getBodyData().appendBytes(bytes.constData(), bytes.size());
        const std::size_t before = keeping.jobs.size();
        // The controller is shared by all prints of a test, so the options of this document are
        // set up before each print.
        controllerObject->setupPrintOptions(*document);
        controllerObject->print(manager(), *document);
        // A check that does not return, since gtest's ASSERT macros cannot be used in a function
        // that gives a value. With no job kept at all, the path is empty.
        EXPECT_EQ(keeping.jobs.size(), before + 1) << "one job printed";
        return keeping.jobs.empty() ? std::string() : keeping.jobs.back().pdfPath;
    }

    // The order of these members matters: the spooler is built on the folder's path and the print
    // system on the spooler, and they are destroyed the other way round.
    test::TempFolder kept;
    test::PdfKeepingSpooler keeping{kept.path()};
    SpoolerPrintSystem system{keeping, logger, *preferences};
    std::unique_ptr<PreviewImage> controllerObject;
};

// Prints each photo twice, as it came and as an upright PNG that has to be decoded, and takes the
// second as the measure for the first. Place and size come from the content streams, the stored
// bytes from the image streams, and the way up from rendered pages.
TEST_F(UndecodedPhotoTest, PlacedAsTheDecodedPictureWithTheJpegsOwnBytes)
{
    const QImage landscape = test::cornerImage(400, 300);
    const QImage portrait = test::cornerImage(300, 400);
    QImage grey = test::cornerImage(400, 300).convertToFormat(QImage::Format_Grayscale8);
    struct Row {
        const char* name;
        QByteArray jpeg;
        std::vector<std::pair<const char*, const char*>> options;
        // Whether the page must carry the file's bytes unchanged. The two long-header rows sit on
        // either side of this choice: padding of kUndecodedHeadBytes - 4096 leaves 4096 bytes for
        // the photo's own header, while padding of the full kUndecodedHeadBytes pushes its frame
        // past them.
        bool undecoded;
    } const rows[] = {
        {"landscape", test::encodeImage(landscape, "jpg"), {}, true},
        {"portrait, turned for the landscape default", test::encodeImage(portrait, "jpg"), {}, true},
        {"EXIF 3", test::jpegWithOrientation(landscape, 3), {}, true},
        {"EXIF 6, turned back by the page's orientation", test::jpegWithOrientation(landscape, 6), {}, true},
        {"EXIF 8, portrait wanted",
         test::jpegWithOrientation(landscape, 8),
         {{"Image orientation", "Portrait"}},
         true},
        {"EXIF 6, filling the page",
         test::jpegWithOrientation(landscape, 6),
         {{"Image size", "Fill page"}},
         true},
        {"with a density of 300 dpi, 4x6", jpegWithDensity(landscape, 300), {{"Image size", "4x6"}}, true},
        {"grey samples", test::encodeImage(grey, "jpg"), {{"Image size", "3x5"}}, true},
        {"EXIF 2, mirrored", test::jpegWithOrientation(landscape, 2), {}, true},
        {"EXIF 4, flipped, portrait wanted",
         test::jpegWithOrientation(landscape, 4),
         {{"Image orientation", "Portrait"}},
         true},
        {"EXIF 5, transposed", test::jpegWithOrientation(landscape, 5), {}, true},
        {"EXIF 7, transversed, filling the page",
         test::jpegWithOrientation(landscape, 7),
         {{"Image size", "Fill page"}},
         true},
        {"EXIF 5 on a portrait picture, 4x6",
         test::jpegWithOrientation(portrait, 5),
         {{"Image size", "4x6"}},
         true},
        {"JFIF with an Adobe marker of transform 0: decoded, in its own colours",
         withAdobeMarker(test::encodeImage(landscape, "jpg"), 0),
         {},
         false},
        {"JFIF with an Adobe marker of transform 1",
         withAdobeMarker(test::encodeImage(landscape, "jpg"), 1),
         {},
         true},
        {"cut short after its header: decoded, the missing rows grey",
         cutShort(test::encodeImage(landscape, "jpg")),
         {},
         false},
        {"a header that ends within the bytes looked at",
         withLongHeader(test::encodeImage(landscape, "jpg"), kUndecodedHeadBytes - 4096),
         {},
         true},
        {"a header longer than the bytes looked at: decoded",
         withLongHeader(test::encodeImage(landscape, "jpg"), kUndecodedHeadBytes),
         {},
         false},
        {"bytes after its end marker: decoded",
         test::encodeImage(landscape, "jpg") + QByteArray(64, 'x'),
         {},
         false},
        {"printed in grey: decoded, and still turned",
         test::jpegWithOrientation(landscape, 6),
         {{"Grayscale", "true"}, {"Image orientation", "Portrait"}},
         false},
        {"EXIF 2 printed in grey: decoded, and still mirrored",
         test::jpegWithOrientation(landscape, 2),
         {{"Grayscale", "true"}},
         false},
        {"EXIF 7 printed in grey: decoded, and still transversed",
         test::jpegWithOrientation(landscape, 7),
         {{"Grayscale", "true"}, {"Image orientation", "Portrait"}},
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string undecodedPdf = print(r.jpeg, r.options);
        const std::string decodedPdf = print(uprightPng(r.jpeg), r.options);
        // The pictures go in as an update of the written file: its cross-references hold as
        // they are, with nothing for a reader to repair.
        EXPECT_EQ(test::commandOutput("qpdf --check '" + undecodedPdf + "' >/dev/null 2>&1; echo $?"), "0\n");
        const std::vector<PlacedPicture> ours = picturesOf(undecodedPdf);
        const std::vector<PlacedPicture> decoded = picturesOf(decodedPdf);
        // One picture on each page, checked before the first is taken from either list.
        ASSERT_EQ(ours.size(), 1u);
        ASSERT_EQ(decoded.size(), 1u);
        const QRectF box = ours[0].box();
        const QRectF expected = decoded[0].box();
        EXPECT_NEAR(box.left(), expected.left(), 0.01);
        EXPECT_NEAR(box.top(), expected.top(), 0.01);
        EXPECT_NEAR(box.width(), expected.width(), 0.01);
        EXPECT_NEAR(box.height(), expected.height(), 0.01);
        const bool jpegsOwnBytes = ours[0].bytes == r.jpeg.toStdString();
        // Compared in both directions: a photo that should have been decoded fails here if its own
        // bytes reach the page.
        EXPECT_EQ(jpegsOwnBytes, r.undecoded);
        if (r.undecoded) {
            EXPECT_EQ(ours[0].filter, "DCTDecode");
            const std::optional<JpegHeader> header = readJpegHeader(r.jpeg);
            ASSERT_TRUE(header.has_value());
            // A photo of 400 by 300 with orientation 6 stands upright as 300 by 400, yet its
            // stream must still say 400 by 300, because the samples in it were not turned.
            EXPECT_EQ(ours[0].width, header->width) << "the stored size, the turn is the page's";
            EXPECT_EQ(ours[0].height, header->height);
        }
        // The same picture the same way up: corners of the same colours in the same places. A
        // decoded photo is the same pixels as the upright picture, so only a wrong turn or
        // mirror tells them apart (in grey, a mirror moves less than a colour's worth); one
        // left as it came differs by what two JPEG decoders make of its bytes.
        EXPECT_LT(meanDifference(rendered(undecodedPdf), rendered(decodedPdf)), r.undecoded ? 4.0 : 1.0);
    }
}

} // namespace
} // namespace pelrano

namespace pelrano::test {
namespace {

// Photos queued together, some printed from their own bytes and some decoded ahead on the
// workers: each job, in queue order, carries its own photo.
class QueuedUndecodedPhotosTest : public QueueFixture {
protected:
    // The queue is dropped before the dispatcher is replaced by one that holds only the image
    // controller. reload(false) comes last and gives the test its queue again, now with the new
    // dispatcher in place.
    QueuedUndecodedPhotosTest()
    {
        ensureApplication();
        keeping.add("P1");
        keeping.defaultPrinter = UString("P1");
        setPrintSystem(&system);
        setServiceMode(true);
        PreviewManager::Controllers controllers;
        controllers[PreviewManager::image] = std::make_unique<PreviewImage>(*preferences);
        queue.reset();
        dispatcher = std::make_unique<PreviewManager>(*preferences, std::move(controllers));
        reload(false);
    }
    ~QueuedUndecodedPhotosTest() override
    {
        // The queue goes before the dispatcher, as in the constructor, and the print system is
        // withdrawn after both, while the member it points to still exists.
        queue.reset();
        dispatcher.reset();
        setPrintSystem(nullptr);
    }

    TempFolder kept;
    PdfKeepingSpooler keeping{kept.path()};
    SpoolerPrintSystem system{keeping, logger, *preferences};
};

// Mixes photos that pass through as they are with grey prints and PNGs that have to be decoded, so
// a job that overtook another or took its picture would show by name, bytes or colour.
TEST_F(QueuedUndecodedPhotosTest, EachJobInQueueOrderWithItsOwnPhoto)
{
    struct Photo {
        QColor colour;
        const char* format;
        bool grey;
        bool undecoded;
    } const photos[] = {
        {Qt::red, "jpg", false, true},       {Qt::green, "jpg", true, false},
        {Qt::blue, "png", false, false},     {Qt::yellow, "jpg", false, true},
        {Qt::magenta, "jpg", true, false},   {Qt::cyan, "jpg", false, true},
        {Qt::darkBlue, "png", false, false},
    };
    std::vector<QByteArray> sent;
    for (std::size_t i = 0; i < std::size(photos); ++i) {
        // The widths run from 320 to 560 in steps of 40, so no two photos share a size or a
        // colour.
        QImage picture(320 + 40 * static_cast<int>(i), 240, QImage::Format_RGB32);
        picture.fill(photos[i].colour);
        sent.push_back(encodeImage(picture, photos[i].format));
        const std::string name = "photo" + std::to_string(i);
        auto r = request("P1", name.c_str(), sent.back().toStdString());
        // The PNGs are queued as JPEG too; which of them are decoded has to come from the bytes
        // and the options.
        r->setFormat(UString("JPEG"));
        if (photos[i].grey)
            r->addFormatAttribute(UString("Grayscale"), UString("true"));
        queue->files().queuePrintRequest(*queue->printerList().findPrinter(UString("P1")), *r, 1, true,
                                         UString("ann"));
    }
    queue->printerList().addCompletedBatch(1);
    queue->step().processQueue();
    // One processQueue() has to print all seven. This stops the test otherwise, before the loop
    // below reads a job that is not there.
    ASSERT_EQ(keeping.jobs.size(), std::size(photos));
    EXPECT_EQ(queue->printerList().countQueuedDocuments(), 0) << "every photo printed, none failed";
    for (std::size_t i = 0; i < std::size(photos); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keeping.jobs[i].jobName, UString(("photo" + std::to_string(i)).c_str()));
        const std::vector<PlacedPicture> placed = picturesOf(keeping.jobs[i].pdfPath);
        ASSERT_EQ(placed.size(), 1u);
        // Holds for both kinds: equal bytes where the photo passes as it is, different ones where
        // it was decoded.
        EXPECT_EQ(placed[0].bytes == sent[i].toStdString(), photos[i].undecoded);
        const QImage page = rendered(keeping.jobs[i].pdfPath);
        const QColor centre = page.pixelColor(page.width() / 2, page.height() / 2);
        // A single pixel sent through greyCopy gives the grey to expect, so the test needs no
        // formula of its own for turning colours into grey.
        QImage dot(1, 1, QImage::Format_RGB32);
        dot.fill(photos[i].colour);
        const QColor expected = photos[i].grey ? greyCopy(dot).pixelColor(0, 0) : photos[i].colour;
        // The three channel differences are added up, and the bound leaves room for the small
        // losses of JPEG coding. The closest two of the photos printed in colour, blue and dark
        // blue, are 127 apart, so one in the place of the other is still noticed.
        EXPECT_LT(std::abs(centre.red() - expected.red()) + std::abs(centre.green() - expected.green()) +
                      std::abs(centre.blue() - expected.blue()),
                  40)
            << "its own photo, in its own colours";
    }
}

} // namespace
} // namespace pelrano::test
