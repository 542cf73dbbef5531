// The image controller: the photo sizes, where the worked examples put the image, the
// orientation and colour rules, and what becomes of pictures that cannot be printed.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "core/bytes/data_collection.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "framework/controls/c_image_pane.h"
#include "framework/printing/print_system.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/images/image_decoder.h"
#include "printing/preview_image.h"
#include "printing/preview_manager.h"
#include "printing/print_pane.h"
#include "printing/queue_document.h"
#include "printing/support/printing_fixture.h"
#include "printing/support/queue_fixture.h"
#include "printing/support/sandbox_guard.h"
#include "settings/format_attributes.h"
#include "support/test_images.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

// A photo size gives the long side of the print from its larger number in inches, so "4x6" is 6 x
// 25.4 = 152.4 mm. Every other text in the table, the empty one and "10X15" with a capital X among
// them, is treated like "Fill page" and gets a size that covers the page.
TEST(ImagePrintSizeTest, PhotoSizesAndCoveringSizes)
{
    struct Row {
        const char* option;
        float imageWidth, imageHeight;
        float expected;
        // Expected value of the out parameter: 0 where the option names a photo size, 1 where the
        // size was worked out from the page.
        std::int32_t covering;
    } const rows[] = {
        {"10x15", 4000, 3000, 381.0f, 0},
        {"2x3", 1, 1, 76.2f, 0},
        {"3x5", 1, 1, 127.0f, 0},
        {"4x6", 1, 1, 152.4f, 0},
        {"5x7", 1, 1, 177.8f, 0},
        {"8x10", 1, 1, 254.0f, 0},
        {"Fill page", 4000, 3000, 281.0f, 1},
        {"Fill page", 4000, 1000, 801.0f, 1},
        {"", 4000, 3000, 281.0f, 1},
        {"10X15", 4000, 3000, 281.0f, 1},
        {"Fill page", 0, 0, 281.0f, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.option);
        // Minus one is neither of the expected answers, so a call that leaves the out parameter
        // unwritten fails the check below.
        std::int32_t covering = -1;
        // The page is 200 x 280 mm. To cover it, the long side must reach 280 and also 200 times
        // the picture's aspect ratio, and 1 mm is added to the larger. 4000 x 3000 needs max(280,
        // 266.7) + 1 = 281, and 4000 x 1000 needs max(280, 800) + 1 = 801. A picture of size 0 x 0
        // must not divide by zero and falls back to 281.
        const float size =
            imagePrintSizeForOption(UString(r.option), r.imageWidth, r.imageHeight, 200, 280, covering);
        EXPECT_NEAR(size, r.expected, 0.01f);
        EXPECT_EQ(covering, r.covering);
    }
    EXPECT_EQ(imageSizeCode(UString("10x15")), 8);
    EXPECT_EQ(imageSizeCode(UString("Fill page")), 1);
    // Option texts are compared with their case: "fill page" has no code of its own and gives 0,
    // although it still covers the page as an unknown text does.
    EXPECT_EQ(imageSizeCode(UString("fill page")), 0);
}

// A landscape photo of 4:3 on a page of 8 x 11 inches, that is 576 x 792 points at 72 to the inch.
// It is returned by value, so each test changes its own request, and whatever is not set here
// keeps the default of the request type.
ImageLayoutRequest letterPhoto()
{
    ImageLayoutRequest r;
    r.pageWidthPt = 576;
    r.pageHeightPt = 792;
    r.imageWidth = 4000;
    r.imageHeight = 3000;
    return r;
}

TEST(ImageLayoutTest, WorkedExamples)
{
    // With no size option the long side is 6 inches, 432 points, and the short side follows the
    // picture's shape: 432 x 3 / 4 = 324. The empty option does not cover the page here, unlike in
    // a direct call of imagePrintSizeForOption.
    const ImageLayout plain = layoutImage(letterPhoto());
    EXPECT_FALSE(plain.portrait);
    EXPECT_FALSE(plain.turned);
    // 8 inches are 203.2 mm and 11 inches are 279.4 mm; the page size is cut to whole millimetres,
    // and the covering size below is worked out from these cut values.
    EXPECT_EQ(plain.pageWidthMM, 203);
    EXPECT_EQ(plain.pageHeightMM, 279);
    EXPECT_EQ(plain.iWidth, 432);
    EXPECT_EQ(plain.iHeight, 324);
    // The picture is centred on the page: (576 - 432) / 2 = 72 across and (792 - 324) / 2 = 234
    // down.
    EXPECT_EQ(plain.x, 72);
    EXPECT_EQ(plain.y, 234);

    ImageLayoutRequest fill = letterPhoto();
    fill.sizeOption = "Fill page";
    // Margins of 10 mm are asked for so that the zero expected below shows that covering the page
    // drops them, and is not just a default.
    fill.marginsMM[0] = fill.marginsMM[1] = fill.marginsMM[2] = fill.marginsMM[3] = 10;
    const ImageLayout covered = layoutImage(fill);
    EXPECT_TRUE(covered.fitToPage);
    EXPECT_TRUE(covered.portrait);
    EXPECT_TRUE(covered.turned);
    EXPECT_DOUBLE_EQ(covered.marginsMM[0], 0);
    // The page of 203 x 279 mm needs max(279, 203 x 4 / 3 = 270.7) + 1 = 280 mm on the long side.
    EXPECT_NEAR(covered.sizeMM, 280, 1e-4);
    // 280 mm are 793.7 points, cut to 793. The short side is taken before that cut, 793.7 x 3 / 4
    // = 595.3, cut to 595; three quarters of 793 would have given 594.
    EXPECT_EQ(covered.iWidth, 595);
    EXPECT_EQ(covered.iHeight, 793);
    // A covering picture is wider than the page, so its origin is negative: (576 - 595) / 2 =
    // -9.5, cut toward zero to -9. In the same way (792 - 793) / 2 = -0.5 becomes 0.
    EXPECT_EQ(covered.x, -9);
    EXPECT_EQ(covered.y, 0);
}

// Each row changes a few fields of the letter photo and names the rule it pins. Orientation and
// grey are compared with their case, so "portrait" and "TRUE" count as not set. A covering picture
// is turned to suit the page even when the option asks for landscape.
TEST(ImageLayoutTest, OrientationColourAndScaleRules)
{
    struct Row {
        const char* name;
        std::int32_t width, height;
        const char* size;
        const char* orientation;
        const char* grey;
        bool settingsPortrait;
        // Whether a "Fill page" print keeps the margins of the request. It also brings the scale
        // back into play, which a covering print otherwise ignores.
        bool fillUsesMargins;
        double scale;
        bool turned, greyscale;
        // Long side in whole points after scaling. A "5x7" at 50 percent is 504 / 2 = 252. A "2x3"
        // at 1 percent would be 2.16 and is raised to 10. "Fill page" with margins at 50 percent
        // is 793.7 / 2 = 396.85, cut to 396, so the size still comes from the whole page and not
        // from the area inside the margins.
        std::int32_t longSide;
        // Left in the layout out of the 5 mm that every row asks for. Only an exact "Fill page"
        // without fillUsesMargins brings it to 0; an unknown size text covers the page too but
        // keeps the 5.
        double margin;
    } const rows[] = {
        {"portrait turns a landscape photo", 4000, 3000, "", "Portrait", "", false, false, 100, true, false,
         432, 5},
        {"landscape turns a portrait photo", 3000, 4000, "", "Landscape", "", true, false, 100, true, false,
         432, 5},
        {"square turns only for portrait", 1000, 1000, "", "Portrait", "", false, false, 100, true, false,
         432, 5},
        {"square stays for landscape", 1000, 1000, "", "", "", false, false, 100, false, false, 432, 5},
        {"orientation compared exactly", 4000, 3000, "", "portrait", "", false, false, 100, false, false, 432,
         5},
        {"grey only for exact true", 4000, 3000, "", "", "TRUE", false, false, 100, false, false, 432, 5},
        // 152.4 mm in single precision is a little less: 431.99 points, truncated.
        {"grey", 4000, 3000, "4x6", "", "true", false, false, 100, false, true, 431, 5},
        {"scaled photo size", 4000, 3000, "5x7", "", "", false, false, 50, false, false, 252, 5},
        {"at least 10 points", 4000, 3000, "2x3", "", "", false, false, 1, false, false, 10, 5},
        {"unknown size covers and keeps margins", 4000, 3000, "fill page", "", "", false, false, 50, true,
         false, 793, 5},
        {"fill ignores the scale", 4000, 3000, "Fill page", "Landscape", "", false, false, 50, true, false,
         793, 0},
        {"fill with margins scales", 4000, 3000, "Fill page", "", "", false, true, 50, true, false, 396, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ImageLayoutRequest request = letterPhoto();
        request.imageWidth = r.width;
        request.imageHeight = r.height;
        request.sizeOption = r.size;
        request.orientationOption = r.orientation;
        request.greyscaleOption = r.grey;
        request.settingsPortrait = r.settingsPortrait;
        request.fillUsesMargins = r.fillUsesMargins;
        request.scalePercent = r.scale;
        request.marginsMM[0] = request.marginsMM[1] = request.marginsMM[2] = request.marginsMM[3] = 5;
        const ImageLayout layout = layoutImage(request);
        EXPECT_EQ(layout.turned, r.turned);
        EXPECT_EQ(layout.greyscale, r.greyscale);
        // Turning swaps which side is the long one, so the larger of the two is compared and one
        // column serves turned and unturned rows.
        EXPECT_EQ(std::max(layout.iWidth, layout.iHeight), r.longSide);
        EXPECT_DOUBLE_EQ(layout.marginsMM[0], r.margin);
    }
}

TEST(ImageDecoderTest, OrientationAndScaledDecoding)
{
    test::ensureApplication();
    const QImage stored = test::cornerImage(400, 300);
    // Orientation 6 means that the stored rows must be turned a quarter clockwise for viewing.
    // probe() already answers with the sides swapped, so callers work in upright sizes and pass an
    // upright limit to decode().
    ImageDecoder turned(test::jpegWithOrientation(stored, 6));
    EXPECT_EQ(turned.probe(), QSize(300, 400));
    const QImage upright = turned.decode(QSize(150, 200));
    ASSERT_FALSE(upright.isNull());
    EXPECT_EQ(upright.size(), QSize(150, 200));
    // A quarter turn clockwise brings the stored bottom-left (blue) to the top-left.
    const QColor topLeft = upright.pixelColor(10, 10);
    // JPEG is lossy, so the corner is tested for clearly blue rather than for an exact colour.
    EXPECT_GT(topLeft.blue(), 200);
    EXPECT_LT(topLeft.red(), 60);

    ImageDecoder png(test::encodeImage(stored, "png"));
    EXPECT_EQ(png.probe(), QSize(400, 300));
    EXPECT_EQ(png.decode(QSize()).size(), QSize(400, 300)) << "no limit: full size";
    EXPECT_EQ(png.decode(QSize(1000, 1000)).size(), QSize(400, 300)) << "never scaled up";

    // The first bytes look like a JPEG and the rest is text, so the data passes a look at its
    // start and fails in the decoder. The failure comes back as an empty size and a null image,
    // not as an exception.
    ImageDecoder junk(QByteArray("\xFF\xD8\xFF\xE0 not really a picture"));
    EXPECT_TRUE(junk.probe().isEmpty());
    EXPECT_TRUE(junk.decode(QSize(10, 10)).isNull());
    // A HEIF starts with a box: four bytes of length, "ftyp", then a four-letter brand, 12 bytes
    // in all here. The length is passed because the data starts with zero bytes. The literal is
    // split because the f of "ftyp" would otherwise be read as another hex digit of the escape
    // before it. The brand decides: "mp42" is a video.
    EXPECT_FALSE(looksLikeHeif(QByteArray("\0\0\0\x18"
                                          "ftypmp42",
                                          12)));
    EXPECT_TRUE(looksLikeHeif(QByteArray("\0\0\0\x18"
                                         "ftypheic",
                                         12)));
}

// A document's data in three parts, as a queue file may give it.
// The build's HEIC decoder program.
HeicDecodeSettings heicSettings()
{
    // Built anew for each caller, so a test can point its copy at another program, as the one with
    // the missing decoder does.
    HeicDecodeSettings settings;
    settings.decoder = test::programForSandbox(PELRANO_HEIC_DECODER);
    return settings;
}

void fillInParts(DataCollection& data, const QByteArray& bytes)
{
    // The last part takes what the division leaves over: 10 bytes go in as 3, 3 and 4. With fewer
    // than three bytes the first two parts are empty and the last holds everything.
    const qsizetype third = bytes.size() / 3;
    data.appendBytes(bytes.constData(), third);
    data.appendBytes(bytes.constData() + third, third);
    data.appendBytes(bytes.constData() + 2 * third, bytes.size() - 2 * third);
}

// The same picture read from a document's data in several parts, as a queue file gives it,
// decodes as from one buffer.
TEST(ImageDecoderTest, DataInPartsDecodesAsOneBuffer)
{
    test::ensureApplication();
    const QByteArray jpeg = test::jpegWithOrientation(test::cornerImage(400, 300), 6);
    const std::string stored = test::readWholeFile(PELRANO_TEST_DATA_DIR "/corners.heic");
    // The length is passed along because a HEIC holds zero bytes, at which a plain C string would
    // end.
    const QByteArray heic(stored.data(), static_cast<qsizetype>(stored.size()));
    // One picture is read by this process and the other by the decoder program, so both ways of
    // reading data in parts are covered. Comparing the whole images would show a byte lost or
    // doubled at a joint.
    for (const QByteArray& bytes : {jpeg, heic}) {
        DataCollection data;
        fillInParts(data, bytes);
        ImageDecoder parts(data, heicSettings());
        ImageDecoder whole(bytes, heicSettings());
        EXPECT_EQ(parts.isHeif(), whole.isHeif());
        EXPECT_EQ(parts.probe(), whole.probe());
        EXPECT_EQ(parts.decode(QSize(40, 40)), whole.decode(QSize(40, 40)));
    }
}

// Comment segments leave a JPEG, wherever they stand before the scan, and the picture (with its
// orientation) decodes the same; bytes that are no JPEG or whose segments run past the end stay.
// A document's data gives its decoder, and imageBytesOf, the same bytes as dropJpegComments.
TEST(ImageDecoderTest, CommentSegmentsLeaveAndThePictureStays)
{
    test::ensureApplication();
    const QByteArray plain = test::jpegWithOrientation(test::cornerImage(400, 300), 6);
    // Builds one comment segment: the marker, a length of two bytes with the high byte first, then
    // the text. The length counts its own two bytes, hence the + 2: 60000 letters give 60002,
    // written as EA 62. The text may have at most 65533 bytes, or the length no longer fits.
    const auto comment = [](const QByteArray& text) -> QByteArray {
        const qsizetype length = text.size() + 2;
        return QByteArray("\xFF\xFE", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) +
               text;
    };
    // The first two bytes of a JPEG mark its start and must stay in front, so the comments are put
    // in right after them.
    const QByteArray start = plain.left(2);
    const QByteArray rest = plain.mid(2);
    const QByteArray padded = start + comment(QByteArray(60000, 'c')) + comment("second") + rest;
    // dropJpegComments changes its argument in place, so it works on a copy and padded stays whole
    // for the comparisons below.
    QByteArray dropped = padded;
    dropJpegComments(dropped);
    EXPECT_EQ(dropped, plain);
    ImageDecoder before(padded);
    ImageDecoder after(dropped);
    EXPECT_EQ(after.probe(), QSize(300, 400));
    EXPECT_EQ(after.decode(QSize(150, 200)), before.decode(QSize(150, 200)));
    DataCollection paddedData;
    fillInParts(paddedData, padded);
    ImageDecoder fromData(paddedData);
    EXPECT_EQ(fromData.probe(), QSize(300, 400));
    EXPECT_EQ(fromData.decode(QSize(150, 200)), before.decode(QSize(150, 200)));

    struct Row {
        const char* what;
        QByteArray bytes;
        // What must be left after dropping. A null array means that the bytes stay exactly as they
        // were, which saves repeating them in the row.
        QByteArray expected;
    };
    // The broken rows announce a length of 0x1000, 4096 bytes, with five letters following, or a
    // length of 1, which cannot even hold the length field. Scanning stops at such a segment: it
    // and all that follows stay, even a well-formed comment, while comments already passed are
    // gone.
    const Row rows[] = {
        {"comments before and between segments", padded, plain},
        {"comments after the other segments",
         plain.left(plain.indexOf("\xFF\xDB")) + comment("late") + comment(QByteArray(300, 'x')) +
             plain.mid(plain.indexOf("\xFF\xDB")),
         plain},
        // Fill bytes before a marker are kept with it.
        {"a fill byte before a comment", start + QByteArray("\xFF", 1) + comment("x") + rest,
         start + QByteArray("\xFF", 1) + rest},
        {"no JPEG", test::encodeImage(test::cornerImage(20, 20), "png"), {}},
        {"a comment past the end", start + QByteArray("\xFF\xFE\x10\x00short", 9), {}},
        {"a length below two", start + QByteArray("\xFF\xFE\x00\x01", 4) + comment("x") + rest, {}},
        {"a comment, then one past the end", start + comment("x") + QByteArray("\xFF\xFE\x10\x00short", 9),
         start + QByteArray("\xFF\xFE\x10\x00short", 9)},
        {"the start alone", start, {}},
        {"nothing", QByteArray(), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // isNull, not isEmpty, tells the two meanings apart: a default-made array is null, while
        // an expected result that is merely empty would be compared as it stands.
        const QByteArray expected = row.expected.isNull() ? row.bytes : row.expected;
        QByteArray bytes = row.bytes;
        dropJpegComments(bytes);
        EXPECT_EQ(bytes, expected);
        DataCollection data;
        fillInParts(data, row.bytes);
        EXPECT_EQ(imageBytesOf(data), expected);
    }
}

// A header alone that announces width and height, as a hostile sender makes it: a PNG whose
// data never comes, a HEIF whose size box was changed.
void appendBigEndian(QByteArray& out, std::uint32_t value)
{
    // The highest byte goes first, as PNG and HEIF store their numbers: 20000 is 0x4E20 and
    // becomes 00 00 4E 20.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xff));
}

// The argument starts with the four letters of the chunk type. The length field counts the data
// without them, so IHDR with 13 bytes of data writes 13, not 17, while the checksum covers type
// and data together. Fewer than four bytes would make the length wrap to a huge number.
void appendPngChunk(QByteArray& png, const QByteArray& typeAndData)
{
    appendBigEndian(png, static_cast<std::uint32_t>(typeAndData.size() - 4));
    png.append(typeAndData);
    appendBigEndian(
        png, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()),
                                                static_cast<uInt>(typeAndData.size()))));
}

QByteArray pngHeaderOf(std::uint32_t width, std::uint32_t height)
{
    QByteArray header("IHDR");
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // The count is needed because three of these bytes are zero and would end a C string. With the
    // two sizes they make up the 13 bytes of data an IHDR must have.
    header.append("\x08\x02\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendPngChunk(png, header);
    // The data chunk is empty, so the size can be read and no pixel can. The checksums are right,
    // which leaves the reader no reason to refuse the header itself.
    appendPngChunk(png, QByteArray("IDAT"));
    appendPngChunk(png, QByteArray("IEND"));
    return png;
}

QByteArray heicOfSize(std::uint32_t width, std::uint32_t height)
{
    const std::string stored = test::readWholeFile(PELRANO_TEST_DATA_DIR "/corners.heic");
    QByteArray heic(stored.data(), static_cast<qsizetype>(stored.size()));
    // HEIF keeps the size of an image in an "ispe" box, and a file may have several, so each one
    // found is changed. After the type come four bytes of version and flags, then width and
    // height, which is why writing starts at 8. Eight bytes replace eight, so the offsets stored
    // elsewhere in the file still hold.
    for (qsizetype at = heic.indexOf("ispe"); at >= 0; at = heic.indexOf("ispe", at + 4)) {
        QByteArray size;
        appendBigEndian(size, width);
        appendBigEndian(size, height);
        heic.replace(at + 8, size.size(), size);
    }
    return heic;
}

TEST(ImageDecoderTest, ThePixelLimitIsCheckedFromTheHeaderAlone)
{
    test::ensureApplication();
    for (const QByteArray& bytes : {pngHeaderOf(20000, 20000), heicOfSize(20000, 20000)}) {
        ImageDecoder decoder(bytes, heicSettings());
        const QSize size = decoder.probe();
        // An assertion that ends the test, since the limit check below means nothing if the size
        // was not read from the header.
        ASSERT_EQ(size, QSize(20000, 20000)) << "the size comes from the header";
        try {
            checkPixelLimit(size, 200000000);
            FAIL() << "400 million pixels passed";
        } catch (const AppException& e) {
            EXPECT_EQ(e.code, kErrCreatingImage);
            EXPECT_EQ(std::string(e.message.toMultiByte(65001)),
                      "The picture is too large to print: 20000 x 20000 pixels, more than 200 million");
        }
    }
    // The limit itself is allowed: 20000 x 10000 is exactly 200 million and passes.
    EXPECT_NO_THROW(checkPixelLimit(QSize(20000, 10000), 200000000));
    try {
        // One pixel above the limit is refused. The message shortens a limit of whole millions to
        // words, as above, and writes another one, such as 999999, as plain digits.
        checkPixelLimit(QSize(1000, 1000), 999999);
        FAIL() << "a million pixels passed";
    } catch (const AppException& e) {
        EXPECT_EQ(std::string(e.message.toMultiByte(65001)),
                  "The picture is too large to print: 1000 x 1000 pixels, more than 999999");
    }
}

// corners.heic is the corner picture at 64 x 48 as heif-enc writes it: the decoder program reads
// it in the sandbox, this process never does.
TEST(ImageDecoderTest, HeifGoesThroughTheDecoderProgram)
{
    test::ensureApplication();
    const std::string stored = test::readWholeFile(PELRANO_TEST_DATA_DIR "/corners.heic");
    const QByteArray bytes(stored.data(), static_cast<qsizetype>(stored.size()));
    ImageDecoder heif(bytes, heicSettings());
    ASSERT_TRUE(heif.isHeif());
    EXPECT_EQ(heif.probe(), QSize(64, 48));
    const QImage full = heif.decode(QSize());
    ASSERT_EQ(full.size(), QSize(64, 48));
    // Top-left is red and bottom-left blue, so a picture that came back mirrored or turned would
    // fail, not just one of the wrong size.
    EXPECT_GT(full.pixelColor(4, 4).red(), 200);
    EXPECT_GT(full.pixelColor(4, 43).blue(), 200);
    // The limit is a box to fit into, with the shape kept: 64 x 48 in 32 x 32 is halved to 32 x
    // 24.
    EXPECT_EQ(heif.decode(QSize(32, 32)).size(), QSize(32, 24));

    HeicDecodeSettings missing = heicSettings();
    missing.decoder = "/nonexistent/pelrano-heic-decode";
    ImageDecoder unread(bytes, missing);
    // Even the size of a HEIF is asked of the decoder program, so a missing program shows up in
    // probe() already, before any decoding.
    EXPECT_THROW(unread.probe(), AppException) << "no decoder: an error, not a picture read here";
}

// The controller on the printing layer with a fake spooler: the job carries the document's
// options, and pictures that cannot be printed end the document in the error state.
class PreviewImageTest : public test::PrintingFixture {
protected:
    PreviewImageTest()
    {
        test::ensureApplication();
        spooler.add("Office");
        spooler.defaultPrinter = UString("Office");
        // The print system is registered as a plain pointer to a member of this fixture, so the
        // destructor has to take it back.
        setPrintSystem(&system);
        setServiceMode(true);
        manager().printerList().addPrinter(new Printer("Office"));
        controllerObject = std::make_unique<PreviewImage>(*preferences);
    }
    ~PreviewImageTest() override
    {
        // The controller goes first, while the print system is still registered; then the pointer
        // is cleared, before the member it points to is destroyed.
        controllerObject.reset();
        setPrintSystem(nullptr);
    }
    // Every document gets the format JPEG whatever its name and bytes are, so tests can set the
    // three against each other. A document that prints is removed from the queue, so the returned
    // pointer may be used after printing only when the document failed.
    QueueDocument* queue(const char* fileName, const QByteArray& bytes)
    {
        auto* document = new QueueDocument;
        document->setPrinterName(UString("Office"));
        document->setFilename(UString(fileName));
        document->setFormat(UString("JPEG"));
        manager().printerList().getPrinters().get(0)->addDocument(document);
        document->getBodyData().appendBytes(bytes.constData(), bytes.size());
        return document;
    }
    void print(QueueDocument& document)
    {
        // The options must be read from the document before it is printed, the same order in which
        // the dispatcher calls a controller.
        controller().setupPrintOptions(document);
        controller().print(manager(), document);
    }

    SpoolerPrintSystem system{spooler, logger, *preferences};
    std::unique_ptr<PreviewImage> controllerObject;
    PreviewImage& controller() { return *controllerObject; }
};

TEST_F(PreviewImageTest, PrintsOnePageWithTheDocumentsOptions)
{
    QueueDocument* document = queue("holiday.jpg", test::jpegWithOrientation(test::cornerImage(800, 600), 6));
    document->setCopies(2);
    document->addFormatAttribute(UString("Duplex printing"), UString("Long Edge"));
    document->addFormatAttribute(UString("Image size"), UString("4x6"));
    print(*document);
    // Ends the test when no job came, since the lines below read the first one.
    ASSERT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(spooler.jobs[0].copies, 2);
    EXPECT_EQ(spooler.jobs[0].sides, QStringLiteral("two-sided-long-edge"));
    EXPECT_EQ(spooler.jobs[0].jobName, UString("holiday.jpg"));
    EXPECT_EQ(manager().printerList().getPrinters().get(0)->documentCount(), 0)
        << "finished: removed from the queue";
    // The log shows the size cut to whole millimetres, 152 for 152.4. No orientation attribute was
    // set, which the line reports as Default.
    EXPECT_TRUE(logged("Image batch=0 reqOrientation=Default portrait=FALSE greyscale=FALSE printSize=4x6 "
                       "imageSizeMMs=152 imageMarginsMM=0,0,0,0"));
    // That a colour JPEG prints from its own bytes, and how it lands on the page, turned for the
    // landscape print, undecoded_photo_test shows; once printed, nothing of it stays held.
    EXPECT_EQ(controller().imagePane()->encodedPicture(), nullptr)
        << "the photo's bytes (its queue file) are let go once it is printed";
}

TEST_F(PreviewImageTest, PicturesThatCannotBePrintedEndInTheErrorState)
{
    struct Row {
        const char* fileName;
        QByteArray bytes;
        const char* error;
    } const rows[] = {
        {"broken.jpg", QByteArray("\xFF\xD8\xFF\xE0 truncated"), "Error creating image 127"},
        {"empty.png", QByteArray(), "Error creating image 127"},
        {"scan.pict", test::encodeImage(test::cornerImage(40, 30), "png"),
         "Unknown print document format 110"},
        {"camera.RAW", test::encodeImage(test::cornerImage(40, 30), "jpg"),
         "Unknown print document format 110"},
        {"huge.png", pngHeaderOf(20000, 20000),
         "The picture is too large to print: 20000 x 20000 pixels, more than 200 million 127"},
        {"huge.heic", heicOfSize(20000, 20000),
         "The picture is too large to print: 20000 x 20000 pixels, more than 200 million 127"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fileName);
        // The lines of the previous row go, so that the check for an image line speaks of this
        // document alone.
        logLines.clear();
        QueueDocument* document = queue(r.fileName, r.bytes);
        print(*document);
        // A failed document stays in the queue with its error, which is why it can still be read
        // here.
        EXPECT_EQ(document->printStatus(), QueueStatus::error);
        EXPECT_TRUE(logger.has(std::string("docProcessedWithError: ") + r.error));
        EXPECT_FALSE(logged("Image batch=")) << "no image line for a picture not printed";
    }
    EXPECT_TRUE(spooler.jobs.empty());
}

// Where the system's temporary folder is memory (TMPDIR on a tmpfs), a photo's document is
// written beside the copies of printed documents, in the program's temporary folder on disk, and
// counted with them: past their bound the photo fails, nothing is sent and nothing stays.
TEST_F(PreviewImageTest, APhotosDocumentIsWrittenOnDiskWithinThePrintCopiesBound)
{
    struct statfs shm {};
    // Only a folder in memory shows the difference between the two places, so the test is skipped
    // on a machine without one.
    if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    std::string memory = "/dev/shm/pelrano-tmpdir-XXXXXX";
    // mkdtemp writes the folder's real name over the X letters in place, so memory holds the final
    // path from here on.
    ASSERT_NE(::mkdtemp(memory.data()), nullptr);
    // Removes the folder even when an assertion leaves the test early. It is declared before
    // tmpdir and therefore destroyed after it, once the variable's guard has gone.
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove_all(path); }
    } removeMemory{memory};
    const test::ScopedEnv tmpdir("TMPDIR", memory.c_str());
    const std::string temp = preferences->programFolders().getTempDirectory().toMultiByte(65001);
    const QByteArray photo = test::encodeImage(test::cornerImage(1200, 900), "jpg", 95);

    std::string sentFrom;
    std::int64_t sentBytes = 0;
    // The file is looked at while the job is being submitted, as it need not exist any longer
    // afterwards. The function keeps references to local variables, so no job may be submitted
    // once the test body has ended.
    spooler.onSubmit = [&](const SpoolJob& job) {
        sentFrom = std::filesystem::path(job.pdfPath).parent_path().string();
        sentBytes = static_cast<std::int64_t>(std::filesystem::file_size(job.pdfPath));
    };
    print(*queue("photo.jpg", photo));
    ASSERT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(sentFrom, temp);
    EXPECT_GE(sentBytes, photo.size()) << "the photo's bytes are in the document";
    EXPECT_TRUE(std::filesystem::is_empty(memory)) << "nothing in the memory folder";

    // A document that carries the photo's own bytes cannot fit into half their number, however
    // little the PDF adds around them.
    preferences->serverLimits.printCopyBytes = photo.size() / 2;
    QueueDocument* tooLarge = queue("large.jpg", photo);
    print(*tooLarge);
    // The one job is that of the first photo; the count has not grown.
    EXPECT_EQ(spooler.jobs.size(), 1u) << "not sent";
    EXPECT_EQ(tooLarge->printStatus(), QueueStatus::error);
    EXPECT_TRUE(logger.has("The temporary folder cannot take the copy for printing"));
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << "its document went";
    EXPECT_TRUE(std::filesystem::is_empty(memory));
}

// large.heic is a 4000 x 3000 photo whose decoding needs far more than 24 MiB: with that ceiling
// it fails with the decoder's error, and the photo after it prints.
TEST_F(PreviewImageTest, AHeicPastItsMemoryCeilingFailsAndTheNextPrints)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    // 24 MiB are about 25 million bytes, while 12 million pixels at three bytes each already take
    // 36 million.
    preferences->serverLimits.heicDecodeBytes = std::int64_t{24} << 20;
    const auto fixture = [](const char* name) {
        const std::string stored = test::readWholeFile(std::string(PELRANO_TEST_DATA_DIR "/") + name);
        return QByteArray(stored.data(), static_cast<qsizetype>(stored.size()));
    };
    QueueDocument* hostile = queue("large.heic", fixture("large.heic"));
    // Both are queued before the first one is printed, so the second shows that a failure does no
    // harm to a document already waiting.
    QueueDocument* next = queue("corners.heic", fixture("corners.heic"));
    print(*hostile);
    EXPECT_EQ(hostile->printStatus(), QueueStatus::error);
    // The text is left open at its end because how the decoder program died may be worded
    // differently.
    EXPECT_TRUE(logger.has("docProcessedWithError: The picture could not be decoded: the picture decoder "));
    EXPECT_TRUE(spooler.jobs.empty());
    print(*next);
    ASSERT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(spooler.jobs[0].jobName, UString("corners.heic"));
}

} // namespace
} // namespace pelrano

namespace pelrano::test {
namespace {

// Photos queued together: their pictures are decoded ahead on the workers, and the jobs still
// reach the printing system in queue order, each document with its own picture.
class QueuedPhotosTest : public QueueFixture {
protected:
    QueuedPhotosTest()
    {
        ensureApplication();
        spooler.add("P1");
        spooler.defaultPrinter = UString("P1");
        setPrintSystem(&system);
        setServiceMode(true);
        PreviewManager::Controllers controllers;
        auto photos = std::make_unique<PreviewImage>(*preferences);
        // Kept before the controller is moved into the dispatcher, which owns it from then on; the
        // test uses this pointer to look at the picture shown last.
        photoController = photos.get();
        controllers[PreviewManager::image] = std::move(photos);
        // The queue made by the base fixture goes before the dispatcher is replaced, so it is
        // never left with one that is gone. The new dispatcher has a controller for images alone,
        // and reload() comes last because the tests need a queue again.
        queue.reset();
        dispatcher = std::make_unique<PreviewManager>(*preferences, std::move(controllers));
        reload(false);
    }
    ~QueuedPhotosTest() override
    {
        // Taken down from the user to the used: the queue, then the dispatcher with its
        // controller, then the registration of the print system.
        queue.reset();
        dispatcher.reset();
        setPrintSystem(nullptr);
    }
    // The format is JPEG even for PNG bytes: it sends the document to the image controller, and
    // the decoder goes by the data. The batch number decides when the document may print.
    void queuePhoto(const char* name, std::int32_t batch, const QByteArray& bytes)
    {
        auto r = request("P1", name, bytes.toStdString());
        r->setFormat(UString("JPEG"));
        queue->files().queuePrintRequest(*queue->printerList().findPrinter(UString("P1")), *r, batch, true,
                                         UString("ann"));
    }

    SpoolerPrintSystem system{spooler, logger, *preferences};
    PreviewImage* photoController = nullptr;
};

TEST_F(QueuedPhotosTest, JobsKeepQueueOrderEachWithItsOwnPicture)
{
    const std::vector<QColor> colours{Qt::red,     Qt::green,  Qt::blue, Qt::cyan,
                                      Qt::magenta, Qt::yellow, Qt::gray};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // Each picture has its own colour and its own width, 320, 360 and so on up to 560, so a
        // mix-up between workers cannot go unseen.
        QImage picture(320 + 40 * static_cast<int>(i), 240, QImage::Format_RGB32);
        picture.fill(colours[i]);
        names.push_back("photo" + std::to_string(i) + ".jpg");
        // The first batch is complete before the second arrives; the second completes later.
        // PNG: decoded (a colour JPEG would print from its own bytes).
        queuePhoto(names.back().c_str(), i < 4 ? 1 : 2, encodeImage(picture, "png"));
    }
    // Only the first batch is complete, so one run of the queue must print its four photos and
    // leave the other three waiting.
    queue->printerList().addCompletedBatch(1);
    queue->step().processQueue();
    std::vector<std::string> printed;
    for (const SpoolJob& job : spooler.jobs)
        printed.push_back(job.jobName.toMultiByte(65001));
    EXPECT_EQ(printed, std::vector<std::string>(names.begin(), names.begin() + 4));

    queue->printerList().addCompletedBatch(2);
    queue->step().processQueue();
    // The spooler keeps the jobs of both runs, so the list is built again from the start and must
    // then hold all seven names.
    printed.clear();
    for (const SpoolJob& job : spooler.jobs)
        printed.push_back(job.jobName.toMultiByte(65001));
    EXPECT_EQ(printed, names);
    EXPECT_EQ(queue->printerList().countQueuedDocuments(), 0) << "every photo printed, none failed";
    const ImageObject* last = photoController->imagePane()->GetImage();
    ASSERT_NE(last, nullptr);
    const QColor shown = last->image.pixelColor(last->image.width() / 2, last->image.height() / 2);
    // In a grey the three parts lie close together: Qt::gray is 160, 160, 164, which gives 4 + 4 =
    // 8. The other colours are far off, yellow for one gives 255 + 255 = 510.
    EXPECT_LT(std::abs(shown.red() - shown.blue()) + std::abs(shown.green() - shown.blue()), 12)
        << "the last job shows the last (grey) photo, not another photo's colour";
}

} // namespace
} // namespace pelrano::test
