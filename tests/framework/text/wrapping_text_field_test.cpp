#include "framework/text/wrapping_text_field.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/c_window.h"
#include "framework/windows/window_canvas.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

// Every unit is 10 wide, so a width of 35 holds three units (a fourth reaches 40).
std::int32_t tenPerUnit(std::u16string_view units)
{
    return static_cast<std::int32_t>(units.size()) * 10;
}

std::string utf8(const UString& text)
{
    return text.toMultiByte(65001);
}

struct WrapCase {
    const char* name;
    const char* source;
    std::int64_t start;
    std::int32_t width;
    std::int32_t heightLimit;
    const char* wrapped;
    std::int64_t stoppedAt;
    std::int32_t height; // line height 7
};

TEST(WrapTextToWidth, BreaksLinesByTheTable)
{
    const std::vector<WrapCase> cases = {
        {"fits", "abc", 0, 35, 0, "abc", 3, 7},
        {"empty", "", 0, 35, 0, "", 0, 7},
        {"crlf once per line end", "ab\r\ncd\r\n\r\nef", 0, 100, 0, "ab\ncd\n\nef", 12, 28},
        {"lone cr and lf", "a\rb\nc", 0, 100, 0, "a\nb\nc", 5, 21},
        {"long word cut before the unit that passes", "abcdefgh", 0, 35, 0, "abc\ndef\ngh", 8, 21},
        {"break at the last space, next line begins with it", "ab cd ef", 0, 45, 0, "ab cd\n ef", 8, 14},
        {"tabs measured as they are and written as spaces", "a\tb\tc", 0, 100, 0, "a b c", 5, 7},
        {"a unit wider than the width still takes a line", "abc", 0, 5, 0, "a\nb\nc", 3, 21},
        {"from a start index", "skip:abcd", 5, 35, 0, "abc\nd", 9, 14},
        {"height limit of two lines stops as the second begins", "abcdefghij", 0, 35, 14, "abc\n", 4, 14},
        {"height limit reached by line ends", "a\nb\nc\nd", 0, 100, 21, "a\nb\n", 4, 21},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        UString out("old text");
        std::int32_t height = -1;
        const std::int64_t stopped =
            wrapTextMeasured(out, UString(c.source), c.start, c.width, c.heightLimit, &height, 7, tenPerUnit);
        EXPECT_EQ(utf8(out), c.wrapped);
        EXPECT_EQ(stopped, c.stoppedAt);
        EXPECT_EQ(height, c.height);
    }
}

// A line that never fills the width (zero-width characters, or a width out of reach) is cut
// at kMaxLineUnits units, after its last space when it has one; and each line is measured a
// few times over, never once per unit: the units measured grow with the text, not its square.
TEST(WrapTextToWidth, ALineThatNeverFillsTheWidthIsCutAndMeasuredAFewTimes)
{
    struct Case {
        const char* name;
        std::u16string source;
        std::int32_t perUnit;
        std::vector<std::size_t> lines;
    };
    const auto k = static_cast<std::size_t>(kMaxLineUnits);
    std::u16string spaced(k + 10, u'\u200B');
    spaced[k - 5] = u' ';
    const std::vector<Case> cases = {
        {"zero-width spaces", std::u16string(2 * k + 7, u'\u200B'), 0, {k, k, 7}},
        {"soft hyphens", std::u16string(k + 1, u'\u00AD'), 0, {k, 1}},
        {"cut after the last space", spaced, 0, {k - 5, 15}},
        {"a width out of reach", std::u16string(k + 3, u'a'), 1, {k, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UString out;
        std::int32_t height = 0;
        const std::int64_t stopped = wrapTextMeasured(
            out, UString(c.source), 0, 1000000, 0, &height, 7,
            [&](std::u16string_view units) { return static_cast<std::int32_t>(units.size()) * c.perUnit; });
        EXPECT_EQ(stopped, static_cast<std::int64_t>(c.source.size()));
        std::vector<std::size_t> lines;
        for (std::size_t from = 0;;) {
            const std::size_t end = out.text().find(u'\n', from);
            lines.push_back((end == std::u16string::npos ? out.text().size() : end) - from);
            if (end == std::u16string::npos)
                break;
            from = end + 1;
        }
        EXPECT_EQ(lines, c.lines);
    }

    const std::size_t units = 40 * k;
    for (const std::u16string& source : {std::u16string(units, u'\u200D'), std::u16string(units, u'x')}) {
        std::size_t measured = 0;
        UString out;
        wrapTextMeasured(out, UString(source), 0, 35, 0, nullptr, 7, [&](std::u16string_view run) {
            measured += run.size();
            return source[0] == u'x' ? static_cast<std::int32_t>(run.size()) * 10 : 0;
        });
        EXPECT_LT(measured, 16 * units) << "units measured for a text of " << units;
    }
}

TEST(WrapTextToWidth, WithoutALineHeightNothingIsWrapped)
{
    UString out;
    std::int32_t height = -1;
    EXPECT_EQ(wrapTextMeasured(out, UString("abc"), 2, 35, 0, &height, 0, tenPerUnit), 3);
    EXPECT_EQ(height, 0);
    drawingState() = DrawingState{};
    EXPECT_EQ(wrapTextToWidth(out, UString("abc"), 0, 35, 0, nullptr), 1);
}

class WrappingTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        drawingState() = DrawingState{};
        window = std::make_unique<CWindow>(&application, 200, 120);
        field = new WrappingTextField(window.get(), 200, 120, 0, 0);
    }
    void TearDown() override
    {
        window.reset();
        drawingState() = DrawingState{};
    }
    // Columns of the window holding dark pixels: first and last, -1 when none.
    std::pair<int, int> inkColumns()
    {
        window->Show();
        const QImage image = window->canvasWidget().grab().toImage().convertToFormat(QImage::Format_RGB32);
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 100) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        return {first, last};
    }

    CBureaucrat application{nullptr};
    std::unique_ptr<CWindow> window;
    WrappingTextField* field = nullptr;
};

TEST_F(WrappingTextFieldTest, FontByNameFallsBackToTheDefault)
{
    EXPECT_EQ(field->fontNumber(), 3);
    EXPECT_EQ(field->textSize(), 12);
    EXPECT_EQ(field->alignment, WrappingTextField::kAlignLeft);
    EXPECT_FALSE(field->SetFontByName(UString("No Such Face")));
    EXPECT_EQ(field->fontNumber(), 3);
    const std::string times = fontNameOfNumber(5);
    EXPECT_TRUE(field->SetFontByName(UString(times.c_str())));
    EXPECT_EQ(field->fontNumber(), fontNumberOfName(times));
}

TEST_F(WrappingTextFieldTest, WrapsWithItsFontAndDrawsAligned)
{
    std::int32_t height = 0;
    const UString source("Several short words that cannot fit on one line of this pane");
    const std::int64_t stopped = field->WrapText(source, 0, 200, 0, 20, &height);
    EXPECT_EQ(stopped, source.length());
    EXPECT_EQ(field->textSize(), 20);
    const std::string wrapped = utf8(field->text());
    const auto lines = static_cast<std::int32_t>(std::count(wrapped.begin(), wrapped.end(), '\n')) + 1;
    EXPECT_GE(lines, 2) << wrapped;
    EXPECT_EQ(height % lines, 0);
    EXPECT_GE(height / lines, 20);

    field->setText(UString("Right"));
    field->alignment = WrappingTextField::kAlignRight;
    const auto right = inkColumns();
    ASSERT_GE(right.first, 0);
    EXPECT_GE(right.second, 190);
    field->alignment = WrappingTextField::kAlignCentre;
    field->Refresh();
    const auto centre = inkColumns();
    EXPECT_NEAR((centre.first + centre.second) / 2, 100, 6);
    field->alignment = WrappingTextField::kAlignLeft;
    field->Refresh();
    EXPECT_LE(inkColumns().first, 3);
}

} // namespace
} // namespace pelrano
