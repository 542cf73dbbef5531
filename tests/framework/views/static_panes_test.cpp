/*
 * Checks panes mainly by the pixels they leave: a test builds panes in a fresh window, grabs it as
 * an image and compares single pixels with colours worked out from the pane's frame. The fixture
 * makes the director and its 300 by 200 window, and shown() redraws everything before the grab,
 * while the progress bar test also grabs directly to see what SetValue drew by itself. Pixel
 * positions are window coordinates, so a pane placed at (10, 20) has its first pixel there.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "framework/drawing/drawing_text.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/filled_pane.h"
#include "framework/support/pinned_look.h"
#include "framework/text/core_message_table.h"
#include "framework/views/c_depth_border.h"
#include "framework/views/c_dip.h"
#include "framework/views/c_progress_bar_pane.h"
#include "framework/views/c_title_pane.h"

namespace pelrano {
namespace {

using test::DesktopTest;
using test::FilledPane;
using test::WindowDirector;

constexpr QRgb kDark = 0x444444;
constexpr QRgb kLightBlue = 0xCCCCFF;
constexpr QRgb kGreyPanel = 0x808080;

QRgb at(const QImage& image, int x, int y)
{
    // pixel() puts alpha in the top byte, 0xFF444444 for an opaque dark pixel; the mask drops it
    // so the result compares with the plain constants above.
    return image.pixel(x, y) & 0xFFFFFF;
}

// Counts the Draw calls and passes each on to the real bar, so a test can tell a redraw from a
// value that changed nothing.
class CountingBar : public CProgressBarPane {
public:
    using CProgressBarPane::CProgressBarPane;
    void Draw(const Rect& area) override
    {
        ++draws;
        CProgressBarPane::Draw(area);
    }
    int draws = 0;
};

class StaticPanesTest : public DesktopTest {
protected:
    void SetUp() override
    {
        // Pinned before the base set-up, so the look already holds when the window and its panes
        // are made.
        test::pinLook();
        DesktopTest::SetUp();
        director = new WindowDirector(app.get(), {10, 10, 310, 210});
        window = director->GetWindow();
    }
    // The whole window drawn again, as Qt shows it.
    QImage shown()
    {
        // Marks the whole canvas for redrawing, so the picture does not depend on which parts
        // earlier calls left invalid.
        window->canvasWidget().invalidate(QRegion(window->canvasWidget().rect()));
        window->Paint();
        return test::grabWindow(window->canvasWidget());
    }

    WindowDirector* director = nullptr;
    CWindow* window = nullptr;
};

TEST_F(StaticPanesTest, AProgressBarFillsItsShareDarkAndTheRestLightBlue)
{
    auto* bar = new CountingBar(window, window, 10, 20, 100);
    Rect frame;
    bar->GetFrame(frame);
    // Only the width is passed in; the height of 13 is the bar's own, so it covers rows 20 to 32
    // and columns 10 to 109 of the window.
    EXPECT_EQ(frame, (Rect{0, 0, 100, 13}));

    const QImage initial = shown();
    test::saveRender(initial, QStringLiteral("progress_initial"));
    for (int x = 11; x < 109; ++x)
        ASSERT_EQ(at(initial, x, 26), kLightBlue) << "nothing dark before a value, at " << x;

    // shown() has already drawn the bar, so the count starts again here.
    bar->draws = 0;
    bar->SetValue(0.5);
    bar->SetValue(0.5);
    EXPECT_EQ(bar->draws, 1) << "the same fraction draws once";
    // A call of shown() would repaint the bar here and hide a SetValue that drew nothing.
    const QImage half = test::grabWindow(window->canvasWidget());
    test::saveRender(half, QStringLiteral("progress_half"));
    EXPECT_EQ(at(half, 10, 26), 0u) << "the frame";
    EXPECT_EQ(at(half, 109, 26), 0u);
    EXPECT_EQ(at(half, 50, 20), 0u);
    // The share is taken of the full width, frame included: 0.5 of 100 gives 50 dark columns, 11
    // to 60, and leaves 48 light ones, 61 to 108.
    for (int x = 11; x < 61; ++x)
        ASSERT_EQ(at(half, x, 26), kDark) << x;
    for (int x = 61; x < 109; ++x)
        ASSERT_EQ(at(half, x, 26), kLightBlue) << x;
    for (int y = 21; y < 32; ++y)
        ASSERT_EQ(at(half, 30, y), kDark) << y;

    bar->SetValue(1.0);
    const QImage full = test::grabWindow(window->canvasWidget());
    EXPECT_EQ(at(full, 109, 26), 0u) << "a full bar keeps its frame";
    EXPECT_EQ(at(full, 108, 26), kDark);
}

TEST_F(StaticPanesTest, ARaisedBevelOfDepthTwoLightsTopAndLeftWithRoundedRings)
{
    // A grey backdrop over the whole window gives the pixels outside the rounded corners a known
    // colour.
    new FilledPane(window, {0, 0, 300, 200}, static_cast<ColourValue>(kGreyPanel));
    auto* pane = new CPane(window, window, 100, 60, 20, 20, SizingMode::fixed, SizingMode::fixed);
    auto border = std::make_unique<CDepthBorder>(*pane, true, true, 2, 2, 2, 0xF);
    // Taken before the move, since the unique_ptr no longer holds the border afterwards.
    CDepthBorder* bevel = border.get();
    bevel->SetCornerRadius(8);
    pane->SetBorder(std::move(border));
    EXPECT_EQ(bevel->GetFaceColor(), makeRGB(0xF8, 0xF8, 0xF8));
    const QImage image = shown();
    test::saveRender(image, QStringLiteral("bevel_raised"));

    // Frame (20, 20, 120, 80), margin 2 and pen 1: the rings lie on the outer rectangle
    // (17, 17, 123, 83), the first on its edge, the second one pixel in.
    constexpr QRgb light = 0xFFFFFF;
    constexpr QRgb dark = 0xB8B8B8;
    constexpr QRgb face = 0xF8F8F8;
    // Right and bottom of a Rect are exclusive, so the outer ring's last column is 122 and its
    // last row 82; the inner ring sits at 18, 121 and 81.
    for (int ring = 0; ring < 2; ++ring) {
        EXPECT_EQ(at(image, 70, 17 + ring), light) << "top, ring " << ring;
        EXPECT_EQ(at(image, 17 + ring, 50), light) << "left, ring " << ring;
        EXPECT_EQ(at(image, 70, 82 - ring), dark) << "bottom, ring " << ring;
        EXPECT_EQ(at(image, 122 - ring, 50), dark) << "right, ring " << ring;
    }
    EXPECT_EQ(at(image, 70, 20), face) << "the dip fills the inside";
    EXPECT_EQ(at(image, 20, 50), face);
    EXPECT_EQ(at(image, 70, 50), face);
    EXPECT_EQ(at(image, 17, 17), kGreyPanel) << "rounded: the corner stays outside";
    EXPECT_EQ(at(image, 122, 82), kGreyPanel);
    // Straight parts start half a ring corner in: 3 for the outer ring (corner 6), 2 for the
    // inner one (corner 4).
    EXPECT_EQ(at(image, 17 + 3, 17), light);
    EXPECT_EQ(at(image, 17, 17 + 3), light);
    EXPECT_EQ(at(image, 18 + 2, 18), light);
    EXPECT_EQ(at(image, 18, 18 + 2), light);

    // In the pane's own coordinates: (0, 0, 100, 60) shrinks by the pen of 1 to (1, 1, 99, 59),
    // then grows by the margin of 2.
    Rect inner;
    CDip::GetInnerRect(*pane, inner);
    EXPECT_EQ(inner, (Rect{-1, -1, 101, 61})) << "frame less the pen, plus the margin";
}

TEST_F(StaticPanesTest, ASunkenBevelSwapsTheLightAndDarkSides)
{
    new FilledPane(window, {0, 0, 300, 200}, static_cast<ColourValue>(kGreyPanel));
    auto* pane = new CPane(window, window, 100, 60, 20, 20, SizingMode::fixed, SizingMode::fixed);
    // With no margin and a depth of 1, the single ring lies just outside the frame (20, 20, 120,
    // 80): row 19, column 19, row 80 and column 120.
    pane->SetBorder(std::make_unique<CDepthBorder>(*pane, false, false, 1, 0, 0, 0xF));
    const QImage image = shown();
    EXPECT_EQ(at(image, 70, 19), 0xB8B8B8u) << "top dark";
    EXPECT_EQ(at(image, 19, 50), 0xB8B8B8u) << "left dark";
    EXPECT_EQ(at(image, 70, 80), 0xFFFFFFu) << "bottom light";
    EXPECT_EQ(at(image, 120, 50), 0xFFFFFFu) << "right light";
}

TEST_F(StaticPanesTest, TitleLinesSplitAtLineEndsAndAlign)
{
    auto* label = new CTextPane(window, window, 200, 60, 10, 10, SizingMode::fixed, SizingMode::fixed);
    label->SetFontSize(14);
    // getFontMetrics is given no pane, so the label is prepared first, once its font size is set.
    label->Prepare();
    FontMetricsRecord metrics;
    getFontMetrics(metrics);
    const int lineHeight = metrics.ascent + metrics.descent + metrics.leading;
    // The text and the line the second word stands on: CR, LF and CR LF each end one line.
    const std::vector<std::pair<const char*, int>> cases = {
        {"Ab\rCd", 1}, {"Ab\nCd", 1}, {"Ab\r\nCd", 1}, {"Ab\n\nCd", 2}, {"Ab\r\n\r\nCd", 2}, {"Ab\n\rCd", 2}};
    // CR LF is one line end but LF CR is two, so "Ab\n\rCd" leaves an empty line between the
    // words.
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        label->SetTextC(text);
        const QImage lines = shown();
        if (line == 1)
            test::saveRender(lines, QStringLiteral("title_lines"));
        std::vector<int> inkRows;
        // Scans the label's area, rows 10 to 69 and columns 10 to 209, and notes each row with at
        // least one dark pixel.
        for (int y = 10; y < 70; ++y) {
            bool ink = false;
            for (int x = 10; x < 210 && !ink; ++x)
                ink = qGray(lines.pixel(x, y)) < 128;
            if (ink)
                inkRows.push_back(y);
        }
        ASSERT_FALSE(inkRows.empty());
        // Two runs of ink rows, whole line heights apart.
        std::vector<std::pair<int, int>> runs;
        // Joins neighbouring rows: 14, 15, 16, 31, 32 would become the runs (14, 16) and (31, 32).
        // A letter with a gap in its height, such as "i", could split a line into two runs.
        for (int y : inkRows) {
            if (runs.empty() || y != runs.back().second + 1)
                runs.push_back({y, y});
            else
                runs.back().second = y;
        }
        ASSERT_EQ(runs.size(), 2u);
        // Bottoms are compared because no letter used here goes below the baseline, so both runs
        // end at the same place within their lines.
        EXPECT_EQ(runs[1].second - runs[0].second, line * lineHeight);
    }

    // Returns the rightmost dark column for a given offset, or -1 if nothing was drawn, which the
    // lower bound on flush below would catch.
    const auto rightInk = [&](std::int16_t offset) {
        label->SetTextC("Ab");
        label->SetAlignment(kAlignRight);
        label->SetMargins(offset, 0);
        const QImage image = shown();
        int right = -1;
        for (int y = 10; y < 70; ++y)
            for (int x = 10; x < 210; ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    right = std::max(right, x);
        return right;
    };
    const int flush = rightInk(0);
    EXPECT_LT(flush, 210);
    EXPECT_GT(flush, 190);
    EXPECT_EQ(rightInk(4), flush - 4) << "the offset moves right-aligned text left";
}

TEST_F(StaticPanesTest, ATextPaneWithoutTextShowsItsBuiltInMessage)
{
    auto* label = new CTextPane(window, window, 200, 20, 10, 10, SizingMode::fixed, SizingMode::fixed);
    label->SetTextId(3);
    UString text;
    label->GetText(text);
    // The message comes with its length in the first byte and the text after it; 256 bytes hold
    // the longest one, 255 characters.
    unsigned char message[256];
    getCoreString(message, 3);
    EXPECT_EQ(text, UString(reinterpret_cast<const char*>(message + 1), message[0]));
    EXPECT_FALSE(text.isEmpty());
    // The id is still set at this point, so this shows that a text of the pane's own wins over the
    // built-in message.
    label->SetTextC("Own");
    label->GetText(text);
    EXPECT_EQ(text, UString("Own"));
    EXPECT_FALSE(label->WantsClicks());
    EXPECT_FALSE(label->CanBeTarget());
}

} // namespace
} // namespace pelrano
