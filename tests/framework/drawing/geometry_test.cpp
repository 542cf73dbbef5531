/*
 * Checks the integer arithmetic under the drawing code: display scaling, rectangles with excluded
 * right and bottom edges, and a clock of sixtieths of a second. Most cases are pure calculations
 * with fixed numbers, chosen at the points where rounding, touching edges or 32-bit overflow
 * matter. The last test reads the running clock and so checks ranges instead of exact values.
 */
#include <gtest/gtest.h>

#include "framework/drawing/rect.h"
#include "framework/loop/tick_clock.h"
#include "framework/windows/display_scale.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

TEST(DisplayScale, IsIdentityAtOneHundredPercent)
{
    // The extremes are included because a detour through a narrower or rounding type would change
    // them.
    for (std::int32_t v : {0, 1, -1, 12345, -98765, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(scaleToDisplay(v), v);
        EXPECT_EQ(scaleFromDisplay(v), v);
    }
    Rect r{3, 4, 30, 40};
    scaleRectToDisplay(r, true);
    EXPECT_EQ(r, (Rect{3, 4, 30, 40}));
}

TEST(DisplayScale, ScaleRectTruncatesTowardZero)
{
    // -7 / 2 is cut to -3, where rounding down would give -4.
    Rect r{-7, 0, 7, 9};
    scaleRect(r, 1, 2);
    EXPECT_EQ(r, (Rect{-3, 0, 3, 4}));
}

TEST(Rect, SetFromPointsOrdersTheEdges)
{
    EXPECT_EQ(setRectFromPoints(30, 40, 10, 20), (Rect{10, 20, 30, 40}));
    EXPECT_EQ(setRectFromPoints(10, 40, 30, 20), (Rect{10, 20, 30, 40}));
}

TEST(Rect, IntersectionAndContainmentFollowTheExcludedEdges)
{
    struct Case {
        Rect a, b;
        bool overlap;
        Rect out;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, true, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {}}, // touching edges do not overlap
        {{0, 0, 10, 10}, {2, 2, 2, 8}, false, {}},    // empty rectangle
        {{-5, -5, 5, 5}, {-10, 0, 0, 10}, true, {-5, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        // Starts with a non-zero rectangle, so the cases without overlap prove that the output is
        // cleared.
        Rect out{1, 1, 1, 1};
        EXPECT_EQ(intersectRects(c.a, c.b, out), c.overlap);
        EXPECT_EQ(out, c.out);
    }
    const Rect r{0, 0, 10, 10};
    EXPECT_TRUE(pointInRect(0, 0, r));
    EXPECT_TRUE(pointInRect(9, 9, r));
    EXPECT_FALSE(pointInRect(10, 5, r));
    EXPECT_FALSE(pointInRect(5, 10, r));
    // Pinning stops at the excluded edge itself: 20 becomes 10, a row that pointInRect counts as
    // outside.
    EXPECT_EQ(pinPointInRect(r, {-4, 20}), (Point{0, 10}));
    EXPECT_EQ(pinPointInRect(r, {4, 5}), (Point{4, 5}));
    Rect grown = r;
    // A negative inset grows the rectangle: the columns become -2 to 12, while the rows shrink to
    // 3 to 7.
    insetRect(grown, -2, 3);
    EXPECT_EQ(grown, (Rect{-2, 3, 12, 7}));
    const QRegion region(QRect(0, 0, 10, 10));
    // Sharing the single pixel (9, 9) is enough.
    EXPECT_TRUE(rectInRegion({9, 9, 12, 12}, region));
    EXPECT_FALSE(rectInRegion({10, 0, 12, 12}, region));
    EXPECT_TRUE(pointInRegion(9, 0, region));
    EXPECT_FALSE(pointInRegion(10, 0, region));
}

TEST(TickClock, WrapsWithTheThirtyTwoBitMillisecondProduct)
{
    EXPECT_EQ(ticksFromMilliseconds(0), 0u);
    EXPECT_EQ(ticksFromMilliseconds(1000), 60u);
    // 71582788 x 60 = 4294967280 still fits in 32 bits. One millisecond more overflows to 44, and
    // 44 / 1000 is 0.
    EXPECT_EQ(ticksFromMilliseconds(71582788), 0xFFFFFFFFu / 1000u);
    EXPECT_EQ(ticksFromMilliseconds(71582789), 0u);
}

TEST(TickClock, CountsSixtiethsOfASecond)
{
    test::ensureApplication();
    const std::uint32_t first = tickCount();
    const std::uint32_t second = tickCount();
    // Both readings lie in the clock's range and do not run backwards (barring the wrap).
    EXPECT_LE(first, 0xFFFFFFFFu / 1000u);
    // A smaller second reading is accepted within the first 60 ticks, one second, after the wrap.
    EXPECT_TRUE(second >= first || second < 60);
    EXPECT_GT(doubleClickTicks(), 0u);
    EXPECT_LT(doubleClickTicks(), 600u);
}

} // namespace
} // namespace pelrano
