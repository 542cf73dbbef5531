#include "framework/text/wrapping_text_field.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

} // namespace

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
