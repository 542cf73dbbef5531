/*
 * Chooses fonts for, measures and draws text on the context held in the shared drawing state. Each
 * font setter reads the context's font record, changes some fields and selects it again, so
 * number, size and style can be set one after another. The small-font flag left by the font number
 * decides whether a later size change also picks a new face. Measuring divides device extents by
 * the scale in force; drawing multiplies that width back to move the pen.
 */
#include "framework/drawing/drawing_text.h"

#include <algorithm>
#include <cmath>

#include <QStringDecoder>

#include "framework/drawing/drawing_state.h"
#include "framework/drawing/font_table.h"
#include "framework/windows/display_scale.h"

namespace pelrano {

namespace {

const FontTable& fontTable()
{
    // Stands in while the state has no font list. Loading runs before the pointer is read, so a
    // list set by the loader is used at once.
    static const FontTable builtIn;
    ensureFontsLoaded();
    const FontTable* table = drawingState().fonts;
    return table ? *table : builtIn;
}

std::int32_t divideByScale(std::int64_t value, float scale)
{
    return truncateToInt32(static_cast<double>(value) / scale);
}

// Where text whose pen is (h, v) has its top-left corner in the context: one pixel above the
// ascent, corrected by the part of a pane's scaled origin that the context's origin lacks.
Point textTopLeft(const DrawingContext& dc)
{
    const DrawingState& s = drawingState();
    // With the pen at v = 100 and an ascent of 12 the top is 87, which puts the baseline at 99.
    Point p{s.penLocation.h, s.penLocation.v - dc.textMetrics().ascent - 1};
    if (s.preparedView && s.preparedView->isPane()) {
        const Point origin = s.preparedView->paneOrigin();
        p.h -= scaleH(origin.h) - dc.windowOrigin().h;
        p.v -= scaleV(origin.v) - dc.windowOrigin().v;
    }
    return p;
}

// Needs a context, which the callers check. The width is unscaled while the pen is in device
// units, hence the scaling.
void drawAtPen(const QString& text, std::int32_t width)
{
    DrawingState& s = drawingState();
    s.context->textOut(textTopLeft(*s.context), text);
    s.penLocation.h += scaleH(width);
    // Keeps the context's own position equal to the state's pen, since a line drawn next starts
    // from the context's position.
    s.context->moveTo(s.penLocation);
}

std::int32_t widthOf(const QString& text)
{
    const DrawingState& s = drawingState();
    if (!s.context)
        return 0;
    // At scale 1.5 an extent of 9 gives 10 / 1.5, truncated to 6.
    return divideByScale(s.context->textExtent(text).width() + 1, scaleInForce().h);
}

} // namespace

QString fromAnsi(std::string_view text)
{
    QStringDecoder decoder("windows-1252");
    // Without this codec the bytes 0x80 to 0x9F, such as curly quotes, become control characters;
    // the others decode the same.
    if (!decoder.isValid())
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

void chooseScaledFace(FontRecord& font, std::int32_t size)
{
    // INT32_MIN has no positive counterpart, so it is bounded before the sign is dropped.
    const std::int32_t magnitude = size == INT32_MIN ? INT32_MAX : (size < 0 ? -size : size);
    font.height = -magnitude;
    ensureFontsLoaded();
    font.faceName = magnitude < 11 && drawingState().smallFontsInstalled ? "Small Fonts" : "Arial";
    font.pitchAndFamily = kSwissFamily;
}

void setTextSize(std::int32_t points)
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    FontRecord font = s.context->font();
    const std::int32_t height = truncateToInt32(static_cast<double>(points) * scaleInForce().v);
    // The face follows the scaled size: 9 points may use Small Fonts at scale 1, but at scale 2
    // the height is 18 and the face Arial.
    if (s.smallFont && (font.faceName == "Small Fonts" || font.faceName == "Arial"))
        chooseScaledFace(font, height);
    else
        font.height = height == INT32_MIN ? INT32_MAX : -height;
    font.width = 0;
    font.quality = kProofQuality;
    s.context->selectFont(font);
}

void setTextFont(std::int16_t number)
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    s.fontNumber = number;
    FontRecord font = s.context->font();
    if (number == 2) {
        s.smallFont = true;
        // The height is already in device units, so it is passed on without scaling again.
        chooseScaledFace(font, font.height);
    } else {
        s.smallFont = false;
        font.faceName = fontNameOfNumber(number);
    }
    font.charSet = kDefaultCharSet;
    font.quality = kProofQuality;
    s.context->selectFont(font);
}

// Replaces the whole style: bits 5 give bold and underline and turn italic off.
void setTextStyle(int styleBits)
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    FontRecord font = s.context->font();
    font.weight = (styleBits & kStyleBold) ? 700 : 400;
    font.italic = (styleBits & kStyleItalic) != 0;
    font.underline = (styleBits & kStyleUnderline) != 0;
    font.strikeOut = false;
    font.quality = kProofQuality;
    s.context->selectFont(font);
}

void setTextSizeScaled(std::int32_t points)
{
    // The drawing scale is applied on top of the display scale, inside setTextSize.
    setTextSize(scaleToDisplay(static_cast<std::int16_t>(points)));
}

void getFontMetrics(FontMetricsRecord& out)
{
    const DrawingState& s = drawingState();
    if (!s.context)
        return;
    const DrawingContext::TextMetrics m = s.context->textMetrics();
    // Values are truncated one by one, so sums can fall short: at scale 2, ascent 11 and descent 3
    // give 5 + 1, not 7.
    out.descent = divideByScale(m.descent, scaleInForce().v);
    out.ascent = divideByScale(m.ascent, scaleInForce().v);
    out.leading = divideByScale(m.internalLeading, scaleInForce().v);
    out.widMax = divideByScale(m.maxCharWidth, scaleInForce().h);
}

void drawString(std::string_view text)
{
    if (!drawingState().context)
        return;
    std::string copy(text);
    // Line feeds go before both measuring and drawing, so the pen moves by the width of the same
    // text that is drawn.
    removeLineFeeds(copy);
    drawAtPen(fromAnsi(copy), stringWidth(copy));
}

void drawStringAtPen(std::u16string_view text)
{
    if (!drawingState().context)
        return;
    // Line feeds are dropped as drawString drops them; the text is drawn into a rectangle one line
    // high, so what follows a carriage return does not show.
    std::u16string joined(text);
    std::erase(joined, u'\n');
    // Without a carriage return find gives npos and the whole text is kept. The pen still advances
    // by the width of the full joined text.
    const std::u16string_view firstLine = std::u16string_view(joined).substr(0, joined.find(u'\r'));
    drawAtPen(QString::fromUtf16(firstLine.data(), static_cast<qsizetype>(firstLine.size())),
              textWidth(joined));
}

std::int32_t stringWidth(std::string_view text)
{
    return widthOf(fromAnsi(text));
}

std::int32_t textWidth(std::u16string_view text)
{
    return widthOf(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

void measureTextBlock(std::string_view text, std::int32_t& width, std::int32_t& height)
{
    const DrawingState& s = drawingState();
    if (!s.context)
        return;
    const QSize extent = s.context->textExtent(fromAnsi(text));
    // A trailing return counts as one more line: "a\r" has 2.
    const std::int64_t lines = text.empty() ? 0 : 1 + std::count(text.begin(), text.end(), '\r');
    width = divideByScale(extent.width() + 1, scaleInForce().h);
    height = divideByScale(lines * (extent.height() + 1), scaleInForce().v);
}

void truncateToWidth(std::u16string& text, std::int32_t width)
{
    // Without a context the width is 0, so a limit of 0 or more leaves the text whole.
    while (text.size() > 2 && textWidth(text) > width)
        text.pop_back();
}

void removeLineFeeds(std::string& text)
{
    std::erase(text, '\n');
}

std::int32_t fontNumberOfName(std::string_view name)
{
    const FontTable& table = fontTable();
    // In the built-in table numbers 1 to 3 are all Arial, so "Arial" gives -1 there and "Courier"
    // gives 4.
    for (std::int32_t number = 4; number <= table.count(); ++number)
        if (table.at(number)->faceName == name)
            return number;
    return -1;
}

std::string fontNameOfNumber(std::int32_t number)
{
    const FontTable& table = fontTable();
    const FontRecord* font = table.at(number);
    // An empty table has no font 1 either, which leaves the fixed name below.
    if (!font)
        font = table.at(1);
    return font ? font->faceName : std::string("Arial");
}

} // namespace pelrano
