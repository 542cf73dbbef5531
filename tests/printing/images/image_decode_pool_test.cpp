// The decoding pool: each picture comes back under its own document's key whatever order the
// workers finish in, only for the limit it was started with; the pool holds one picture per
// worker; pictures of documents that left are dropped.
#include "printing/images/image_decode_pool.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "printing/images/image_decoder.h"
#include "printing/support/printing_fixture.h"
#include "printing/support/sandbox_guard.h"
#include "printing/support/stepping_wait.h"
#include "support/test_files.h"
#include "support/test_images.h"

namespace pelrano::test {
namespace {

// A one-colour picture whose colour and size tell it apart.
QByteArray plainPicture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return encodeImage(image, "png");
}

ImageDecodePool::Key keyOf(int arrival)
{
    return {u"/queue/print.q", arrival};
}

TEST(ImageDecodePoolTest, EachPictureComesBackUnderItsOwnKey)
{
    ImageDecodePool pool(4);
    ASSERT_EQ(pool.capacity(), 4);
    const QSize limit(100, 100);
    std::vector<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(
            pool.start(keyOf(i), plainPicture(40 + i, 30, colours[static_cast<std::size_t>(i)]), limit));
    EXPECT_FALSE(pool.start(keyOf(9), plainPicture(8, 8, Qt::black), limit)) << "full: one per worker";
    EXPECT_FALSE(pool.start(keyOf(2), plainPicture(8, 8, Qt::black), limit)) << "already there";

    SteppingWait wait;
    for (int i = 3; i >= 0; --i) {
        SCOPED_TRACE(i);
        const std::optional<QImage> picture = pool.take(keyOf(i), limit, wait);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width(), 40 + i);
        EXPECT_EQ(picture->pixelColor(0, 0), colours[static_cast<std::size_t>(i)]);
        EXPECT_FALSE(pool.contains(keyOf(i))) << "taken: it leaves the pool";
    }
    EXPECT_FALSE(pool.take(keyOf(0), limit, wait).has_value()) << "taken once only";
}

TEST(ImageDecodePoolTest, AnotherLimitOrUnreadableBytesAreNoPicture)
{
    ImageDecodePool pool(2);
    SteppingWait wait;
    ASSERT_TRUE(pool.start(keyOf(1), plainPicture(400, 300, Qt::red), QSize(200, 200)));
    // Laid out differently when its turn came: the caller decodes for itself.
    EXPECT_FALSE(pool.take(keyOf(1), QSize(100, 100), wait).has_value());
    EXPECT_FALSE(pool.contains(keyOf(1)));

    ASSERT_TRUE(pool.start(keyOf(2), plainPicture(400, 300, Qt::red), QSize(200, 200)));
    const std::optional<QImage> scaled = pool.take(keyOf(2), QSize(200, 200), wait);
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(scaled->size(), QSize(200, 150)) << "decoded within the limit, proportions kept";

    ASSERT_TRUE(pool.start(keyOf(3), QByteArray("not a picture"), QSize(200, 200)));
    const std::optional<QImage> broken = pool.take(keyOf(3), QSize(200, 200), wait);
    ASSERT_TRUE(broken.has_value());
    EXPECT_TRUE(broken->isNull());
    EXPECT_FALSE(pool.take(keyOf(4), QSize(200, 200), wait).has_value()) << "never started";
}

TEST(ImageDecodePoolTest, KeepOnlyDropsThePicturesOfDocumentsThatLeft)
{
    ImageDecodePool pool(3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pool.start(keyOf(i), plainPicture(20, 20, Qt::red), QSize(50, 50)));
    pool.keepOnly({keyOf(1)});
    EXPECT_FALSE(pool.contains(keyOf(0)));
    EXPECT_TRUE(pool.contains(keyOf(1)));
    EXPECT_FALSE(pool.contains(keyOf(2)));
    SteppingWait wait;
    EXPECT_FALSE(pool.take(keyOf(0), QSize(50, 50), wait).has_value());
    EXPECT_TRUE(pool.take(keyOf(1), QSize(50, 50), wait).has_value());
}

// Five HEIC photos of 14000 x 14000 (784 MB each once decoded) on a pool of four workers: the
// decodings take their turns within the program's decode total (1 GiB), one at a time, and each
// picture still comes back.
// The program's settings in a private home, as the print step hands them to its pool.
class ImageDecodePoolHeicTest : public PrintingFixture {};

TEST_F(ImageDecodePoolHeicTest, LargeHeicPhotosDecodeInTurnWithinTheTotal)
{
    TempFolder folder;
    const std::string log = folder.file("decodings.log");
    test::writeWholeFile(log, "");
    // The stand-in decoder may run as the sandbox's user, which notes its decodings here.
    ::chmod(folder.path().c_str(), 0755);
    ::chmod(log.c_str(), 0666);
    const ScopedEnv mode("FAKE_SANDBOX", "heic-large");
    const ScopedEnv noted("FAKE_HEIC_LOG", log.c_str());
    HeicDecodeSettings heic = heicDecodeSettingsOf(*preferences);
    heic.sandbox = fakeSandbox();
    heic.decoder = "/bin/true";
    heic.workFolder = folder.file("work");
    const std::string photo = readWholeFile(PELRANO_TEST_DATA_DIR "/corners.heic");
    SteppingWait wait;
    {
        ImageDecodePool pool(4, heic);
        const QSize limit(40, 40);
        for (int arrival = 1; arrival <= 4; ++arrival)
            ASSERT_TRUE(pool.start(keyOf(arrival),
                                   QByteArray(photo.data(), static_cast<qsizetype>(photo.size())), limit));
        for (int arrival = 1; arrival <= 5; ++arrival) {
            if (arrival == 5) {
                ASSERT_TRUE(pool.start(
                    keyOf(5), QByteArray(photo.data(), static_cast<qsizetype>(photo.size())), limit));
            }
            const std::optional<QImage> picture = pool.take(keyOf(arrival), limit, wait);
            ASSERT_TRUE(picture.has_value());
            EXPECT_EQ(picture->size(), limit) << arrival;
        }
    }
    int running = 0;
    int most = 0;
    int ended = 0;
    std::istringstream lines(readWholeFile(log));
    for (std::string line; std::getline(lines, line);) {
        running += line == "start" ? 1 : -1;
        ended += line == "end" ? 1 : 0;
        most = std::max(most, running);
    }
    EXPECT_EQ(ended, 5);
    EXPECT_EQ(most, 1) << "decodings of 784 MB each ran at once beyond the 1 GiB total";
}

} // namespace
} // namespace pelrano::test
