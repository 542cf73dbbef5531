#include "framework/text/wrapping_text_field.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QChar>
#include <QFontMetrics>

#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"

namespace pelrano {

namespace {

constexpr std::int16_t kDefaultFont = 3;

QString qstringOfUnits(std::u16string_view units)
{
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

// Division rounding towards minus infinity, and its remainder (never negative for a positive
// divisor).
std::int64_t floorDivision(std::int64_t value, std::int64_t divisor)
{
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

std::int32_t clampedInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

std::int32_t lineHeightOfContext()
{
    if (drawingState().context == nullptr)
        return 0;
    FontMetricsRecord metrics;
    getFontMetrics(metrics);
    return metrics.descent + metrics.ascent + metrics.leading;
}

// The search for where each line of one wrap ends, over the source's units.
//
// The end of the line that begins at an ordinary unit: the line end when the units up to it
// fit, else where the line breaks. Nothing is assumed of how the measure grows with a run
// (shaping may make a longer run narrower): every line chosen has been measured. The run is
// measured at doubling lengths until one is too wide, then halved into until a run that fits
// meets one a unit longer that does not: O(log n) measures of runs up to twice the line. The line
// then ends at its last space or tab up to there when the units before it fit (halving between
// the spaces when the last does not), else before the unit that did not fit.
class WrapLineSearch {
public:
    // A line that ends at a line end (not broken) writes its units up to `written` (-1: all of
    // them): the white space that overflows before a line end is taken with the line and not
    // written.
    struct Line {
        std::int64_t end;
        bool broken;
        std::int64_t written = -1;
    };

    WrapLineSearch(const std::u16string& text, std::int32_t width,
                   const std::function<std::int32_t(std::u16string_view)>& measure)
        : m_text(text), m_size(static_cast<std::int64_t>(text.size())), m_width(width),
          m_maxUnits(maxLineUnits(width)), m_measure(measure)
    {
    }

    std::int64_t size() const { return m_size; }
    char16_t unit(std::int64_t at) const
    {
        return at >= 0 && at < m_size ? m_text[static_cast<std::size_t>(at)] : u'\0';
    }
    std::u16string_view run(std::int64_t from, std::int64_t to) const
    {
        return std::u16string_view(m_text).substr(static_cast<std::size_t>(from),
                                                  static_cast<std::size_t>(to - from));
    }
    bool endsLine(std::int64_t at) const
    {
        const char16_t c = unit(at);
        return c == u'\r' || c == u'\n' || c == u'\0';
    }
    bool white(std::int64_t at) const { return unit(at) == u' ' || unit(at) == u'\t'; }
    // Whether a measure reached the end of the source (a 0 unit after the run measured).
    bool sawEnd() const { return m_sawEnd; }

    // The end of the run of spaces and tabs from `at`. The last run found is remembered, so that
    // lines that begin inside one long run do not scan it again: linear in the text.
    std::int64_t whiteRunEnd(std::int64_t at)
    {
        if (m_whiteFrom >= 0 && at >= m_whiteFrom && at <= m_whiteEnd)
            return m_whiteEnd;
        std::int64_t end = at;
        while (white(end))
            ++end;
        m_whiteFrom = at;
        m_whiteEnd = end;
        return end;
    }

    // The line that begins at `from`, a unit that ends no line.
    Line lineFrom(std::int64_t from)
    {
        const Bounds bounds = doubleUntilOver(from);
        if (bounds.over < 0)
            return {bounds.fitting, false};
        const std::int64_t fitting = halveToLastFitting(from, bounds);
        // Only white space passes the width before the line's end: the line ends there, with
        // its units that fit.
        const std::int64_t afterWhite = whiteRunEnd(fitting);
        if (afterWhite > fitting && endsLine(afterWhite)) {
            if (unit(afterWhite) == u'\0')
                m_sawEnd = true;
            return {afterWhite, false, fitting};
        }
        return breakBefore(from, fitting);
    }

private:
    // A run from the line's start up to `fitting` fits and one up to `over` does not; `over` is
    // -1 when the run up to the line's end, `fitting`, fits.
    struct Bounds {
        std::int64_t fitting;
        std::int64_t over;
    };

    // Whether the units from `from` up to `to` make a line: one unit always does, more only up
    // to the bound of units and when they measure below the width.
    bool fits(std::int64_t from, std::int64_t to)
    {
        if (to - from <= 1)
            return true;
        if (to - from > m_maxUnits)
            return false;
        if (unit(to) == u'\0')
            m_sawEnd = true;
        return m_measure(run(from, to)) < m_width;
    }

    // Runs of doubling lengths from `from`, each cut at the line's end, until one is too wide or
    // the one up to the line's end fits.
    Bounds doubleUntilOver(std::int64_t from)
    {
        std::int64_t fitting = from + 1;
        // The units from `from` up to `ordinary` end no line.
        std::int64_t ordinary = from + 1;
        for (std::int64_t step = 2;; step *= 2) {
            std::int64_t probe = from + std::min(step, m_maxUnits + 1);
            while (ordinary < probe && !endsLine(ordinary))
                ++ordinary;
            const bool lineEnds = ordinary < probe || endsLine(ordinary);
            if (lineEnds)
                probe = ordinary;
            if (!fits(from, probe))
                return {fitting, probe};
            if (lineEnds)
                return {probe, -1};
            fitting = probe;
        }
    }

    // The longest run between the bounds that fits where one a unit longer does not.
    std::int64_t halveToLastFitting(std::int64_t from, Bounds bounds)
    {
        while (bounds.over - bounds.fitting > 1) {
            const std::int64_t middle = bounds.fitting + (bounds.over - bounds.fitting) / 2;
            (fits(from, middle) ? bounds.fitting : bounds.over) = middle;
        }
        return bounds.fitting;
    }

    // The line broken at its last space or tab before `fitting` (the end of the longest run that
    // fits) when the units before it fit, else cut inside its run.
    Line breakBefore(std::int64_t from, std::int64_t fitting)
    {
        std::int64_t last = fitting;
        while (last > from && !white(last))
            --last;
        if (last == from)
            return cutLine(from, fitting);
        if (fits(from, last))
            return {last, true};
        return breakAtEarlierSpace(from, last, fitting);
    }

    // Shaping made the line up to its last space (`last`) too wide: the spaces before it are
    // halved into, from the first, which fits when any does.
    Line breakAtEarlierSpace(std::int64_t from, std::int64_t last, std::int64_t fitting)
    {
        std::vector<std::int64_t> spaces;
        for (std::int64_t at = from + 1; at < last; ++at)
            if (white(at))
                spaces.push_back(at);
        if (spaces.empty() || !fits(from, spaces.front()))
            return cutLine(from, fitting);
        std::size_t good = 0;
        std::size_t bad = spaces.size();
        while (bad - good > 1) {
            const std::size_t middle = good + (bad - good) / 2;
            (fits(from, spaces[middle]) ? good : bad) = middle;
        }
        return {spaces[good], true};
    }

    // Whether a cut before `at` would part a character: the low half of a surrogate pair, or a
    // combining mark, which stays with the character it marks.
    bool insideCharacter(std::int64_t at) const
    {
        const char16_t c = unit(at);
        if (QChar::isLowSurrogate(c))
            return QChar::isHighSurrogate(unit(at - 1));
        if (c == u'\0' || endsLine(at))
            return false;
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && QChar::isLowSurrogate(unit(at + 1)))
            code = QChar::surrogateToUcs4(c, unit(at + 1));
        return QChar::isMark(code);
    }

    // A cut inside an unbroken run, moved back to the start of the character it falls in; when
    // the line holds a single character, the line takes the whole of it instead (as it takes a
    // unit wider than the width), up to the bound of units and never half of a surrogate pair.
    std::int64_t characterCut(std::int64_t from, std::int64_t cut) const
    {
        std::int64_t at = cut;
        while (at > from && insideCharacter(at))
            --at;
        if (at > from)
            return at;
        at = cut;
        while (at < from + m_maxUnits && insideCharacter(at))
            ++at;
        if (QChar::isLowSurrogate(unit(at)) && QChar::isHighSurrogate(unit(at - 1)))
            ++at;
        return at;
    }

    // The line cut there; one whose last character reaches the line's end ends there.
    Line cutLine(std::int64_t from, std::int64_t cut) const
    {
        const std::int64_t at = characterCut(from, cut);
        return {at, !endsLine(at)};
    }

    const std::u16string& m_text;
    const std::int64_t m_size;
    const std::int32_t m_width;
    const std::int64_t m_maxUnits;
    const std::function<std::int32_t(std::u16string_view)>& m_measure;
    bool m_sawEnd = false;
    std::int64_t m_whiteFrom = -1;
    std::int64_t m_whiteEnd = -1;
};

// The text one wrap writes, line after line, from its start until the height limit or the end
// of the source.
class WrapWriter {
public:
    WrapWriter(WrapLineSearch& search, std::int64_t start, std::int32_t heightLimit, std::int32_t lineHeight)
        : m_search(search), m_at(start), m_lineStart(start), m_heightLimit(heightLimit),
          m_lineHeight(lineHeight)
    {
    }

    // Writes the lines; then the rest of the last line unless the height limit stopped it.
    void writeLines()
    {
        bool stopped = false;
        if (!m_search.endsLine(m_at) && heightReached()) {
            // Not even the first line is room for its first unit.
            ++m_at;
            stopped = true;
        }
        while (!stopped) {
            const Line line =
                m_search.endsLine(m_lineStart) ? Line{m_lineStart, false} : m_search.lineFrom(m_lineStart);
            if (line.broken) {
                takeBrokenLine(line);
            } else if (!takeEndedLine(line)) {
                break;
            }
            stopped = heightReached();
        }
        if (!stopped && m_lineStart < m_search.size())
            m_out.append(m_search.run(m_lineStart, std::max(m_lineStart, std::min(m_at, m_search.size()))));
    }

    // Where the wrap stopped in the source.
    std::int64_t stoppedAt() const { return m_at; }
    std::int32_t lines() const { return m_lines; }
    // Whether a line ended at the end of the source.
    bool reachedEnd() const { return m_reachedEnd; }
    std::u16string& text() { return m_out; }

private:
    using Line = WrapLineSearch::Line;

    bool heightReached() const
    {
        return m_heightLimit > 0 && static_cast<std::int64_t>(m_lines + 1) * m_lineHeight >= m_heightLimit;
    }

    // A line broken at a space: the next line begins with that space. A wrap that stops here
    // answers the next line's first unit, which no line holds yet; the white space the line broke
    // at is passed over, so that no page begins with it.
    void takeBrokenLine(const Line& line)
    {
        m_out.append(m_search.run(m_lineStart, line.end));
        m_out += u'\n';
        ++m_lines;
        m_lineStart = line.end;
        m_at = line.end;
        if (heightReached() && m_search.white(m_at)) {
            const std::int64_t after = m_search.whiteRunEnd(m_at);
            if (!m_search.endsLine(after)) {
                m_lineStart = after;
                m_at = after;
            }
        }
    }

    // A line that ends at a line end, or at the end of the source (false: nothing follows).
    bool takeEndedLine(const Line& line)
    {
        m_at = line.end;
        const std::int64_t written = line.written >= 0 ? line.written : m_at;
        const char16_t c = m_search.unit(m_at);
        if (c == u'\0') {
            m_reachedEnd = true;
            if (written < m_at) {
                m_out.append(m_search.run(m_lineStart, written));
                m_lineStart = m_at;
            }
            return false;
        }
        if (written > m_lineStart)
            m_out.append(m_search.run(m_lineStart, written));
        m_out += u'\n';
        ++m_lines;
        if (c == u'\r' && m_search.unit(m_at + 1) == u'\n')
            ++m_at;
        m_lineStart = m_at + 1;
        ++m_at;
        return true;
    }

    WrapLineSearch& m_search;
    std::u16string m_out;
    std::int64_t m_at;
    std::int64_t m_lineStart;
    const std::int32_t m_heightLimit;
    const std::int32_t m_lineHeight;
    std::int32_t m_lines = 0;
    bool m_reachedEnd = false;
};

} // namespace

std::int64_t maxLineUnits(std::int32_t width)
{
    return std::max<std::int64_t>(kMaxLineUnits, static_cast<std::int64_t>(width) * kMaxLineUnitsPerWidth);
}

std::int64_t wrapTextMeasured(UString& destination, const UString& source, std::int64_t start,
                              std::int32_t width, std::int32_t heightLimit, std::int32_t* heightOut,
                              std::int32_t lineHeight,
                              const std::function<std::int32_t(std::u16string_view)>& measure,
                              bool* reachedEnd)
{
    if (reachedEnd != nullptr)
        *reachedEnd = false;
    if (lineHeight == 0) {
        if (heightOut != nullptr)
            *heightOut = 0;
        return start + 1;
    }
    WrapLineSearch search(source.text(), width, measure);
    WrapWriter writer(search, std::max<std::int64_t>(start, 0), heightLimit, lineHeight);
    writer.writeLines();
    if ((writer.reachedEnd() || search.sawEnd()) && reachedEnd != nullptr)
        *reachedEnd = true;
    std::u16string& out = writer.text();
    std::replace(out.begin(), out.end(), u'\t', u' ');
    destination.assignWide(out.data(), static_cast<std::int64_t>(out.size()));
    if (heightOut != nullptr)
        *heightOut = (writer.lines() + 1) * lineHeight;
    return writer.stoppedAt();
}

TextMeasure TextMeasure::ofCurrentContext()
{
    TextMeasure measure;
    const DrawingState& state = drawingState();
    if (state.context == nullptr)
        return measure;
    measure.m_lineHeight = lineHeightOfContext();
    measure.m_measures = true;
    measure.m_font = state.context->measuringFont();
    measure.m_scale = scaleInForce().h;
    return measure;
}

std::int32_t TextMeasure::width(std::u16string_view units) const
{
    if (!m_measures)
        return 0;
    // While printing the context measures in device dots: widths are compared in the pane's
    // units.
    const QFontMetrics metrics(m_font);
    return truncateToInt32(static_cast<double>(metrics.horizontalAdvance(qstringOfUnits(units))) / m_scale);
}

std::int64_t wrapTextToWidth(UString& destination, const UString& source, std::int64_t start,
                             std::int32_t width, std::int32_t heightLimit, std::int32_t* heightOut,
                             bool* reachedEnd)
{
    const TextMeasure measure = TextMeasure::ofCurrentContext();
    return wrapTextMeasured(
        destination, source, start, width, heightLimit, heightOut, measure.lineHeight(),
        [&measure](std::u16string_view units) { return measure.width(units); }, reachedEnd);
}

WrappingTextField::WrappingTextField(CView* enclosure, std::int32_t width, std::int32_t height,
                                     std::int32_t left, std::int32_t top)
    : CPane(enclosure, enclosure, width, height, left, top, SizingMode::fixed, SizingMode::fixed)
{
}

WrappingTextField::~WrappingTextField() = default;

bool WrappingTextField::SetFontByName(const UString& name)
{
    const std::int32_t number = fontNumberOfName(name.toMultiByte(1252));
    if (number < 0) {
        m_fontNumber = kDefaultFont;
        return false;
    }
    m_fontNumber = static_cast<std::int16_t>(number);
    return true;
}

void WrappingTextField::selectFont()
{
    setTextSize(m_textSize);
    setTextFont(m_fontNumber);
    setTextStyle(style);
}

std::int64_t WrappingTextField::WrapText(const UString& source, std::int64_t start, std::int32_t width,
                                         std::int32_t heightLimit, std::int32_t textSize,
                                         std::int32_t* heightOut, bool* reachedEnd)
{
    PrepareMeasure(textSize);
    const std::int64_t stopped =
        wrapTextToWidth(m_text, source, start, width, heightLimit, heightOut, reachedEnd);
    indexLines();
    return stopped;
}

void WrappingTextField::setText(const UString& text)
{
    m_text = text;
    indexLines();
}

void WrappingTextField::indexLines()
{
    m_pages.clear();
    m_lineStarts.clear();
    const std::u16string& text = m_text.text();
    m_lineStarts.push_back(0);
    for (std::size_t at = text.find(u'\n'); at != std::u16string::npos; at = text.find(u'\n', at + 1))
        m_lineStarts.push_back(at + 1);
}

std::int32_t WrappingTextField::KeepLinesOnPages(std::int32_t lineHeight, std::int32_t top,
                                                 std::int32_t pageHeight, std::int32_t pageMargin)
{
    m_pages.clear();
    const auto lines = static_cast<std::int64_t>(m_lineStarts.size());
    if (lineHeight <= 0 || pageHeight <= 0)
        return clampedInt32(lines * lineHeight);
    m_pageTop = top;
    m_pageHeight = pageHeight;
    m_pageMargin = pageMargin;
    // `at` is where the next line begins, counted from the first page's top.
    std::int64_t at = top;
    std::int64_t line = 0;
    while (line < lines) {
        const std::int64_t intoPage = at - floorDivision(at, pageHeight) * pageHeight;
        std::int64_t fitting = (pageHeight - intoPage) / lineHeight;
        if (fitting == 0) {
            if (intoPage > 0) {
                at += pageHeight - intoPage;
                continue;
            }
            fitting = 1;
        }
        const std::int64_t taken = std::min(fitting, lines - line);
        m_pages.push_back({line, at - top});
        line += taken;
        at += taken * lineHeight;
    }
    return clampedInt32(at - top);
}

std::int64_t WrappingTextField::pageOf(const PageLines& lines) const
{
    return floorDivision(m_pageTop + lines.top, m_pageHeight);
}

TextMeasure WrappingTextField::PrepareMeasure(std::int32_t textSize)
{
    m_textSize = textSize;
    Prepare();
    selectFont();
    return TextMeasure::ofCurrentContext();
}

// What the lines are drawn with: the context and its font's metrics, the scale in force, the
// step from one line to the next and the pane's width at that scale, the left edge of the lines
// and the top of the field's first line (frame units, as the frame), and the frame.
struct WrappingTextField::LinePen {
    DrawingContext* context;
    FontMetricsRecord metrics;
    DrawingScale scale;
    std::int32_t step;
    std::int32_t lineWidth;
    std::int32_t left;
    std::int32_t top;
    Rect frame;
};

WrappingTextField::LinePen WrappingTextField::linePen()
{
    LinePen pen{};
    pen.context = drawingState().context;
    getFontMetrics(pen.metrics);
    pen.scale = scaleInForce();
    pen.step = truncateToInt32(static_cast<double>(lineHeightOfContext()) * pen.scale.v);
    std::int32_t width = 0;
    std::int32_t height = 0;
    GetSize(width, height);
    pen.lineWidth = truncateToInt32(static_cast<double>(width) * pen.scale.h);
    pen.context->setWindowOrigin(Point{0, 0});
    GetFrame(pen.frame);
    const Point origin = GetPosition();
    pen.top = pen.frame.top - truncateToInt32(static_cast<double>(origin.v) * pen.scale.v);
    pen.left = -truncateToInt32(static_cast<double>(origin.h) * pen.scale.h);
    return pen;
}

void WrappingTextField::Draw(const Rect& area)
{
    Prepare();
    selectFont();
    if (drawingState().context == nullptr)
        return;
    const LinePen pen = linePen();
    const bool scaled = IsPrinting() && pen.step > 0 && pen.scale.v > 0;
    if (scaled && !m_pages.empty()) {
        // Laid out on pages; each page's lines are drawn from where that page begins (so the
        // steps' rounding never carries from one page to the next).
        if (!drawLaidPage(pen, area))
            drawPagesCutOtherwise(pen, area);
        return;
    }
    drawLinesMeeting(pen, area, scaled);
}

void WrappingTextField::drawLines(const LinePen& pen, std::int64_t first, std::int64_t last,
                                  std::int32_t top) const
{
    const std::u16string& text = m_text.text();
    const auto lineCount = static_cast<std::int64_t>(m_lineStarts.size());
    for (std::int64_t k = first; k <= last; ++k, top += pen.step) {
        const std::size_t from = m_lineStarts[static_cast<std::size_t>(k)];
        const std::size_t end =
            k + 1 < lineCount ? m_lineStarts[static_cast<std::size_t>(k + 1)] - 1 : text.size();
        const QString line = qstringOfUnits(std::u16string_view(text).substr(from, end - from));
        if (line.isEmpty())
            continue;
        std::int32_t x = pen.left;
        // A left-aligned line is not measured: drawing it is all its cost.
        if (alignment == kAlignCentre)
            x += (pen.lineWidth - pen.context->textExtent(line).width()) / 2;
        else if (alignment == kAlignRight)
            x += pen.lineWidth - pen.context->textExtent(line).width();
        pen.context->textOut(Point{x, top + pen.metrics.ascent + pen.metrics.leading}, line);
    }
}

std::int64_t WrappingTextField::pageEnd(std::vector<PageLines>::const_iterator page) const
{
    return page + 1 != m_pages.end() ? (page + 1)->firstLine : static_cast<std::int64_t>(m_lineStarts.size());
}

std::int32_t WrappingTextField::pageY(const LinePen& pen, const PageLines& page) const
{
    return pen.top + truncateToInt32(static_cast<double>(page.top) * pen.scale.v);
}

bool WrappingTextField::drawLaidPage(const LinePen& pen, const Rect& area) const
{
    const std::int64_t areaTop = static_cast<std::int64_t>(area.top) - pen.frame.top;
    const std::int64_t areaBottom = static_cast<std::int64_t>(area.bottom) - pen.frame.top;
    const std::int64_t usableTop = m_pageTop + areaTop + m_pageMargin;
    if (usableTop - floorDivision(usableTop, m_pageHeight) * m_pageHeight != 0 ||
        m_pageTop + areaBottom - usableTop < m_pageHeight)
        return false;
    const std::int64_t number = floorDivision(usableTop, m_pageHeight);
    auto page = std::lower_bound(
        m_pages.cbegin(), m_pages.cend(), number,
        [this](const PageLines& lines, std::int64_t wanted) { return pageOf(lines) < wanted; });
    for (; page != m_pages.cend() && pageOf(*page) == number; ++page)
        drawLines(pen, page->firstLine, pageEnd(page) - 1, pageY(pen, *page));
    return true;
}

void WrappingTextField::drawPagesCutOtherwise(const LinePen& pen, const Rect& area) const
{
    const std::int64_t areaTop = static_cast<std::int64_t>(area.top) - pen.frame.top;
    const std::int64_t areaBottom = static_cast<std::int64_t>(area.bottom) - pen.frame.top;
    const double perUnit = static_cast<double>(pen.scale.v) / pen.step;
    auto page = std::upper_bound(m_pages.cbegin(), m_pages.cend(), areaTop,
                                 [](std::int64_t at, const PageLines& lines) { return at < lines.top; });
    if (page != m_pages.cbegin())
        --page;
    for (; page != m_pages.cend() && page->top < areaBottom; ++page) {
        const auto stepsTo = [&](std::int64_t at) { return static_cast<double>(at - page->top) * perUnit; };
        const std::int64_t first = std::max<std::int64_t>(
            page->firstLine, page->firstLine + static_cast<std::int64_t>(std::floor(stepsTo(areaTop))) - 1);
        const std::int64_t last = std::min<std::int64_t>(
            pageEnd(page) - 1,
            page->firstLine + static_cast<std::int64_t>(std::ceil(stepsTo(areaBottom))) + 1);
        if (first <= last)
            drawLines(pen, first, last,
                      pageY(pen, *page) + static_cast<std::int32_t>(first - page->firstLine) * pen.step);
    }
}

void WrappingTextField::drawLinesMeeting(const LinePen& pen, const Rect& area, bool scaled) const
{
    const auto lineCount = static_cast<std::int64_t>(m_lineStarts.size());
    std::int64_t first = 0;
    std::int64_t last = lineCount - 1;
    if (scaled) {
        const double perUnit = static_cast<double>(pen.scale.v) / pen.step;
        first = std::max<std::int64_t>(
            0, static_cast<std::int64_t>(std::floor((area.top - pen.frame.top) * perUnit)) - 1);
        last = std::min<std::int64_t>(
            last, static_cast<std::int64_t>(std::ceil((area.bottom - pen.frame.top) * perUnit)) + 1);
    }
    drawLines(pen, first, last,
              pen.top + static_cast<std::int32_t>(std::min<std::int64_t>(first, lineCount)) * pen.step);
}

} // namespace pelrano
