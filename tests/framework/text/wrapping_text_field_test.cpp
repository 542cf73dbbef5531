#include "framework/text/wrapping_text_field.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QChar>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QString>

#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/text/grapheme_clusters.h"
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
        {"break at the last space, next line begins with it", "ab cd ef", 0, 55, 0, "ab cd\n ef", 8, 14},
        {"a word that ends where the width is reached breaks before it", "ab cd ef", 0, 45, 0, "ab\n cd\n ef",
         8, 21},
        {"the unit before a line end is measured", "abcd\nef", 0, 35, 0, "abc\nd\nef", 7, 21},
        {"tabs measured as they are and written as spaces", "a\tb\tc", 0, 100, 0, "a b c", 5, 7},
        {"a unit wider than the width still takes a line", "abc", 0, 5, 0, "a\nb\nc", 3, 21},
        {"from a start index", "skip:abcd", 5, 35, 0, "abc\nd", 9, 14},
        {"height limit of two lines stops as the second begins", "abcdefghij", 0, 35, 14, "abc\n", 3, 14},
        {"height limit reached by line ends", "a\nb\nc\nd", 0, 100, 21, "a\nb\n", 4, 21},
        {"white space past the edge before a line end stays on its line", "abc  \nde", 0, 35, 0, "abc\nde", 8,
         14},
        {"a tab past the edge at the text's end", "abc\t", 0, 35, 0, "abc", 4, 7},
        {"a space past the edge at the end of a one-line page", "abc ", 0, 35, 14, "abc", 4, 7},
        {"a page stops past the space its line broke at", "ab cd", 0, 35, 14, "ab\n", 3, 14},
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

// Pages wrapped one after another, each from where the last stopped, hold the whole text: no
// unit is skipped where a page's height ends inside a word or at a space, but the white space a
// page's last line broke at, which no page begins with.
TEST(WrapTextToWidth, PagesOneAfterAnotherHoldEveryUnit)
{
    const std::vector<const char*> sources = {"abcdefghijklmnopqrstuvwxyz", "ab cd ef gh ij kl mn op",
                                              "abc\ndefgh ijk\r\nlmnopq rs tuv"};
    for (const char* source : sources) {
        for (const std::int32_t pageLines : {1, 2, 3}) {
            SCOPED_TRACE(std::string(source) + ", lines a page: " + std::to_string(pageLines));
            const UString text(source);
            std::u16string joined;
            std::u16string units;
            std::int64_t start = 0;
            for (int page = 0; page < 100 && start < text.length(); ++page) {
                UString out;
                const std::int64_t next =
                    wrapTextMeasured(out, text, start, 35, (pageLines + 1) * 7, nullptr, 7, tenPerUnit);
                ASSERT_GT(next, start);
                EXPECT_NE(out.text().substr(0, 1), u" ") << "a page begins with a space";
                joined += out.text();
                units += text.text().substr(static_cast<std::size_t>(start),
                                            static_cast<std::size_t>(next - start));
                if (next < text.length() && text.text()[static_cast<std::size_t>(next - 1)] == u' ')
                    units.pop_back();
                start = next;
            }
            std::erase_if(units, [](char16_t c) { return c == u'\r' || c == u'\n'; });
            std::erase_if(joined, [](char16_t c) { return c == u'\n'; });
            EXPECT_EQ(std::string(joined.begin(), joined.end()), std::string(units.begin(), units.end()));
        }
    }
}

// The "\n"-separated lines of a wrap's result.
std::vector<std::u16string> linesOf(const UString& wrapped)
{
    std::vector<std::u16string> lines;
    const std::u16string& text = wrapped.text();
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find(u'\n', from);
        lines.push_back(text.substr(from, end == std::u16string::npos ? std::u16string::npos : end - from));
        if (end == std::u16string::npos)
            return lines;
        from = end + 1;
    }
}

std::vector<std::size_t> lineLengths(const UString& wrapped)
{
    std::vector<std::size_t> lengths;
    for (const std::u16string& line : linesOf(wrapped))
        lengths.push_back(line.size());
    return lengths;
}

// A cut inside an unbroken run keeps each character whole: never between the halves of a
// surrogate pair, nor between a character and its combining marks.
TEST(WrapTextToWidth, ACutKeepsCharactersWhole)
{
    struct Case {
        const char* name;
        std::u16string source;
        std::int32_t width;
        std::vector<std::u16string> lines;
    };
    const std::u16string face = u"\U0001F600";
    const std::u16string bold = u"\U0001D400";
    const std::vector<Case> cases = {
        {"a pair at the cut goes to the next line", u"ab" + face + u"c", 35, {u"ab", face + u"c"}},
        {"a mark at the cut goes with its letter", u"abe\u0301d", 35, {u"ab", u"e\u0301d"}},
        {"a mark on a pair at the cut", u"a" + bold + u"\u0301bc", 35, {u"a", bold + u"\u0301", u"bc"}},
        {"a pair wider than the width takes a line whole", face + face, 5, {face, face}},
        {"a letter and two marks wider than the width", u"e\u0301\u0323x", 5, {u"e\u0301\u0323", u"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UString out;
        const std::int64_t stopped =
            wrapTextMeasured(out, UString(c.source), 0, c.width, 0, nullptr, 7, tenPerUnit);
        EXPECT_EQ(stopped, static_cast<std::int64_t>(c.source.size()));
        EXPECT_EQ(linesOf(out), c.lines);
    }
}

// A cut keeps each grapheme cluster whole: what a reader takes for one character, made of many
// code points (emoji sequences, skin tones, flags, conjoining jamo), moves to the next line
// whole. Fourteen units fit a line of 150.
TEST(WrapTextToWidth, ACutKeepsGraphemeClustersWhole)
{
    struct Case {
        const char* name;
        std::u16string cluster;
    };
    const std::vector<Case> cases = {
        {"a family joined by zero-width joiners",
         u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
        {"a profession with a skin tone", u"\U0001F469\U0001F3FD\u200D\U0001F680"},
        {"a technologist", u"\U0001F469\u200D\U0001F4BB"},
        {"a thumb with a skin tone", u"\U0001F44D\U0001F3FD"},
        {"a flag of two regional indicators", u"\U0001F1EB\U0001F1F7"},
        {"the flag of England, a tag sequence",
         u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"},
        {"a rainbow flag", u"\U0001F3F3\uFE0F\u200D\U0001F308"},
        {"a letter with two combining marks", u"e\u0301\u0323"},
        {"a Hangul syllable of conjoining jamo", u"\u1100\u1161\u11A8"},
        {"a Devanagari syllable", u"\u0915\u093F"},
    };
    for (const Case& c : cases) {
        for (std::size_t lead = 8; lead <= 13; ++lead) {
            SCOPED_TRACE(std::string(c.name) + ", after " + std::to_string(lead) + " letters");
            const std::u16string letters(lead, u'a');
            if (lead + c.cluster.size() <= 14)
                continue;
            UString out;
            wrapTextMeasured(out, UString(letters + c.cluster), 0, 150, 0, nullptr, 7, tenPerUnit);
            EXPECT_EQ(linesOf(out), (std::vector<std::u16string>{letters, c.cluster}));
        }
    }

    // Flags side by side part between flags, never between the indicators of one.
    const std::u16string france = u"\U0001F1EB\U0001F1F7";
    const std::u16string germany = u"\U0001F1E9\U0001F1EA";
    UString out;
    wrapTextMeasured(out, UString(u"abc" + france + germany + france + germany), 0, 150, 0, nullptr, 7,
                     tenPerUnit);
    EXPECT_EQ(linesOf(out), (std::vector<std::u16string>{u"abc" + france + germany, france + germany}));
    // CR LF is one line end.
    wrapTextMeasured(out, UString(u"abc\r\ndef"), 0, 150, 0, nullptr, 7, tenPerUnit);
    EXPECT_EQ(linesOf(out), (std::vector<std::u16string>{u"abc", u"def"}));
}

// A cluster wider than the line is cut between its characters: a line still takes what fits of
// it, never half a surrogate pair; a cluster that is one long run of marks or jamo is cut as
// its line fills, and the wrap still costs in proportion to the text.
TEST(WrapTextToWidth, AClusterWiderThanTheLineIsCutBetweenCharacters)
{
    const std::u16string family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    UString out;
    wrapTextMeasured(out, UString(u"ab " + family), 0, 35, 0, nullptr, 7, tenPerUnit);
    std::vector<std::u16string> lines = linesOf(out);
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines.front(), u"ab");
    std::u16string joined;
    for (std::size_t line = 1; line < lines.size(); ++line) {
        EXPECT_LT(tenPerUnit(lines[line]), 35) << "line " << line;
        EXPECT_FALSE(QChar::isLowSurrogate(lines[line].front())) << "line " << line;
        EXPECT_FALSE(QChar::isHighSurrogate(lines[line].back())) << "line " << line;
        joined += lines[line];
    }
    EXPECT_EQ(joined, u" " + family);

    // One cluster of 20,000 units: jamo are characters of their own, cut as the line fills;
    // marks stay with their letter, up to the bound of units a line holds.
    struct Run {
        const char16_t* letter;
        char16_t unit;
        std::size_t longestLine;
    };
    const std::size_t units = 20000;
    for (const Run& r :
         {Run{u"", u'\u1100', 3}, Run{u"a", u'\u0301', static_cast<std::size_t>(kMaxLineUnits)}}) {
        SCOPED_TRACE(static_cast<int>(r.unit));
        const std::u16string source = r.letter + std::u16string(units, r.unit);
        std::size_t measured = 0;
        const std::int64_t stopped =
            wrapTextMeasured(out, UString(source), 0, 35, 0, nullptr, 7, [&](std::u16string_view run) {
                measured += run.size();
                return tenPerUnit(run);
            });
        EXPECT_EQ(stopped, static_cast<std::int64_t>(source.size()));
        const std::vector<std::size_t> lengths = lineLengths(out);
        EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), r.longestLine);
        EXPECT_EQ(lengths.size(), (source.size() + r.longestLine - 1) / r.longestLine);
        EXPECT_LT(measured, 16 * units);
    }
}

// Measured by a real font, at every width from a narrow cell to a page, a line ends between
// clusters, but inside a cluster wider than the line.
TEST(WrapTextToWidth, WithARealFontNoCutPartsAClusterThatFits)
{
    test::ensureApplication();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    auto measure = [&](std::u16string_view run) {
        return metrics.horizontalAdvance(QString::fromUtf16(run.data(), static_cast<qsizetype>(run.size())));
    };
    const std::u16string family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    const std::u16string astronaut = u"\U0001F469\U0001F3FD\u200D\U0001F680";
    const std::u16string flags = u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EF\U0001F1F5";
    const std::u16string england = u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F";
    std::u16string source;
    for (int round = 0; round < 6; ++round)
        source += u"Gr\u00FC\u00DFe " + family + astronaut + u"caf\u0065\u0301" + flags + england +
                  u"\u1100\u1161\u11A8\u1102\u1165 " + family + family + u"end" + astronaut + u" ";
    source += u"end";
    std::vector<std::size_t> boundaries;
    graphemeBoundaries(source, boundaries);
    for (std::int32_t width = 20; width <= 451; width += 9) {
        SCOPED_TRACE(width);
        UString out;
        wrapTextMeasured(out, UString(source), 0, width, 0, nullptr, 7, measure);
        std::size_t end = 0;
        for (const std::u16string& line : linesOf(out)) {
            end += line.size();
            if (end == source.size() || std::binary_search(boundaries.begin(), boundaries.end(), end))
                continue;
            const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), end);
            const std::u16string_view cluster =
                std::u16string_view(source).substr(*(after - 1), *after - *(after - 1));
            EXPECT_GE(measure(cluster), width) << "a cut at " << end << " parts a cluster that fits";
        }
        EXPECT_EQ(end, source.size());
    }
}

// The pages of a text, wrapped one after another from where the last stopped (three lines a
// page, three units a line), each line without the white space it ends with.
std::vector<std::vector<std::u16string>> pagesOf(const std::u16string& source)
{
    std::vector<std::vector<std::u16string>> pages;
    const UString text(source);
    for (std::int64_t start = 0; start < text.length() && pages.size() < 100;) {
        UString out;
        const std::int64_t next = wrapTextMeasured(out, text, start, 35, 4 * 7, nullptr, 7, tenPerUnit);
        if (next <= start)
            break;
        std::vector<std::u16string> lines = linesOf(out);
        for (std::u16string& line : lines)
            line.erase(line.find_last_not_of(u" ") + 1);
        if (!lines.empty() && lines.back().empty() && out.text().ends_with(u"\n"))
            lines.pop_back();
        pages.push_back(lines);
        start = next;
    }
    return pages;
}

// A text whose lines end in CR LF, each CR read as a space as the text printer reads it, and
// lines ending in tabs, print the pages of the same text with LF line ends.
TEST(WrapTextToWidth, WhiteSpaceBeforeALineEndOpensNoLine)
{
    const std::vector<std::u16string> texts = {u"abc\ndef\nghi\njkl\nmno\n", u"ab\ncd ef\n\nxyz\nabc",
                                               u"abc\nabcdef\nabc\nab"};
    for (const std::u16string& lf : texts) {
        SCOPED_TRACE(std::string(lf.begin(), lf.end()));
        std::u16string crlf;
        std::u16string tabs;
        for (const char16_t c : lf) {
            crlf += c == u'\n' ? std::u16string(u" \n") : std::u16string(1, c);
            tabs += c == u'\n' ? std::u16string(u"\t\t\n") : std::u16string(1, c);
        }
        const auto pages = pagesOf(lf);
        EXPECT_EQ(pagesOf(crlf), pages) << "CR LF";
        EXPECT_EQ(pagesOf(tabs), pages) << "trailing tabs";
    }
}

// A line that never fills the width (zero-width characters) is cut at maxLineUnits units (more
// on a wide line), after its last space when it has one; and each line is measured a few times
// over, never once per unit: the units measured grow with the text, not its square.
TEST(WrapTextToWidth, ALineThatNeverFillsTheWidthIsCutAndMeasuredAFewTimes)
{
    struct Case {
        const char* name;
        std::u16string source;
        std::int32_t width;
        std::vector<std::size_t> lines;
    };
    const auto k = static_cast<std::size_t>(kMaxLineUnits);
    std::u16string spaced(k + 10, u'\u200B');
    spaced[k - 5] = u' ';
    const std::vector<Case> cases = {
        {"zero-width spaces", std::u16string(2 * k + 7, u'\u200B'), 200, {k, k, 7}},
        {"soft hyphens", std::u16string(k + 1, u'\u00AD'), 200, {k, 1}},
        {"cut after the last space", spaced, 200, {k - 5, 15}},
        {"a wide line holds more", std::u16string(10007, u'\u200D'), 2500, {10000, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UString out;
        std::int32_t height = 0;
        const std::int64_t stopped = wrapTextMeasured(out, UString(c.source), 0, c.width, 0, &height, 7,
                                                      [](std::u16string_view) { return 0; });
        EXPECT_EQ(stopped, static_cast<std::int64_t>(c.source.size()));
        EXPECT_EQ(lineLengths(out), c.lines);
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

// An address has no space to break at: on wide roll media its lines are as long as fit, however
// many units that takes.
TEST(WrapTextToWidth, AnAddressFillsAWideLine)
{
    const std::u16string address = u"https://example.org/" + std::u16string(2988, u'a');
    for (const std::int32_t perUnit : {2, 10}) {
        SCOPED_TRACE(perUnit);
        UString out;
        wrapTextMeasured(out, UString(address), 0, 2500, 0, nullptr, 7, [&](std::u16string_view run) {
            return static_cast<std::int32_t>(run.size()) * perUnit;
        });
        const std::vector<std::size_t> lines = lineLengths(out);
        const std::size_t full = static_cast<std::size_t>((2500 - 1) / perUnit);
        ASSERT_GE(lines.size(), 2U);
        for (std::size_t line = 0; line + 1 < lines.size(); ++line)
            EXPECT_EQ(lines[line], full) << "line " << line;
        EXPECT_EQ(lines.back(), address.size() % full);
    }
}

// Every line of the wrap, measured as it is, stays below the width (a line of one unit aside),
// and the lines hold the whole source.
void expectEveryLineFits(const std::u16string& source, std::int32_t width,
                         const std::function<std::int32_t(std::u16string_view)>& measure)
{
    UString out;
    const std::int64_t stopped = wrapTextMeasured(out, UString(source), 0, width, 0, nullptr, 7, measure);
    EXPECT_EQ(stopped, static_cast<std::int64_t>(source.size()));
    std::u16string joined;
    for (const std::u16string& line : linesOf(out)) {
        joined += line;
        if (line.size() > 1) {
            EXPECT_LT(measure(line), width) << "a line of " << line.size() << " units at the width " << width;
        }
    }
    std::u16string flat = source;
    std::erase(flat, u'\n');
    EXPECT_EQ(joined, flat);
}

// Shaping may make a run narrower as it grows (a letter's final form is wider than the joined
// form the next letter gives it), so a line's width is no guide to a longer or shorter one's.
TEST(WrapTextToWidth, EveryLineFitsItsWidthWhateverTheShaping)
{
    struct Case {
        const char* name;
        std::u16string source;
        std::function<std::int32_t(std::u16string_view)> measure;
    };
    // A run that ends in "y" is 25 wider, as a final form may be.
    auto wideFinal = [](std::u16string_view run) {
        return static_cast<std::int32_t>(run.size()) * 10 + (!run.empty() && run.back() == u'y' ? 25 : 0);
    };
    // Every run of an odd length is 40 wider.
    auto oddWide = [](std::u16string_view run) {
        return static_cast<std::int32_t>(run.size()) * 10 + (run.size() % 2 == 1 ? 40 : 0);
    };
    const std::vector<Case> cases = {
        {"wide final forms", u"ay bya yyay aybyc ayyyyyyy ba yb ay y ab", wideFinal},
        {"a word that reaches the width at a space", u"ab cd ef gh ij\nkl mnop qr", tenPerUnit},
        {"the last unit before a line end", u"abcdefg\nhijk\n", tenPerUnit},
        {"wide odd runs", u"abcdefghijklmnopqrstuvwxyz abc defgh ij klmnopq rs", oddWide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::int32_t width = 15; width <= 120; width += 5) {
            SCOPED_TRACE(width);
            expectEveryLineFits(c.source, width, c.measure);
        }
    }

    // An Arabic paragraph as the shaping of a real font measures it.
    test::ensureApplication();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    ASSERT_TRUE(QFontInfo(font).family().startsWith(QStringLiteral("DejaVu Sans")))
        << "fonts-dejavu-core is needed: " << QFontInfo(font).family().toStdString();
    const std::u16string arabic =
        QStringLiteral(
            "\u064A\u0631\u0633\u0644 \u0627\u0644\u0647\u0627\u062A\u0641 "
            "\u0627\u0644\u0645\u0633\u062A\u0646\u062F \u0625\u0644\u0649 "
            "\u0627\u0644\u062E\u0627\u062F\u0645\u060C \u0641\u064A\u0642\u0633\u0645 "
            "\u0627\u0644\u062E\u0627\u062F\u0645 \u0627\u0644\u0623\u0633\u0637\u0631 "
            "\u062D\u0633\u0628 \u0639\u0631\u0636 \u0627\u0644\u0648\u0631\u0642\u0629 "
            "\u0627\u0644\u0645\u062A\u0627\u062D\u0629 \u0644\u0644\u0637\u0628\u0627\u0639\u0629 "
            "\u0641\u064A \u0643\u0644 \u0635\u0641\u062D\u0629 \u062C\u062F\u064A\u062F\u0629 "
            "\u0645\u0646 \u0627\u0644\u0646\u0635 \u0627\u0644\u0639\u0631\u0628\u064A "
            "\u0627\u0644\u0637\u0648\u064A\u0644 \u0627\u0644\u0630\u064A "
            "\u064A\u0645\u0644\u0623 \u0627\u0644\u0623\u0633\u0637\u0631 \u0643\u0644\u0647\u0627 "
            "\u0634\u064A\u0626\u0627 \u0641\u0634\u064A\u0626\u0627 \u062D\u062A\u0649 "
            "\u0627\u0644\u0646\u0647\u0627\u064A\u0629")
            .toStdU16String();
    auto shaped = [&](std::u16string_view run) {
        return metrics.horizontalAdvance(QString::fromUtf16(run.data(), static_cast<qsizetype>(run.size())));
    };
    for (std::int32_t width = 20; width <= 400; width += 3) {
        SCOPED_TRACE(width);
        expectEveryLineFits(arabic, width, shaped);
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

// A field whose lines run on over pages keeps every line on one page: a line that would cross a
// page's bottom edge begins at the next page's top, and the field is taller by the space skipped.
TEST_F(WrappingTextFieldTest, LinesKeptOnPagesSkipThePagesEnds)
{
    struct Row {
        const char* name;
        std::int32_t lines, lineHeight, top, pageHeight;
        std::int32_t expected;
    } const rows[] = {
        {"lines that fit the page's rest", 3, 10, 0, 100, 30},
        {"the last line ends on the edge", 3, 10, 70, 100, 30},
        {"the third line would cross it", 3, 10, 75, 100, 35},
        {"pages not a whole number of lines high", 20, 10, 0, 95, 210},
        {"a field below the first page", 3, 10, 275, 100, 35},
        {"a line taller than a page", 2, 120, 0, 100, 320},
        {"no pages", 3, 10, 75, 0, 30},
    };
    for (const Row& r : rows) {
        std::string text = "x";
        for (std::int32_t i = 1; i < r.lines; ++i)
            text += "\nx";
        field->setText(UString(text.c_str()));
        EXPECT_EQ(field->KeepLinesOnPages(r.lineHeight, r.top, r.pageHeight, 0), r.expected) << r.name;
    }
}

} // namespace
} // namespace pelrano
