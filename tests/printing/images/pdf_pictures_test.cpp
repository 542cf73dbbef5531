// A picture put into a written PDF from the file its bytes lie in: the image stream is exactly its
// bytes, copied from file to file by the kernel off the calling thread, and whole even when the
// document's file is closed and removed while the loop is served.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <podofo.h>

#include <QImage>
#include <QPdfWriter>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes/data_collection.h"
#include "core/bytes/data_fd_source.h"
#include "core/bytes/data_file_source.h"
#include "core/bytes/unique_fd.h"
#include "framework/drawing/drawing_context.h"
#include "printing/images/pdf_pictures.h"
#include "support/test_files.h"
#include "support/test_images.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

// A read-only file source over `path` from `start` on, as a queue file's body is.
std::shared_ptr<DataFileSource> bodyOf(const std::string& path, std::int64_t start)
{
    auto body = std::make_shared<DataFileSource>();
    body->open(UString(path.c_str()), 0, false, true);
    body->setStartOffset(start);
    return body;
}

// A page with one stand-in of the picture, written to `pdf`; the pictures it keeps.
std::vector<EncodedPicture> pageWithStandIn(const std::string& pdf, const EncodedPicture& picture)
{
    QPdfWriter writer(QString::fromStdString(pdf));
    writer.setResolution(72);
    DrawingContext printer(writer);
    printer.setKeepsEncodedPictures(true);
    printer.drawEncodedPicture({10, 30, 130, 120}, QTransform(), picture);
    return printer.takeEncodedPictures();
}

// The DCT image streams of a page, in no particular order.
std::multiset<std::string> imageStreamsOf(const std::string& pdf, int page)
{
    PoDoFo::PdfError::EnableLogging(false);
    PoDoFo::PdfMemDocument document(pdf.c_str());
    const PoDoFo::PdfObject* images =
        document.GetPage(page)->GetResources()->GetIndirectKey(PoDoFo::PdfName("XObject"));
    std::multiset<std::string> found;
    for (const auto& [name, value] : images->GetDictionary().GetKeys()) {
        const PoDoFo::PdfObject* image = document.GetObjects().GetObject(value->GetReference());
        if (image->GetIndirectKeyAsName(PoDoFo::PdfName("Filter")).GetName() != "DCTDecode")
            continue;
        char* bytes = nullptr;
        PoDoFo::pdf_long length = 0;
        image->GetStream()->GetCopy(&bytes, &length);
        found.emplace(bytes, static_cast<std::size_t>(length));
        PoDoFo::podofo_free(bytes);
    }
    return found;
}

std::string onlyImageStream(const std::string& pdf)
{
    const std::multiset<std::string> streams = imageStreamsOf(pdf, 0);
    return streams.size() == 1 ? *streams.begin() : std::string();
}

// A counter of /proc/<self>/io ("rchar", "syscr"...): the process's, or the calling thread's.
std::int64_t ioCount(const char* which, const std::string& key)
{
    std::ifstream io(which);
    for (std::string line; std::getline(io, line);) {
        if (line.rfind(key + ": ", 0) == 0)
            return std::stoll(line.substr(key.size() + 2));
    }
    return -1;
}

// The queue file's body as a document holds it: read back from the queue (a view of its
// descriptor), or as it was received (a file source); `remove` deletes the document.
struct QueueBody {
    std::shared_ptr<DataSource> source;
    std::function<void()> remove;
};

QueueBody viewOf(const std::string& path, std::int64_t start, std::int64_t length)
{
    auto view =
        std::make_shared<DataFdSource>(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), start + length);
    view->removeFromStart(start);
    return {view, [view]() mutable { view.reset(); }};
}

QueueBody receivedInto(const std::string& path, std::int64_t start, std::int64_t)
{
    std::shared_ptr<DataFileSource> body = bodyOf(path, start);
    // The file's handle is closed, as a document's is when it is let go.
    return {body, [body]() mutable {
                body->closeHandle();
                body.reset();
            }};
}

// A phone's photo whose bytes are the source's.
EncodedPicture phonePhotoOf(DataSource& source)
{
    EncodedPicture picture;
    auto bytes = std::make_shared<DataCollection>();
    bytes->appendSource(source);
    picture.bytes = bytes;
    picture.width = 4000;
    picture.height = 3000;
    return picture;
}

// Bytes that no compression shrinks.
std::string noiseBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    std::uint32_t state = 7;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A photo, small, a phone's or of several pieces, is planned on the calling thread without its
// bytes being read there, and its copies go in whole on another thread after the document was
// deleted and the queue file removed: copied by the kernel, counting their progress piece by
// piece.
TEST(PdfPicturesTest, PhotoInAFileGoesInWholeFromFileToFileOnAnotherThreadLater)
{
    test::ensureApplication();
    const std::size_t sizes[] = {430 * 1024 + 13, 3 * 1024 * 1024 + 77,
                                 2 * PictureCopies::kPieceBytes + 4321};
    for (const std::size_t photoBytes : sizes) {
        SCOPED_TRACE(photoBytes);
        // A queue file: a head, then a photo's worth of bytes.
        const std::int64_t head = 16393;
        const std::string photo = noiseBytes(photoBytes);
        struct Row {
            const char* name;
            QueueBody (*body)(const std::string&, std::int64_t, std::int64_t);
        } const rows[] = {
            {"read back from the queue file", viewOf},
            {"as received into the queue file", receivedInto},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            test::TempFolder folder;
            const std::string queueFile = folder.file("print.q");
            test::writeWholeFile(queueFile, std::string(static_cast<std::size_t>(head), 'h') + photo);
            QueueBody body = r.body(queueFile, head, static_cast<std::int64_t>(photo.size()));
            EncodedPicture picture = phonePhotoOf(*body.source);
            const std::string pdf = folder.file("page.pdf");
            std::vector<EncodedPicture> kept = pageWithStandIn(pdf, picture);
            ASSERT_EQ(kept.size(), 1u);

            // The count goes up by the bytes of its own reading too, which are fewer than the page's.
            const std::int64_t written = test::fileSize(pdf);
            const std::int64_t threadRead = ioCount("/proc/thread-self/io", "rchar");
            const PictureCopies later = embedEncodedPicturesLater(pdf, kept);
            EXPECT_LT(ioCount("/proc/thread-self/io", "rchar") - threadRead, written)
                << "neither the written page nor the photo's bytes are read on the calling thread";
            ASSERT_FALSE(later.empty());
            // The document is deleted, and its file removed.
            kept.clear();
            picture.bytes.reset();
            body.source.reset();
            body.remove();
            ASSERT_EQ(::unlink(queueFile.c_str()), 0);

            std::atomic<std::uint64_t> progress{0};
            const std::int64_t readCalls = ioCount("/proc/self/io", "syscr");
            std::thread([&] { later.run(&progress); }).join();
            EXPECT_LT(ioCount("/proc/self/io", "syscr") - readCalls, 10)
                << "copied whole by the kernel, not read piece by piece";
            const std::uint64_t pieces =
                (photoBytes + PictureCopies::kPieceBytes - 1) / PictureCopies::kPieceBytes;
            EXPECT_EQ(progress.load(), pieces) << "a count for each piece";
            EXPECT_EQ(onlyImageStream(pdf), photo) << "the image stream is exactly the photo's bytes";
        }
    }
}

// A small picture whose bytes lie partly in memory, partly in a file: the memory's go in at once,
// the file's with the copies.
TEST(PdfPicturesTest, SmallAndMixedPicturesGoInWhole)
{
    test::ensureApplication();
    test::TempFolder folder;
    const std::string file = folder.file("small.q");
    test::writeWholeFile(file, "HEAD" + std::string(5000, 'f'));
    std::shared_ptr<DataFileSource> body = bodyOf(file, 4);
    auto bytes = std::make_shared<DataCollection>();
    bytes->appendBytes("memory first|", 13);
    bytes->appendSource(*body);
    bytes->appendBytes("|memory last", 12);
    bytes->removeFromStart(7);
    EncodedPicture picture;
    picture.bytes = bytes;
    picture.width = 20;
    picture.height = 10;
    const std::string pdf = folder.file("small.pdf");
    const std::vector<EncodedPicture> kept = pageWithStandIn(pdf, picture);
    embedEncodedPicturesLater(pdf, kept).run();
    EXPECT_EQ(onlyImageStream(pdf), "first|" + std::string(5000, 'f') + "|memory last");
}

// A small JPEG of its own colour.
std::string jpegOf(int width, QRgb colour)
{
    QImage image(width, 10, QImage::Format_RGB32);
    image.fill(colour);
    return test::encodeImage(image, "jpg").toStdString();
}

// Pictures on two pages, one of them with two, each from memory or from a file, with other
// objects between the pages' pictures: each page shows its own, and the document's
// cross-references hold with nothing for a reader to repair.
TEST(PdfPicturesTest, PicturesOfSeveralPagesEachGoOnTheirOwnPage)
{
    test::ensureApplication();
    test::TempFolder folder;
    const std::string onePage = jpegOf(20, qRgb(200, 0, 0));
    const std::string inFile = jpegOf(30, qRgb(0, 200, 0));
    const std::string otherOfPage = jpegOf(40, qRgb(0, 0, 200));
    const std::string file = folder.file("photos.q");
    test::writeWholeFile(file, "HEAD" + inFile);
    std::shared_ptr<DataFileSource> body = bodyOf(file, 4);
    const auto pictureOf = [](std::shared_ptr<DataCollection> bytes, std::int32_t width) {
        EncodedPicture picture;
        picture.bytes = std::move(bytes);
        picture.width = width;
        picture.height = 10;
        return picture;
    };
    auto first = std::make_shared<DataCollection>();
    first->appendBytes(onePage.data(), static_cast<std::int64_t>(onePage.size()));
    auto second = std::make_shared<DataCollection>();
    second->appendSource(*body);
    auto third = std::make_shared<DataCollection>();
    third->appendBytes(otherOfPage.data(), static_cast<std::int64_t>(otherOfPage.size()));
    const std::string pdf = folder.file("pages.pdf");
    std::vector<EncodedPicture> kept;
    {
        QPdfWriter writer(QString::fromStdString(pdf));
        writer.setResolution(72);
        DrawingContext printer(writer);
        printer.setKeepsEncodedPictures(true);
        printer.drawEncodedPicture({10, 30, 130, 120}, QTransform(), pictureOf(first, 20));
        // Text between the pages' pictures takes objects of its own.
        printer.textOut({10, 200}, QStringLiteral("between"));
        ASSERT_TRUE(printer.newPage());
        printer.drawEncodedPicture({10, 30, 130, 120}, QTransform(), pictureOf(second, 30));
        printer.drawEncodedPicture({140, 30, 260, 120}, QTransform(), pictureOf(third, 40));
        kept = printer.takeEncodedPictures();
    }
    ASSERT_EQ(kept.size(), 3u);
    embedEncodedPicturesLater(pdf, kept).run();
    EXPECT_EQ(test::commandOutput("qpdf --check '" + pdf + "' >/dev/null 2>&1; echo $?"), "0\n");
    EXPECT_EQ(imageStreamsOf(pdf, 0), std::multiset<std::string>{onePage});
    EXPECT_EQ(imageStreamsOf(pdf, 1), (std::multiset<std::string>{inFile, otherOfPage}));
}

} // namespace
} // namespace pelrano
