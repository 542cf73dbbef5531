#include "framework/text/wrapping_text_field.h"

#include <algorithm>
#include <string>

#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"

namespace pelrano {

namespace {

constexpr std::int16_t kDefaultFont = 3;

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

    std::u16string out;
    std::int64_t i = std::max<std::int64_t>(start, 0);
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
            if (measure(run(lineStart, i)) >= width) {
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

std::int64_t wrapTextToWidth(UString& destination, const UString& source, std::int64_t start,
                             std::int32_t width, std::int32_t heightLimit, std::int32_t* heightOut,
                             bool* reachedEnd)
{
    return wrapTextMeasured(
        destination, source, start, width, heightLimit, heightOut, lineHeightOfContext(),
        [](std::u16string_view units) {
            // While printing the context measures in device dots: widths
            // are compared in the pane's units.
            const DrawingState& state = drawingState();
            if (state.context == nullptr)
                return 0;
            const double extent = state.context->textExtent(qstringOfUnits(units)).width();
            return truncateToInt32(extent / state.scale.h);
        },
        reachedEnd);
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
    m_textSize = textSize;
    Prepare();
    selectFont();
    return wrapTextToWidth(m_text, source, start, width, heightLimit, heightOut, reachedEnd);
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
            const std::int32_t extent = context->textExtent(line).width();
            if (alignment == kAlignCentre)
                x += (lineWidth - extent) / 2;
            else if (alignment == kAlignRight)
                x += lineWidth - extent;
            context->textOut(Point{x, y + metrics.ascent + metrics.leading}, line);
        }
        y += step;
        if (end == text.size())
            break;
        from = end + 1;
    }
}

} // namespace pelrano
