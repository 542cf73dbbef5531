// The decoding pool: each picture comes back under its own document's key whatever order the
// workers finish in, only for the limit it was started with; the pool holds one picture per
// worker; pictures of documents that left are dropped.
#include "printing/image_decode_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "printing/support/stepping_wait.h"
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

} // namespace
} // namespace pelrano::test
