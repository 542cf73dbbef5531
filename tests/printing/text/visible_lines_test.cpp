// What of an unwrapped text an area shows: its first lines, each cut one character past the
// width, whatever line ends it has and however long the rest is.
#include "printing/text/visible_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pelrano {
namespace {

// Ten a unit, but for U+200B, which takes no width.
std::int32_t tenPerUnit(std::u16string_view units)
{
    std::int32_t width = 0;
    for (char16_t unit : units)
        width += unit == u'\u200B' ? 0 : 10;
    return width;
}

TEST(VisibleLinesTest, TheLinesAndCharactersAnAreaShows)
{
    struct Row {
        const char* name;
        std::u16string text;
        std::int32_t width;
        std::int64_t lines;
        std::u16string expected;
    } const rows[] = {
        {"fits", u"abc", 35, 5, u"abc"},
        {"cut one past the width", u"abcdefgh", 35, 5, u"abcd"},
        {"the lines the height holds", u"a\nb\nc\nd", 100, 2, u"a\r\nb"},
        {"CR LF and CR end a line too", u"a\r\nb\rc", 100, 5, u"a\r\nb\r\nc"},
        {"empty lines stay", u"\n\nx", 100, 5, u"\r\n\r\nx"},
        {"a surrogate pair kept whole", u"ab\U0001F600cd", 25, 5, u"ab\U0001F600"},
        {"narrower than one unit: one", u"abc", 5, 5, u"a"},
        {"empty", u"", 100, 5, u""},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(visibleLines(r.text, r.width, r.lines, tenPerUnit) == r.expected) << r.name;
}

// A line that takes no width keeps at most kMostUnitsPerPoint units a point (and a few): the
// rest adds nothing to see; a long line that does take width costs measures of its start only.
TEST(VisibleLinesTest, HugeLinesCostTheirVisibleStart)
{
    const std::u16string zeroWidth(4 * 1024 * 1024, u'\u200B');
    const std::u16string kept = visibleLines(zeroWidth, 100, 3, tenPerUnit);
    EXPECT_LE(kept.size(), static_cast<std::size_t>(100 * kMostUnitsPerPoint + 16));

    std::int64_t measured = 0;
    const std::u16string letters(4 * 1024 * 1024, u'x');
    const std::u16string start = visibleLines(letters, 100, 3, [&](std::u16string_view units) {
        measured += static_cast<std::int64_t>(units.size());
        return tenPerUnit(units);
    });
    EXPECT_TRUE(start == std::u16string(11, u'x'));
    EXPECT_LT(measured, 10000) << "units measured";
}

} // namespace
} // namespace pelrano
