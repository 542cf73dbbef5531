#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <QScrollBar>
#include <QStyleOptionSlider>

#include "framework/support/desktop_fixture.h"
#include "framework/support/pinned_look.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_scroll_bar.h"
#include "framework/views/c_scroll_pane.h"

namespace pelrano {
namespace {

using test::DesktopTest;
using test::WindowDirector;

constexpr std::int32_t kRowHeight = 10;

ColourValue rowColour(std::int32_t row)
{
    return makeRGB(static_cast<std::uint8_t>(row * 40), static_cast<std::uint8_t>(row * 90),
                   static_cast<std::uint8_t>(200 - row % 7 * 20));
}

// Content of rows 10 pixels high, each its own colour, recording the areas it is asked to draw.
class RecordingRowsPanorama : public CPanorama {
public:
    using CPanorama::CPanorama;
    void Draw(const Rect& area) override
    {
        drawn.push_back(area);
        for (std::int32_t row = area.top / kRowHeight; row * kRowHeight < area.bottom; ++row) {
            setForeColor(rowColour(row));
            paintRect({area.left, row * kRowHeight, area.right, (row + 1) * kRowHeight});
        }
    }
    std::vector<Rect> drawn;
};

// A 300 x 200 window: a scroll pane of 200 x 102 at (0, 0) with a vertical bar, and over its
// interior (1, 1, 185, 101) a panorama of rows: a page is 10 rows.
class ScrollPaneTest : public DesktopTest {
protected:
    void SetUp() override
    {
        test::pinLook();
        DesktopTest::SetUp();
        director = new WindowDirector(app.get(), {10, 10, 310, 210});
        window = director->GetWindow();
        scroller = new CScrollPane(window, window, 200, 102, 0, 0, SizingMode::fixed, SizingMode::fixed,
                                   false, true);
        panorama =
            new RecordingRowsPanorama(window, window, 184, 100, 1, 1, SizingMode::fixed, SizingMode::fixed);
        panorama->SetCanBeTarget(true);
        panorama->SetUnitSize(1, kRowHeight);
        panorama->SetBounds({0, 0, 184, 50});
        scroller->SetPanorama(panorama);
        bar = scroller->GetVerticalBar()->NativeBar();
    }

    std::int32_t position() const
    {
        Point p;
        panorama->GetScrollPosition(p);
        return p.v;
    }

    // Where a part of the bar lies, in the bar's coordinates.
    QRect barPart(QStyle::SubControl part) const
    {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = false;
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
    }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(at), QPointF(bar->mapToGlobal(at)), Qt::LeftButton, held,
                          Qt::NoModifier, test::testMouse());
        QCoreApplication::sendEvent(bar, &event);
    }
    void clickBar(QPoint at)
    {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    // Presses the thumb, drags it along the bar to `to` and releases it there.
    void dragThumb(QPoint to, std::int32_t* positionWhileDragging = nullptr)
    {
        const QPoint from = barPart(QStyle::SC_ScrollBarSlider).center();
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        if (positionWhileDragging != nullptr)
            *positionWhileDragging = position();
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }

    WindowDirector* director = nullptr;
    CWindow* window = nullptr;
    CScrollPane* scroller = nullptr;
    RecordingRowsPanorama* panorama = nullptr;
    QScrollBar* bar = nullptr;
};

TEST_F(ScrollPaneTest, BarStepsKeepTheNativeRangeWithin32765)
{
    struct Case {
        std::int32_t bounds;
        std::int32_t unitsPerStep;
    };
    for (const Case& c : {Case{100000, 4}, Case{32765, 1}, Case{32766, 2}, Case{50, 1}}) {
        panorama->SetBounds({0, 0, 184, c.bounds});
        EXPECT_EQ(scroller->GetUnitsPerBarStep().v, c.unitsPerStep) << c.bounds;
        EXPECT_EQ(bar->maximum(), (c.bounds - 10) / c.unitsPerStep) << c.bounds;
        EXPECT_LE(bar->maximum(), 32765) << c.bounds;
        std::int16_t h = 0;
        std::int16_t v = 0;
        scroller->GetSteps(h, v);
        EXPECT_EQ(v, c.unitsPerStep) << "a line step is at least one bar step";
        scroller->SetSteps(1, 1);
    }
    panorama->SetUnitSize(0, -3);
    std::int16_t h = 0;
    std::int16_t v = 0;
    panorama->GetUnitSize(h, v);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(v, 1);
}

TEST_F(ScrollPaneTest, PageDownMovesAPageLessTheOverlapAndStopsAtTheEnd)
{
    ASSERT_TRUE(panorama->BecomeTarget(true));
    std::vector<std::int32_t> seen;
    for (int i = 0; i < 6; ++i) {
        sendKey(*window, Qt::Key_PageDown);
        seen.push_back(position());
    }
    EXPECT_EQ(seen, (std::vector<std::int32_t>{9, 18, 27, 36, 40, 40})) << "bounds 50 less a page of 10";
    EXPECT_EQ(bar->value(), 40);
    sendKey(*window, Qt::Key_PageUp);
    EXPECT_EQ(position(), 31);
    sendKey(*window, Qt::Key_Home);
    EXPECT_EQ(position(), 0);
    sendKey(*window, Qt::Key_End);
    EXPECT_EQ(position(), 40);
    EXPECT_TRUE(director->keys.empty()) << "the panorama keeps its keys";

    // A page of a single unit still moves one unit.
    panorama->SetUnitSize(1, 100);
    sendKey(*window, Qt::Key_Home);
    sendKey(*window, Qt::Key_PageDown);
    EXPECT_EQ(position(), 1);
}

TEST_F(ScrollPaneTest, APanoramaWithoutScrollPaneSwallowsItsPagingKeys)
{
    scroller->SetPanorama(nullptr);
    panorama->SetScrollPane(nullptr);
    ASSERT_TRUE(panorama->BecomeTarget(true));
    for (int key : {Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End})
        sendKey(*window, key);
    EXPECT_EQ(position(), 0);
    EXPECT_TRUE(director->keys.empty());
    sendKey(*window, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(director->keys.size(), 1u) << "other keys go up the chain";
}

TEST_F(ScrollPaneTest, ArrowsAndPageAreasOfTheBarScrollByPart)
{
    clickBar(barPart(QStyle::SC_ScrollBarAddLine).center());
    EXPECT_EQ(position(), 1);
    clickBar(barPart(QStyle::SC_ScrollBarAddLine).center());
    EXPECT_EQ(position(), 2);
    clickBar(barPart(QStyle::SC_ScrollBarSubLine).center());
    EXPECT_EQ(position(), 1);
    clickBar(barPart(QStyle::SC_ScrollBarAddPage).center());
    EXPECT_EQ(position(), 10);
    clickBar(barPart(QStyle::SC_ScrollBarSubPage).center());
    EXPECT_EQ(position(), 1);
    clickBar(barPart(QStyle::SC_ScrollBarSubLine).center());
    clickBar(barPart(QStyle::SC_ScrollBarSubLine).center());
    EXPECT_EQ(position(), 0) << "never before the start";
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(ScrollPaneTest, TheReleasedThumbLandsExactlyOnEitherEnd)
{
    // 70,001 units: 3 per bar step, so the last step does not reach the end by itself.
    panorama->SetBounds({0, 0, 184, 70001});
    ASSERT_EQ(scroller->GetUnitsPerBarStep().v, 3);
    const QPoint end(bar->width() / 2, bar->height() + 40);
    std::int32_t whileDragging = -1;
    dragThumb(end, &whileDragging);
    EXPECT_EQ(whileDragging, 0) << "tracking the thumb scrolls nothing";
    EXPECT_EQ(position(), 70001 - 10);
    EXPECT_EQ(bar->value(), bar->maximum());

    dragThumb(QPoint(bar->width() / 2, -40));
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(bar->value(), 0);

    // Half way: the thumb's steps times the units per step.
    dragThumb(QPoint(bar->width() / 2, bar->height() / 2));
    EXPECT_EQ(position(), bar->value() * 3);
    EXPECT_GT(position(), 0);
}

TEST_F(ScrollPaneTest, ScrollMessagesGiveThePartsAndOnlyTheFinalThumbPosition)
{
    CScrollBar& control = *scroller->GetVerticalBar();
    std::vector<std::int16_t> parts;
    std::vector<std::int32_t> thumbs;
    control.SetActionProc([&parts](CControl&, std::int16_t part) { parts.push_back(part); });
    control.SetThumbProc([&thumbs](CScrollBar&, std::int32_t delta) { thumbs.push_back(delta); });
    for (int code : {int{kLineUp}, int{kLineDown}, int{kPageUp}, int{kPageDown}, int{kToTop}, int{kToBottom},
                     int{kThumbTrack}, int{kEndScroll}, 99})
        control.HandleScrollMessage(code, 7);
    EXPECT_EQ(parts, (std::vector<std::int16_t>{3, 4, 1, 2, 5, 6}));
    EXPECT_TRUE(thumbs.empty());
    control.HandleScrollMessage(kThumbPosition, 7);
    control.HandleScrollMessage(kThumbPosition, 5);
    EXPECT_EQ(thumbs, (std::vector<std::int32_t>{7, -2}));
    EXPECT_EQ(control.GetValue(), 5);
}

TEST_F(ScrollPaneTest, SmallScrollsMovePixelsAndRepaintOnlyTheUncoveredStrip)
{
    WindowCanvas& canvas = window->canvasWidget();
    window->Paint(true);
    const auto rowAt = [&](const QImage& image, int y) { return image.pixel(50, y) & 0xFFFFFF; };
    const auto expected = [](std::int32_t row) {
        const ColourValue c = rowColour(row);
        return static_cast<QRgb>(redOf(c)) << 16 | static_cast<QRgb>(greenOf(c)) << 8 | blueOf(c);
    };

    panorama->drawn.clear();
    scroller->ScrollVerticalPart(kScrollLineForward);
    scroller->ScrollVerticalPart(kScrollLineForward);
    ASSERT_EQ(position(), 2);
    ASSERT_EQ(panorama->drawn.size(), 2u);
    for (const Rect& area : panorama->drawn)
        EXPECT_EQ(area.height(), kRowHeight) << "only the strip one line uncovers";
    EXPECT_EQ(panorama->drawn.back(), (Rect{0, 110, 184, 120})) << "the bottom line, in content coordinates";
    const QImage scrolled = test::grabWindow(canvas);
    test::saveRender(scrolled, QStringLiteral("scroll_small"));
    for (int line = 0; line < 10; ++line)
        EXPECT_EQ(rowAt(scrolled, 1 + line * kRowHeight + 5), expected(2 + line)) << line;

    // A scroll of a whole frame repaints the whole pane.
    panorama->drawn.clear();
    panorama->Scroll(0, 10, true);
    ASSERT_EQ(panorama->drawn.size(), 1u);
    EXPECT_EQ(panorama->drawn[0], (Rect{0, 120, 184, 220}));
    const QImage paged = test::grabWindow(canvas);
    for (int line = 0; line < 10; ++line)
        EXPECT_EQ(rowAt(paged, 1 + line * kRowHeight + 5), expected(12 + line)) << line;
}

TEST_F(ScrollPaneTest, TheWheelScrollsOneLineStepPerMessage)
{
    scroller->SetSteps(1, 3);
    panorama->WheelScroll(0, 5, true);
    EXPECT_EQ(position(), 3);
    panorama->WheelScroll(0, -1, true);
    EXPECT_EQ(position(), 0);
}

TEST_F(ScrollPaneTest, TheBarFollowsThePaneAndNeverTakesTheFocus)
{
    EXPECT_EQ(bar->geometry(), QRect(184, 0, 16, 102)) << "along the pane's right edge";
    EXPECT_TRUE(bar->isVisibleTo(&window->canvasWidget()));
    EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
    scroller->Offset(20, 10, false);
    EXPECT_EQ(bar->geometry(), QRect(204, 10, 16, 102));
    scroller->Hide();
    EXPECT_FALSE(bar->isVisibleTo(&window->canvasWidget()));
    scroller->Show();
    EXPECT_TRUE(bar->isVisibleTo(&window->canvasWidget()));
    delete scroller;
    scroller = nullptr;
    EXPECT_EQ(panorama->GetScrollPane(), nullptr) << "the panorama is unlinked";
}

TEST_F(ScrollPaneTest, AClickOnTheBarLeavesTheFocusWithTheCommandTarget)
{
    frame->activateWindow();
    QCoreApplication::processEvents();
    ASSERT_TRUE(panorama->BecomeTarget(true));
    ASSERT_EQ(QApplication::focusWidget(), &window->canvasWidget());
    clickBar(barPart(QStyle::SC_ScrollBarAddLine).center());
    EXPECT_EQ(position(), 1);
    EXPECT_EQ(QApplication::focusWidget(), &window->canvasWidget());
    EXPECT_EQ(currentCommandTarget(), panorama);
}

TEST_F(ScrollPaneTest, BarsMadeInAHiddenWindowShowWithIt)
{
    auto* hidden = new WindowDirector(app.get(), {20, 20, 220, 120}, 0, false);
    CWindow& other = *hidden->GetWindow();
    ASSERT_FALSE(other.IsShownOnScreen());
    auto* pane =
        new CScrollPane(&other, &other, 100, 80, 0, 0, SizingMode::fixed, SizingMode::fixed, true, true);
    QScrollBar* horizontal = pane->GetHorizontalBar()->NativeBar();
    EXPECT_EQ(horizontal->geometry(), QRect(0, 64, 85, 16)) << "short of the corner the other bar takes";
    EXPECT_FALSE(horizontal->isVisibleTo(&other.canvasWidget()));
    other.Select();
    EXPECT_TRUE(horizontal->isVisibleTo(&other.canvasWidget()));
    EXPECT_TRUE(pane->GetVerticalBar()->NativeBar()->isVisibleTo(&other.canvasWidget()));
}

} // namespace
} // namespace pelrano
