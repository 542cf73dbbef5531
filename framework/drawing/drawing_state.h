#pragma once

#include <cstdint>
#include <optional>

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QRegion>

#include "framework/drawing/drawing_context.h"
#include "framework/drawing/rect.h"

namespace pelrano {

class FontTable;
class WindowCanvas;

// A colour value: red in the low byte, then green and blue; the top byte is 0.
using ColourValue = std::uint32_t;

// A colour record with 16-bit components (0..65535).
struct RGBColour {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
};

constexpr ColourValue makeRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return ColourValue{r} | (ColourValue{g} << 8) | (ColourValue{b} << 16);
}
constexpr std::uint8_t redOf(ColourValue c)
{
    return c & 0xFF;
}
constexpr std::uint8_t greenOf(ColourValue c)
{
    return (c >> 8) & 0xFF;
}
constexpr std::uint8_t blueOf(ColourValue c)
{
    return (c >> 16) & 0xFF;
}
inline QColor toQColor(ColourValue c)
{
    return QColor(redOf(c), greenOf(c), blueOf(c));
}

// The colour of 16-bit components: each byte is its component's high byte.
ColourValue rgbFromComponents(std::uint16_t red, std::uint16_t green, std::uint16_t blue);
ColourValue makeColour(const RGBColour& colour);
void copyColour(const RGBColour& source, RGBColour& destination);
// True when all three bytes are 255.
bool isWhiteColour(ColourValue colour);
// Each byte plus 64 (lighten) or minus 64, clamped to 0..255.
ColourValue lightenOrDarken(ColourValue colour, bool lighten);

// What the drawing routines ask of the prepared view (the view that prepared the current
// context). Views implement it; the drawing state holds it without owning it, and the view
// clears it before it goes away.
class DrawingView {
public:
    virtual ~DrawingView() = default;
    // Panes have an origin that enters the coordinate conversions; other views do not.
    virtual bool isPane() const = 0;
    virtual Point paneOrigin() const = 0;
    // The view's frame rectangle, in its own coordinates.
    virtual Rect frameRect() const = 0;
    // The canvas of the window the view draws in; null when it has none.
    virtual WindowCanvas* canvas() const = 0;
    // The explicit background colour of the view's window class, when it has one.
    virtual std::optional<ColourValue> windowBackground() const { return std::nullopt; }
};

inline constexpr std::uint8_t kSolidPattern = 4;
inline constexpr int kCopyMode = 13;
// Pattern numbers 0 to kPatternCount - 1 are bitmaps; any other number is solid.
inline constexpr int kPatternCount = 4;

// The drawing scale: 1.0 on screen, other factors while the printing code prints.
struct DrawingScale {
    float h = 1.0f;
    float v = 1.0f;
};

// The program-wide drawing state, used on the main thread only (not locked). Operations said
// to need a context do nothing while `context` is null.
struct DrawingState {
    DrawingContext* context = nullptr;   // not owned
    DrawingView* preparedView = nullptr; // not owned
    Point penLocation;                   // device units
    Point penSize{1, 1};                 // device units
    std::uint8_t pattern = kSolidPattern;
    int penMode = kCopyMode;
    ColourValue foreColour = 0;
    ColourValue backColour = makeRGB(255, 255, 255);
    QBrush foreBrush;
    QPen forePen;
    QBrush backBrush;
    QPen backPen;
    // What the context held when it was prepared for drawing; put back by resetDrawingDC.
    QBrush preparedBrush;
    QPen preparedPen;
    std::int16_t fontNumber = 0;
    bool smallFont = false; // set while font number 2 is current
    // The job's scale while printing; a shown window's backing image is drawn at the screen's
    // all the same (scaleInForce).
    DrawingScale scale;
    // The window context in use is that of a window on the screen (CView::Prepare), not one of
    // the hidden windows a print lays its pages out in, whose measures follow the job's scale.
    bool windowShown = false;
    DrawingContext* printContext = nullptr; // set by the printing code while it prints
    std::optional<QRegion> baseClip;        // device coordinates
    bool smallFontsInstalled = false;       // the face "Small Fonts" is installed
    const FontTable* fonts = nullptr;       // the application's font list, not owned
};

DrawingState& drawingState();

// While printing: a print context is set. Other windows still draw on screen meanwhile.
bool isPrinting();
// Drawing goes to the print context now (the prepared view is a printed window's): what is drawn
// lands on the page, never in a window's image.
bool drawingForPrint();

// The scale the current context draws at: `scale`, except on a shown window's backing image,
// which is always drawn at the screen's (1.0): a window repainted while a print runs (the loop
// serves between pages) keeps its panes, their borders and clips where they were.
DrawingScale scaleInForce();

// A product or quotient truncated toward zero into the 32-bit range (NaN gives 0).
std::int32_t truncateToInt32(double value);

// Unscaled to device units: value x the scale in force, truncated toward zero.
std::int32_t scaleH(std::int32_t value);
std::int32_t scaleV(std::int32_t value);
// Left and right by the horizontal factor, top and bottom by the vertical one.
Rect scaleRectForDrawing(const Rect& r);

// Gives a context the framework's initial drawing state and makes it current: white back,
// black fore, solid pattern, pen 1 x 1 scaled, copy mode, transparent text background,
// window origin (0, 0), the application's default font at size 12 (small-font flag set).
void initDrawingDC(DrawingContext& context);
// Puts back the stock font and the pen and brush the context held before initDrawingDC, and
// forgets the fore brush and pen. The context stays current until the caller clears it.
void resetDrawingDC(DrawingContext& context);

// Pen and lines (unscaled units unless said otherwise; all need a context).
void moveTo(std::int32_t h, std::int32_t v);
void move(std::int32_t dh, std::int32_t dv);
void lineTo(std::int32_t h, std::int32_t v);
void line(std::int32_t dh, std::int32_t dv);
// A segment from the pen to a device point; the pen moves there.
void lineToDevice(std::int32_t h, std::int32_t v);
// Device units. Horizontal and vertical segments with a pattern other than solid are painted
// as the rectangle from the start to the end plus the pen size, with the fore brush (the
// rectangle spans both ends whichever way the segment runs). Otherwise a line with the fore
// pen from the context's current position to the end, a diagonal end moved one pixel further
// each way so that its last pixel is drawn.
void drawLineSegment(std::int32_t startH, std::int32_t startV, std::int32_t endH, std::int32_t endV);
void setPenSize(std::int32_t width, std::int32_t height);
void setPenPattern(std::uint8_t pattern);
void setPenMode(int rasterOperation);
// Pattern solid, pen 1 x 1 scaled, copy mode, fore colour black.
void penNormal();

// Colours.
void setForeColor(ColourValue colour);
void setForeColorFrom(const RGBColour& colour);
void setForeColorRGB(std::uint16_t red, std::uint16_t green, std::uint16_t blue);
// Remakes the fore brush (in the current pattern) and pen, sets the text colour and selects them.
void applyForeColor();
void setBackColor(ColourValue colour);
void setBackColorFrom(const RGBColour& colour);
// Remakes the back brush (solid) and the one-pixel back pen.
void applyBackColor();
ColourValue getForeColor();
ColourValue getBackColor();
// A brush of pattern 0 to 3 (pattern bits in the colour, the others in the back colour), or a
// solid brush in the colour for any other pattern number. There is no palette, so the
// no-palette flag changes nothing.
QBrush makePatternBrush(std::uint8_t pattern, ColourValue colour, bool noPalette = false);

// Shapes (rectangles and oval sizes in unscaled units; all need a context).
void paintRect(const Rect& r);
void eraseRect(const Rect& r);
void fillRectWithPattern(const Rect& r, std::uint8_t pattern);
// Region in logical coordinates of the context.
void eraseRegion(const QRegion& region);
// The outline inside the rectangle, as thick as the pen, drawn in four segments.
void frameRect(const Rect& r);
// The keyboard focus mark of a control: a black dotted outline `inset` pixels inside the frame;
// the pen is normal afterwards.
void frameFocus(const Rect& frame, std::int32_t inset);
void frameRoundRect(const Rect& r, std::int32_t ovalWidth, std::int32_t ovalHeight);
void eraseRoundRect(const Rect& r, std::int32_t ovalWidth, std::int32_t ovalHeight);
void paintRoundRect(const Rect& r, std::int32_t ovalWidth, std::int32_t ovalHeight);
// Angles in degrees, 0 at 12 o'clock, clockwise positive. See drawing_state.cpp.
void frameArc(const Rect& r, std::int32_t startAngle, std::int32_t arcAngle);

// Colour depth of a context in the framework's coarse classes: 8 (many colours), 4 or 1.
int colourDepth(const DrawingContext& context);
// The screen's depth class in out; true when it shows colour (above 1).
bool screenHasColour(int& depth);

} // namespace pelrano
