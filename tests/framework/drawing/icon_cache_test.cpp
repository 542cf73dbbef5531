#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include "framework/drawing/icon_cache.h"
#include "tests/framework/drawing_fixture.h"

namespace pelrano {
namespace {

// Icons written for the test: number n is a 32 x 32 picture whose left half is opaque in a
// colour made from n and whose right half is transparent; icon 7 also has a picture of its
// own for 16 x 16, all blue.
class IconCacheTest : public test::DrawingFixture {
protected:
    void SetUp() override
    {
        test::DrawingFixture::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        for (int n = 1; n <= 40; ++n)
            ASSERT_TRUE(halfIcon(n).save(m_folder.filePath(QStringLiteral("%1.png").arg(n))));
        QImage small(16, 16, QImage::Format_ARGB32);
        small.fill(Qt::blue);
        ASSERT_TRUE(small.save(m_folder.filePath(QStringLiteral("7-16.png"))));
        setIconFolder(m_folder.path());
        disposeIconCache();
    }

    void TearDown() override
    {
        disposeIconCache();
        setIconFolder(QStringLiteral(":/icons"));
        test::DrawingFixture::TearDown();
    }

    static QRgb colourOf(int n) { return qRgb(200, n * 5, 0); }

    static QImage halfIcon(int n)
    {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.fillRect(0, 0, 16, 32, QColor(colourOf(n)));
        return image;
    }

    QTemporaryDir m_folder;
};

TEST_F(IconCacheTest, IconsDrawOverTheBackgroundByTheirMask)
{
    EXPECT_EQ(drawIconInRect({10, 10, 42, 42}, 0, 3), 0);
    EXPECT_EQ(m_image.pixel(12, 20), colourOf(3));
    EXPECT_EQ(m_image.pixel(25, 20), colourOf(3));
    EXPECT_TRUE(isWhite(26, 20)); // transparent half
    EXPECT_TRUE(isWhite(40, 40));
    EXPECT_EQ(inkBounds(), (Rect{10, 10, 26, 42}));
    EXPECT_TRUE(iconCache().contains(3, true));

    // Too large a rectangle draws at (0, 0, 32, 32); a small one uses the small picture.
    m_image.fill(Qt::white);
    drawIconInRect({0, 0, 60, 60}, 0, 4);
    EXPECT_EQ(inkBounds(), (Rect{0, 0, 16, 32}));
    m_image.fill(Qt::white);
    drawIconInRect({50, 50, 66, 66}, 0, 7);
    EXPECT_EQ(m_image.pixel(60, 60), qRgb(0, 0, 255));
    EXPECT_TRUE(iconCache().contains(7, false));
    EXPECT_FALSE(iconCache().contains(7, true));

    // A missing icon draws nothing and is not cached.
    m_image.fill(Qt::white);
    EXPECT_EQ(drawIconInRect({0, 0, 32, 32}, 0, 99), 0);
    EXPECT_EQ(inkCount(), 0);
    EXPECT_FALSE(drawCachedIcon(99, {0, 0, 32, 32}, true, 0));
    EXPECT_TRUE(loadIconOfSize(99, 32).isNull());
    EXPECT_TRUE(loadIconOfSize(3, 0).isNull());
}

TEST_F(IconCacheTest, TransformDrawsTheOverlay)
{
    drawIconInRect({0, 0, 32, 32}, 1, 5);
    // The overlay marks the bottom-left corner, over the icon's opaque half.
    int changed = 0;
    for (int y = 20; y < 32; ++y)
        for (int x = 0; x < 12; ++x)
            changed += m_image.pixel(x, y) != colourOf(5) ? 1 : 0;
    EXPECT_GT(changed, 10);
    EXPECT_TRUE(isWhite(28, 4));
}

TEST_F(IconCacheTest, TheThirtyFirstIconEvictsTheLeastRecentlyDrawn)
{
    for (int n = 1; n <= 30; ++n)
        ASSERT_TRUE(drawCachedIcon(n, {0, 0, 32, 32}, true, 0));
    EXPECT_EQ(iconCache().size(), 30u);
    ASSERT_TRUE(drawCachedIcon(1, {0, 0, 32, 32}, true, 0)); // 1 becomes the most recent
    ASSERT_TRUE(drawCachedIcon(31, {0, 0, 32, 32}, true, 0));
    EXPECT_EQ(iconCache().size(), 30u);
    EXPECT_TRUE(iconCache().contains(1, true));
    EXPECT_FALSE(iconCache().contains(2, true));
    EXPECT_TRUE(iconCache().contains(31, true));
    disposeIconCache();
    EXPECT_EQ(iconCache().size(), 0u);
}

TEST_F(IconCacheTest, IconRectAndStretchedImages)
{
    EXPECT_EQ(iconRect(5, 6, true), (Rect{5, 6, 37, 38}));
    EXPECT_EQ(iconRect(5, 6, false), (Rect{5, 6, 21, 22}));
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    drawDIB(red, {10, 10, 30, 20}, nullptr, 0xCC0020);
    EXPECT_EQ(inkBounds(), (Rect{10, 10, 30, 20}));
    EXPECT_EQ(m_image.pixel(29, 19), qRgb(255, 0, 0));
}

} // namespace
} // namespace pelrano
