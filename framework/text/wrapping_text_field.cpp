#include "framework/text/wrapping_text_field.h"

#include <algorithm>
#include <limits>
#include <string>

#include <QFontMetrics>

#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"

namespace pelrano {

namespace {

constexpr std::int16_t kDefaultFont = 3;
constexpr std::int64_t kNoOverflow = std::numeric_limits<std::int64_t>::max();

QString qstringOfUnits(std::u16string_view units)
{
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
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
    const std::u16string& text = source.text();
    const auto size = static_cast<std::int64_t>(text.size());
    auto unit = [&](std::int64_t at) {
        return at >= 0 && at < size ? text[static_cast<std::size_t>(at)] : u'\0';
    };
    auto run = [&](std::int64_t from, std::int64_t to) {
        return std::u16string_view(text).substr(static_cast<std::size_t>(from),
                                                static_cast<std::size_t>(to - from));
    };

    auto endsLine = [&](std::int64_t at) {
        const char16_t c = unit(at);
        return c == u'\r' || c == u'\n' || c == u'\0';
    };
    // The first position after `from` at which the scan below finds the line from `from` too
    // wide (kNoOverflow: none before the line ends). The scan measures the units from `from` up
    // to each position before the line's end, and up to the end of the text too when the line
    // holds more than one unit there. Rather than measuring at every position (a line of
    // zero-width units would be measured once per unit, each time longer), the run is measured
    // at doubling distances and then halved into: O(log n) measures of runs up to twice the
    // line. A line that holds kMaxLineUnits units without filling the width ends there.
    auto overflowFrom = [&](std::int64_t from) {
        const std::int64_t cap = from + kMaxLineUnits + 1;
        auto tooWide = [&](std::int64_t to) { return to >= cap || measure(run(from, to)) >= width; };
        std::int64_t fits = from;
        // The units from `from` up to `ordinary` end no line.
        std::int64_t ordinary = from + 1;
        for (std::int64_t step = 1;; step *= 2) {
            std::int64_t probe = std::min(from + step, cap);
            while (ordinary <= probe && !endsLine(ordinary))
                ++ordinary;
            const bool lineEnds = ordinary <= probe;
            if (lineEnds)
                probe = unit(ordinary) == u'\0' && ordinary - from > 1 ? ordinary : ordinary - 1;
            if (probe > fits && tooWide(probe)) {
                std::int64_t over = probe;
                while (over - fits > 1) {
                    const std::int64_t middle = fits + (over - fits) / 2;
                    (tooWide(middle) ? over : fits) = middle;
                }
                return over;
            }
            if (lineEnds)
                return kNoOverflow;
            fits = probe;
        }
    };

    std::u16string out;
    std::int64_t i = std::max<std::int64_t>(start, 0);
    // The line whose first overflow is known, and that position.
    std::int64_t measuredLine = -1;
    std::int64_t overflowAt = kNoOverflow;
    std::int64_t lineStart = i;
    std::int64_t breakAt = i;
    std::int32_t lines = 0;
    bool stopped = false;
    for (;;) {
        const char16_t c = unit(i);
        const bool atEnd = c == u'\0';
        if (atEnd && reachedEnd != nullptr)
            *reachedEnd = true;
        bool broke = false;
        if (c == u'\r' || c == u'\n') {
            if (i > lineStart)
                out.append(run(lineStart, i));
            out += u'\n';
            ++lines;
            if (c == u'\r' && unit(i + 1) == u'\n')
                ++i;
            lineStart = breakAt = i + 1;
        } else if (i > lineStart && (!atEnd || i - lineStart > 1)) {
            // At the end of the text the last line is measured too, so that its last unit
            // cannot run past the width.
            if (c == u' ' || c == u'\t')
                breakAt = i;
            if (measuredLine != lineStart) {
                measuredLine = lineStart;
                overflowAt = overflowFrom(lineStart);
            }
            if (i >= overflowAt) {
                const std::int64_t oldStart = lineStart;
                if (breakAt > lineStart) {
                    out.append(run(lineStart, breakAt));
                    i = breakAt;
                } else {
                    // The unit that passed the width moves to the next line, unless it is the
                    // line's only unit: a line always takes at least one.
                    if (i - 1 > lineStart)
                        --i;
                    out.append(run(lineStart, i));
                }
                out += u'\n';
                ++lines;
                lineStart = breakAt = std::max(i, oldStart + 1);
                broke = true;
            }
        }
        if (atEnd && !broke)
            break;
        ++i;
        if (heightLimit > 0 && static_cast<std::int64_t>(lines + 1) * lineHeight >= heightLimit) {
            stopped = true;
            break;
        }
    }
    if (!stopped && lineStart < size)
        out.append(run(lineStart, std::max(lineStart, std::min(i, size))));
    std::replace(out.begin(), out.end(), u'\t', u' ');
    destination.assignWide(out.data(), static_cast<std::int64_t>(out.size()));
    if (heightOut != nullptr)
        *heightOut = (lines + 1) * lineHeight;
    return i;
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
    measure.m_scale = state.scale.h;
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
    return wrapTextToWidth(m_text, source, start, width, heightLimit, heightOut, reachedEnd);
}

TextMeasure WrappingTextField::PrepareMeasure(std::int32_t textSize)
{
    m_textSize = textSize;
    Prepare();
    selectFont();
    return TextMeasure::ofCurrentContext();
}

void WrappingTextField::Draw(const Rect&)
{
    Prepare();
    selectFont();
    DrawingContext* context = drawingState().context;
    if (context == nullptr)
        return;
    FontMetricsRecord metrics;
    getFontMetrics(metrics);
    const DrawingScale scale = drawingState().scale;
    const std::int32_t step = truncateToInt32(static_cast<double>(lineHeightOfContext()) * scale.v);
    std::int32_t width = 0;
    std::int32_t height = 0;
    GetSize(width, height);
    const std::int32_t lineWidth = truncateToInt32(static_cast<double>(width) * scale.h);
    context->setWindowOrigin(Point{0, 0});
    Rect frame;
    GetFrame(frame);
    const Point origin = GetPosition();
    std::int32_t y = frame.top - truncateToInt32(static_cast<double>(origin.v) * scale.v);
    const std::int32_t left = -truncateToInt32(static_cast<double>(origin.h) * scale.h);

    const std::u16string& text = m_text.text();
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find(u'\n', from);
        if (end == std::u16string::npos)
            end = text.size();
        const QString line = qstringOfUnits(std::u16string_view(text).substr(from, end - from));
        if (!line.isEmpty()) {
            std::int32_t x = left;
            // A left-aligned line is not measured: drawing it is all its cost.
            if (alignment == kAlignCentre)
                x += (lineWidth - context->textExtent(line).width()) / 2;
            else if (alignment == kAlignRight)
                x += lineWidth - context->textExtent(line).width();
            context->textOut(Point{x, y + metrics.ascent + metrics.leading}, line);
        }
        y += step;
        if (end == text.size())
            break;
        from = end + 1;
    }
}

} // namespace pelrano
