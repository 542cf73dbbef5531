#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <QFontMetrics>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "framework/drawing/drawing_text.h"
#include "framework/drawing/font_table.h"
#include "support/patience.h"
#include "support/thread_wait.h"
#include "tests/framework/drawing_fixture.h"

namespace pelrano {
namespace {

using DrawingText = test::DrawingFixture;

QFont liberationSans(int pixels)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

TEST_F(DrawingText, FontsByNumberNameSizeAndStyle)
{
    setTextFont(3);
    setTextSize(20);
    EXPECT_EQ(m_dc->font().faceName, "Arial");
    EXPECT_EQ(m_dc->font().height, -20);
    EXPECT_EQ(m_dc->qfont().family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(m_dc->qfont().pixelSize(), 20);
    EXPECT_EQ(QFontInfo(m_dc->qfont()).family(), QStringLiteral("Liberation Sans"));

    setTextFont(5);
    EXPECT_EQ(m_dc->font().faceName, "Times New Roman");
    EXPECT_EQ(m_dc->font().height, -20);
    EXPECT_EQ(QFontInfo(m_dc->qfont()).family(), QStringLiteral("Liberation Serif"));
    setTextStyle(kStyleBold | kStyleUnderline);
    EXPECT_EQ(m_dc->font().weight, 700);
    EXPECT_TRUE(m_dc->font().underline);
    EXPECT_FALSE(m_dc->font().italic);
    EXPECT_EQ(m_dc->font().faceName, "Times New Roman");
    setTextStyle(kStyleItalic);
    EXPECT_EQ(m_dc->font().weight, 400);
    EXPECT_TRUE(m_dc->qfont().italic());

    EXPECT_EQ(fontNumberOfName("Arial"), -1); // the first three are never found by name
    EXPECT_EQ(fontNumberOfName("Courier"), 4);
    EXPECT_EQ(fontNumberOfName("Lucida Console"), 6);
    EXPECT_EQ(fontNumberOfName("Nowhere"), -1);
    EXPECT_EQ(fontNameOfNumber(5), "Times New Roman");
    for (std::int32_t number : {0, -3, 7, 1000})
        EXPECT_EQ(fontNameOfNumber(number), "Arial");
}

TEST_F(DrawingText, SmallFontsAreChosenForSmallSizesWhenInstalled)
{
    drawingState().smallFontsInstalled = true;
    setTextFont(2);
    setTextSize(9);
    EXPECT_EQ(m_dc->font().faceName, "Small Fonts");
    EXPECT_EQ(m_dc->font().height, -9);
    setTextSize(11);
    EXPECT_EQ(m_dc->font().faceName, "Arial");
    EXPECT_EQ(m_dc->font().pitchAndFamily, kSwissFamily);
    drawingState().smallFontsInstalled = false;
    setTextSize(9);
    EXPECT_EQ(m_dc->font().faceName, "Arial");
    // Another font number keeps its face whatever the size.
    setTextFont(4);
    setTextSize(9);
    EXPECT_EQ(m_dc->font().faceName, "Courier");
}

// A font list left to its first use (the service's) is loaded once, by the first thread that
// names or chooses a font; a thread that comes meanwhile waits for the whole list instead of
// going on with the built-in one or loading it again.
TEST_F(DrawingText, TheFontListIsLoadedOnceOnFirstUseWhileOtherThreadsWait)
{
    FontTable table;
    FontRecord installed;
    installed.faceName = "Installed Face";
    table.append(installed);
    std::atomic<int> loads{0};
    std::promise<void> loading;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    setFontLoader([&] {
        ++loads;
        loading.set_value();
        released.wait();
        drawingState().fonts = &table;
        drawingState().smallFontsInstalled = true;
    });
    EXPECT_EQ(loads, 0);

    std::int32_t firstNumber = 0;
    std::thread first([&] { firstNumber = fontNumberOfName("Installed Face"); });
    ASSERT_EQ(loading.get_future().wait_for(test::kPatience), std::future_status::ready);
    std::atomic<int> secondTid{0};
    std::atomic<bool> secondDone{false};
    std::string secondName;
    std::thread second([&] {
        secondTid = static_cast<int>(::gettid());
        secondName = fontNameOfNumber(7);
        secondDone = true;
    });
    // The second thread looks the font up while the first still loads: it waits on the lock.
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (!secondDone && std::chrono::steady_clock::now() < deadline &&
           !(secondTid != 0 &&
             test::waitUntilBlockedIn(secondTid, {SYS_futex}, std::chrono::milliseconds(10)))) {
    }
    EXPECT_FALSE(secondDone);
    release.set_value();
    first.join();
    second.join();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(firstNumber, 7);
    EXPECT_EQ(secondName, "Installed Face");
    // Later look-ups on this thread find the list too, and no second load.
    setTextFont(2);
    setTextSize(9);
    EXPECT_EQ(m_dc->font().faceName, "Small Fonts");
    EXPECT_EQ(fontNumberOfName("Installed Face"), 7);
    EXPECT_EQ(loads, 1);
}

TEST_F(DrawingText, MetricsAndWidthsComeFromTheFontDividedByTheScale)
{
    setTextFont(3);
    setTextSize(20);
    const QFontMetrics expected(liberationSans(20), &m_image);
    FontMetricsRecord m;
    getFontMetrics(m);
    EXPECT_EQ(m.ascent, expected.ascent());
    EXPECT_EQ(m.descent, expected.descent());
    EXPECT_EQ(m.leading, expected.ascent() + expected.descent() - 20);
    EXPECT_GT(m.leading, 0);
    EXPECT_EQ(m.widMax, expected.maxWidth());
    EXPECT_EQ(stringWidth("Hello"), expected.horizontalAdvance(QStringLiteral("Hello")) + 1);
    EXPECT_EQ(textWidth(u"Hello"), stringWidth("Hello"));
    EXPECT_EQ(stringWidth("\xE9t\xE9"), expected.horizontalAdvance(QStringLiteral("\u00e9t\u00e9")) + 1);

    std::int32_t width = 0;
    std::int32_t height = 0;
    measureTextBlock("one\rtwo\rthree", width, height);
    EXPECT_EQ(height, 3 * (expected.ascent() + expected.descent() + 1));
    measureTextBlock("", width, height);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(width, 1);

    // At a drawing scale of 2 the font is twice as tall and the metrics are halved back.
    drawingState().scale = {2.0f, 2.0f};
    setTextSize(20);
    EXPECT_EQ(m_dc->font().height, -40);
    const QFontMetrics doubled(liberationSans(40), &m_image);
    getFontMetrics(m);
    EXPECT_EQ(m.ascent, doubled.ascent() / 2);
    EXPECT_EQ(stringWidth("Hello"), (doubled.horizontalAdvance(QStringLiteral("Hello")) + 1) / 2);
}

TEST_F(DrawingText, ExtremeSizesAndScalesStayInRange)
{
    setTextFont(4);
    for (std::int32_t points : {INT32_MIN, -5, 0, INT32_MAX}) {
        setTextSize(points);
        EXPECT_GE(m_dc->qfont().pixelSize(), 1);
    }
    drawingState().scale = {1e30f, 0.0f};
    setTextSize(12);
    FontMetricsRecord m;
    getFontMetrics(m);
    EXPECT_EQ(m.ascent, INT32_MAX); // divided by a zero scale
    EXPECT_EQ(scaleH(INT32_MAX), INT32_MAX);
    EXPECT_EQ(scaleH(INT32_MIN), INT32_MIN);
    EXPECT_EQ(scaleV(12345), 0);
}

TEST_F(DrawingText, TextSitsOnTheBaselineOnePixelAboveThePen)
{
    setTextFont(3);
    setTextSize(24);
    moveTo(10, 50);
    drawString("H\nH"); // the line feed is dropped
    const Rect ink = inkBounds();
    // H stands on the baseline: its lowest ink row is the one above the pen's row.
    EXPECT_EQ(ink.bottom, 49);
    const QFontMetrics metrics(liberationSans(24), &m_image);
    const int capHeight = static_cast<int>(metrics.capHeight());
    EXPECT_NEAR(ink.top, 49 - capHeight, 1);
    EXPECT_GE(ink.left, 10);
    EXPECT_EQ(drawingState().penLocation, (Point{10 + stringWidth("HH"), 50}));

    // Descenders go below the pen; a second line after a carriage return is not drawn, a line
    // feed is dropped.
    m_image.fill(Qt::white);
    moveTo(10, 50);
    drawStringAtPen(u"g\rH");
    EXPECT_GT(inkBounds().bottom, 50);
    EXPECT_LT(inkBounds().right, 10 + stringWidth("g") + 2);
    for (const std::u16string_view fed : {u"g\nH", u"g\n\nH\n"}) {
        m_image.fill(Qt::white);
        moveTo(10, 50);
        drawStringAtPen(fed);
        EXPECT_GT(inkBounds().right, 10 + stringWidth("g") + 2) << "the H shows";
        EXPECT_LT(inkBounds().top, 50 - capHeight + 2) << "on the same line";
        EXPECT_EQ(drawingState().penLocation, (Point{10 + stringWidth("gH"), 50}));
    }
}

TEST_F(DrawingText, TextFollowsThePaneOriginAndTruncates)
{
    class Pane : public DrawingView {
    public:
        bool isPane() const override { return true; }
        Point paneOrigin() const override { return {100, 100}; }
        Rect frameRect() const override { return {}; }
        WindowCanvas* canvas() const override { return nullptr; }
    } pane;
    drawingState().preparedView = &pane;
    m_dc->setWindowOrigin({100, 100});
    setTextSize(24);
    moveTo(110, 150);
    drawString("H");
    EXPECT_EQ(inkBounds().bottom, 49);
    drawingState().preparedView = nullptr;

    std::u16string text = u"A rather long caption";
    truncateToWidth(text, stringWidth("A rather"));
    EXPECT_EQ(text, u"A rather");
    std::u16string tiny = u"Wide";
    truncateToWidth(tiny, 0);
    EXPECT_EQ(tiny, u"Wi");
    std::string withFeeds = "a\nb\n\nc\r";
    removeLineFeeds(withFeeds);
    EXPECT_EQ(withFeeds, "abc\r");
}

} // namespace
} // namespace pelrano
