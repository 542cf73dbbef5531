/*
 * Keeps the framework's one shared drawing state and draws through whichever context it points at.
 * Callers give unscaled coordinates, which are scaled and truncated here, while the pen location
 * and pen size are stored already scaled. Colours, pattern and pen size are the source values:
 * brushes and pens are built from them and must be remade when they change. initDrawingDC has to
 * run on a context before the drawing calls and resetDrawingDC hands its objects back afterwards.
 * Without a context the drawing calls do nothing.
 */
#include "framework/drawing/drawing_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>

#include "framework/drawing/drawing_text.h"
#include "framework/drawing/font_table.h"

namespace pelrano {

namespace {

// The pattern bitmaps 0 to 3, one byte per row, bit 7 leftmost: a 50 % grey checker, a light
// grey (25 %), a dark grey (75 %) and a sparse dot grid (12.5 %).
constexpr std::array<std::array<std::uint8_t, 8>, kPatternCount> kPatterns{{
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},
    {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD},
    {0x80, 0x08, 0x80, 0x08, 0x80, 0x08, 0x80, 0x08},
}};

DrawingContext* context()
{
    return drawingState().context;
}

// Uses the context without a check, so callers must have made sure that there is one.
void selectForeObjects()
{
    DrawingState& s = drawingState();
    s.context->selectBrush(s.foreBrush);
    s.context->selectPen(s.forePen);
    s.context->setTextColour(toQColor(s.foreColour));
}

// Only the horizontal pen size sets the thickness of the solid pen; the vertical one counts for
// patterned segments and frames. Colour, pattern and size must be up to date before this runs.
void remakeForeObjects()
{
    DrawingState& s = drawingState();
    s.foreBrush = makePatternBrush(s.pattern, s.foreColour);
    s.forePen = systemPen(toQColor(s.foreColour), s.penSize.h);
}

} // namespace

// Keeps the high byte of each 16-bit component: 0xFFFF gives 0xFF and 0x80FF gives 0x80.
ColourValue rgbFromComponents(std::uint16_t red, std::uint16_t green, std::uint16_t blue)
{
    return makeRGB(static_cast<std::uint8_t>(red >> 8), static_cast<std::uint8_t>(green >> 8),
                   static_cast<std::uint8_t>(blue >> 8));
}

ColourValue makeColour(const RGBColour& colour)
{
    return rgbFromComponents(colour.red, colour.green, colour.blue);
}

void copyColour(const RGBColour& source, RGBColour& destination)
{
    destination = source;
}

// The top byte is masked out, so a value with other bits set there still counts as white.
bool isWhiteColour(ColourValue colour)
{
    return (colour & 0xFFFFFF) == 0xFFFFFF;
}

// Each component moves by 64 and stops at the ends: 230 lightened is 255, and 40 darkened is 0.
ColourValue lightenOrDarken(ColourValue colour, bool lighten)
{
    const auto shift = [lighten](int byte) {
        return static_cast<std::uint8_t>(std::clamp(byte + (lighten ? 64 : -64), 0, 255));
    };
    return makeRGB(shift(redOf(colour)), shift(greenOf(colour)), shift(blueOf(colour)));
}

// Built on first use and shared by all callers, so a change made through one reference is seen by
// the rest.
DrawingState& drawingState()
{
    static DrawingState state;
    return state;
}

// Clamping comes before the cast, because casting a double outside the range is undefined: 1e10
// gives INT32_MAX. NaN passes through a clamp, so it is caught first. -2.7 becomes -2.
std::int32_t truncateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), double{INT32_MIN}, double{INT32_MAX}));
}

bool isPrinting()
{
    return drawingState().printContext != nullptr;
}

// Narrower than isPrinting(): while a print runs, drawing may go to another context, such as an
// off-screen image, and then this is false.
bool drawingForPrint()
{
    const DrawingState& s = drawingState();
    return s.printContext != nullptr && s.context == s.printContext;
}

// A window context ignores the stored scale while windowShown is set and gets a default
// DrawingScale. The answer depends on the current context, so the context must be set before
// anything is scaled.
DrawingScale scaleInForce()
{
    const DrawingState& s = drawingState();
    if (s.windowShown && s.context != nullptr && s.context->kind() == DrawingContext::Kind::Window)
        return {};
    return s.scale;
}

std::int32_t scaleH(std::int32_t value)
{
    return truncateToInt32(static_cast<double>(value) * scaleInForce().h);
}

std::int32_t scaleV(std::int32_t value)
{
    return truncateToInt32(static_cast<double>(value) * scaleInForce().v);
}

// Edges are scaled one by one, not as origin and size, so rectangles that share an edge still
// share it: at a scale of 1.5 an edge at 3 becomes 4 for both neighbours.
Rect scaleRectForDrawing(const Rect& r)
{
    return {scaleH(r.left), scaleV(r.top), scaleH(r.right), scaleV(r.bottom)};
}

void initDrawingDC(DrawingContext& dc)
{
    DrawingState& s = drawingState();
    s.context = &dc;
    // The context's own brush and pen are saved before applyForeColor() selects others, since
    // resetDrawingDC gives them back.
    s.preparedBrush = dc.brush();
    s.preparedPen = dc.pen();
    s.backColour = makeRGB(255, 255, 255);
    s.foreColour = 0;
    s.pattern = kSolidPattern;
    // Comes after the context is set, because the scale in force depends on its kind.
    s.penSize = {scaleH(1), scaleV(1)};
    applyForeColor();
    if (s.preparedView) {
        if (const auto background = s.preparedView->windowBackground()) {
            s.backColour = *background & 0xFFFFFF;
            // The standard light grey background is swapped for the platform's button colour, so
            // such views match the controls around them.
            if (s.backColour == makeRGB(0xC0, 0xC0, 0xC0)) {
                const QColor face = QGuiApplication::palette().color(QPalette::Button);
                s.backColour =
                    makeRGB(static_cast<std::uint8_t>(face.red()), static_cast<std::uint8_t>(face.green()),
                            static_cast<std::uint8_t>(face.blue()));
            }
        }
    }
    applyBackColor();
    // Must come before s.fonts is read; if there is still no table, a temporary one supplies the
    // default font.
    ensureFontsLoaded();
    FontRecord font = s.fonts ? s.fonts->defaultFont() : FontTable().defaultFont();
    chooseScaledFace(font, 12);
    dc.selectFont(font);
    s.smallFont = true;
    s.penMode = kCopyMode;
    dc.setRasterOperation(kCopyMode);
    dc.setOpaqueBackground(false);
    dc.setWindowOrigin({0, 0});
}

// The saved brush and pen go back into the context first; then the state drops its own fore
// objects.
void resetDrawingDC(DrawingContext& dc)
{
    DrawingState& s = drawingState();
    dc.selectFont(DrawingContext::stockFont());
    dc.selectBrush(s.preparedBrush);
    dc.selectPen(s.preparedPen);
    s.foreBrush = QBrush();
    s.forePen = QPen();
}

void moveTo(std::int32_t h, std::int32_t v)
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    s.penLocation = {scaleH(h), scaleV(v)};
    s.context->moveTo(s.penLocation);
}

void move(std::int32_t dh, std::int32_t dv)
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    // Each step is truncated on its own, so at a scale of 1.5 two moves by 1 advance 2, while one
    // move by 2 advances 3.
    s.penLocation.h += scaleH(dh);
    s.penLocation.v += scaleV(dv);
    s.context->moveTo(s.penLocation);
}

// Takes scaled coordinates, so callers that scale must do it exactly once.
void lineToDevice(std::int32_t h, std::int32_t v)
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    drawLineSegment(s.penLocation.h, s.penLocation.v, h, v);
    s.penLocation = {h, v};
    // The pen, not the moved end of a diagonal, is where the next segment starts.
    s.context->moveTo(s.penLocation);
}

void lineTo(std::int32_t h, std::int32_t v)
{
    lineToDevice(scaleH(h), scaleV(v));
}

void line(std::int32_t dh, std::int32_t dv)
{
    const DrawingState& s = drawingState();
    lineToDevice(s.penLocation.h + scaleH(dh), s.penLocation.v + scaleV(dv));
}

// A solid line starts at the context's current position, not at the start passed in, which serves
// only to tell the direction. The two must agree, which lineToDevice ensures by keeping
// penLocation and the context in step.
void drawLineSegment(std::int32_t startH, std::int32_t startV, std::int32_t endH, std::int32_t endV)
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    const bool straight = startH == endH || startV == endV;
    if (straight && s.pattern != kSolidPattern) {
        // Painted from whichever end lies first, so a segment drawn leftwards or upwards
        // covers the same pixels as the same segment drawn the other way.
        const Rect r{std::min(startH, endH), std::min(startV, endV), std::max(startH, endH) + s.penSize.h,
                     std::max(startV, endV) + s.penSize.v};
        s.context->fillRect(r, s.foreBrush);
        return;
    }
    // A thin line leaves out its end pixel, so a diagonal is lengthened by one in each direction:
    // a segment from (0, 0) to (5, 3) is drawn towards (6, 4).
    if (!straight) {
        endH += endH > startH ? 1 : -1;
        endV += endV > startV ? 1 : -1;
    }
    s.context->selectPen(s.forePen);
    s.context->lineTo({endH, endV});
}

void setPenSize(std::int32_t width, std::int32_t height)
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    s.penSize = {scaleH(width), scaleV(height)};
    remakeForeObjects();
    selectForeObjects();
}

void setPenPattern(std::uint8_t pattern)
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    s.pattern = pattern;
    remakeForeObjects();
    selectForeObjects();
}

void setPenMode(int rasterOperation)
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    s.penMode = rasterOperation;
    s.context->setRasterOperation(rasterOperation);
}

// Pattern and size are set before setForeColor(), which builds the brush and pen from them; the
// other way round, the old pattern would stay selected.
void penNormal()
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    s.pattern = kSolidPattern;
    s.penSize = {scaleH(1), scaleV(1)};
    setPenMode(kCopyMode);
    setForeColor(0);
}

void applyForeColor()
{
    if (!context())
        return;
    remakeForeObjects();
    selectForeObjects();
}

// The colour is stored even without a context, but brush and pen are made only when there is one.
void setForeColor(ColourValue colour)
{
    drawingState().foreColour = colour & 0xFFFFFF;
    applyForeColor();
}

void setForeColorFrom(const RGBColour& colour)
{
    setForeColor(makeColour(colour));
}

void setForeColorRGB(std::uint16_t red, std::uint16_t green, std::uint16_t blue)
{
    setForeColor(rgbFromComponents(red, green, blue));
}

void applyBackColor()
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    s.backBrush = QBrush(toQColor(s.backColour));
    s.backPen = systemPen(toQColor(s.backColour), 1);
}

// The context needs the colour for opaque text, while the brush and pen made by applyBackColor()
// serve the erase calls.
void setBackColor(ColourValue colour)
{
    DrawingState& s = drawingState();
    s.backColour = colour & 0xFFFFFF;
    if (s.context)
        s.context->setBackgroundColour(toQColor(s.backColour));
    applyBackColor();
}

void setBackColorFrom(const RGBColour& colour)
{
    setBackColor(makeColour(colour));
}

ColourValue getForeColor()
{
    return drawingState().foreColour;
}

ColourValue getBackColor()
{
    return drawingState().backColour;
}

// Pattern numbers from kPatternCount up give a plain brush. In a tile the clear bits take the back
// colour at the time of making, so a later change of back colour shows only once the brush is
// remade.
QBrush makePatternBrush(std::uint8_t pattern, ColourValue colour, bool /*noPalette*/)
{
    if (pattern >= kPatternCount)
        return QBrush(toQColor(colour));
    QImage tile(8, 8, QImage::Format_RGB32);
    const QRgb on = toQColor(colour).rgb();
    const QRgb off = toQColor(drawingState().backColour).rgb();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tile.setPixel(x, y, (kPatterns[pattern][static_cast<std::size_t>(y)] & (0x80 >> x)) ? on : off);
    return QBrush(tile);
}

void paintRect(const Rect& r)
{
    DrawingState& s = drawingState();
    if (s.context)
        s.context->fillRect(scaleRectForDrawing(r), s.foreBrush);
}

void eraseRect(const Rect& r)
{
    DrawingState& s = drawingState();
    if (s.context && r.left != r.right && r.top != r.bottom)
        s.context->fillRect(scaleRectForDrawing(r), s.backBrush);
}

// The brush is made for this call alone, so the selected pen pattern stays as it was.
void fillRectWithPattern(const Rect& r, std::uint8_t pattern)
{
    DrawingState& s = drawingState();
    if (s.context)
        s.context->fillRect(scaleRectForDrawing(r), makePatternBrush(pattern, s.foreColour));
}

// The region is passed on unscaled, unlike the rectangles of the calls around it.
void eraseRegion(const QRegion& region)
{
    DrawingState& s = drawingState();
    if (s.context)
        s.context->fillRegion(region, s.backBrush);
}

// Ends with penNormal(), so a caller's own colour, pattern, pen size and mode do not survive this
// call.
void frameFocus(const Rect& frame, std::int32_t inset)
{
    setForeColor(0);
    setPenPattern(0);
    frameRect(Rect{frame.left + inset, frame.top + inset, frame.right - inset, frame.bottom - inset});
    penNormal();
}

void frameRect(const Rect& unscaled)
{
    DrawingState& s = drawingState();
    if (!s.context || s.foreBrush.style() == Qt::NoBrush)
        return;
    const Rect r = scaleRectForDrawing(unscaled);
    const std::int32_t w = s.penSize.h;
    const std::int32_t h = s.penSize.v;
    // The path is drawn inside the rectangle. For (0, 0, 10, 10) and a 1 x 1 solid pen it runs (0,
    // 0), (9, 0), (9, 9), (0, 9) and back. Each side leaves out its end pixel and the next side
    // starts on it, so every corner is painted once, which matters for xor.
    s.penLocation = {r.left, r.top + h - 1};
    s.context->moveTo(s.penLocation);
    lineToDevice(r.right - w, r.top + h - 1);
    lineToDevice(r.right - w, r.bottom - h);
    lineToDevice(r.left + w - 1, r.bottom - h);
    lineToDevice(r.left + w - 1, r.top + h - 1);
}

namespace {

// Selects the given pen and brush only for this one shape and then puts the former ones back, so
// the fore objects stay selected for other calls.
void roundRectWith(const Rect& r, std::int32_t ovalWidth, std::int32_t ovalHeight, const QPen& pen,
                   const QBrush& brush)
{
    DrawingContext* dc = context();
    if (!dc)
        return;
    const QPen oldPen = dc->selectPen(pen);
    const QBrush oldBrush = dc->selectBrush(brush);
    dc->roundRect(scaleRectForDrawing(r), scaleH(ovalWidth), scaleV(ovalHeight));
    dc->selectPen(oldPen);
    dc->selectBrush(oldBrush);
}

} // namespace

void frameRoundRect(const Rect& r, std::int32_t ovalWidth, std::int32_t ovalHeight)
{
    // A default QBrush has no style, so only the outline is drawn.
    roundRectWith(r, ovalWidth, ovalHeight, drawingState().forePen, QBrush());
}

void eraseRoundRect(const Rect& r, std::int32_t ovalWidth, std::int32_t ovalHeight)
{
    roundRectWith(r, ovalWidth, ovalHeight, drawingState().backPen, drawingState().backBrush);
}

void paintRoundRect(const Rect& r, std::int32_t ovalWidth, std::int32_t ovalHeight)
{
    roundRectWith(r, ovalWidth, ovalHeight, drawingState().forePen, drawingState().foreBrush);
}

// Angles follow the framework's convention (0 at 12 o'clock, clockwise). A positive arc is turned
// into the same arc run backwards from its far end, and the drawing context's counter-clockwise
// arc then runs from the radial point of the start to that of start + arc - 10: the arc plus ten
// degrees beyond its first end, which closes the gap that rounding of the end points leaves. The
// radial points lie on the circle of half the rectangle's width.
void frameArc(const Rect& unscaled, std::int32_t startAngle, std::int32_t arcAngle)
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    const Rect r = scaleRectForDrawing(unscaled);
    // Widened to 64 bits so that adding the angles or negating the smallest 32-bit value cannot
    // overflow.
    std::int64_t start = startAngle;
    std::int64_t arc = arcAngle;
    // A start of 0 and an arc of 90 become a start of 90 and a sweep of 100: in the context's
    // angles, from 0 at 3 o'clock to 100, just past 12 o'clock. A negative arc keeps its start.
    if (arc >= 1) {
        start += arc;
        arc = -arc;
    }
    const std::int64_t sweep = -arc + 10;
    s.context->selectPen(s.forePen);
    if (sweep >= 360) {
        // The two radial points meet: the whole ellipse is drawn.
        s.context->arc(r, 0, 360);
        return;
    }
    const double radius = r.width() / 2.0;
    const auto radial = [&](std::int64_t degrees) {
        const double a = static_cast<double>(degrees % 360) * std::numbers::pi / 180.0;
        return QPointF(static_cast<double>(std::lround(r.left + (1 + std::sin(a)) * radius)),
                       static_cast<double>(std::lround(r.top + (1 - std::cos(a)) * radius)));
    };
    const QPointF from = radial(start);
    const QPointF to = radial(start - sweep);
    // In a very small rectangle, rounding can bring both points together; no angle can be told
    // from them, so the whole ellipse is drawn.
    if (from == to) {
        s.context->arc(r, 0, 360);
        return;
    }
    // Angles of the radial lines from the rectangle's centre, as parameters of its ellipse.
    const double cx = r.left + r.width() / 2.0;
    const double cy = r.top + r.height() / 2.0;
    // The lower bound of 0.5 keeps the divisions in angleOf from dividing by zero when a side has
    // no length.
    const double rx = std::max(r.width() / 2.0, 0.5);
    const double ry = std::max(r.height() / 2.0, 0.5);
    const auto angleOf = [&](QPointF p) {
        // The vertical difference is negated because y runs downwards while the context's angles
        // run counter-clockwise.
        return std::atan2(-(p.y() - cy) / ry, (p.x() - cx) / rx) * 180.0 / std::numbers::pi;
    };
    const double a0 = angleOf(from);
    double span = angleOf(to) - a0;
    // atan2 results jump at 180 degrees, so the difference can be negative: from 170 to -170 it is
    // -340, which becomes 20.
    while (span <= 0)
        span += 360;
    s.context->arc(r, a0, span);
}

// Gives one of three depths: 8 from 8 bits up, 4 for 4 to 7 bits, and 1 below that. A 32-bit image
// therefore reports 8.
int colourDepth(const DrawingContext& dc)
{
    // No device has a palette here: the number of colours decides.
    const int bits = dc.bitsPerPixel();
    if (bits >= 8)
        return 8;
    if (bits < 4)
        return 1;
    return 4;
}

bool screenHasColour(int& depth)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the depth counts as 1 bit, so the answer is no colour.
    const int bits = screen ? screen->depth() : 1;
    depth = bits >= 8 ? 8 : (bits < 4 ? 1 : 4);
    return depth > 1;
}

} // namespace pelrano
