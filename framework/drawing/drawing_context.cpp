/*
 * Turns the framework's drawing calls into QPainter calls on an image or on a PDF page. Pen,
 * brush, modes and colours are only stored when they are set, and each drawing call hands the
 * painter what it needs just before it paints; origin, clip and font go to the painter at once.
 * Callers pass logical coordinates, which the painter's translation by the window origin turns
 * into device ones, while the clip stays in device coordinates. Without an active painter the
 * drawing calls return early, though the stored state still changes.
 */
#include "framework/drawing/drawing_context.h"

#include <algorithm>

#include <QFontMetrics>
#include <QImageReader>
#include <QPdfWriter>

#include "core/bytes/data_source.h"
#include "framework/drawing/data_source_device.h"

namespace pelrano {

namespace {

struct RasterMode {
    std::uint32_t code;
    QPainter::CompositionMode mode;
};

// Raster operations of two operands (the pen mode); copy (13) and the others draw over.
constexpr RasterMode kPenModes[] = {
    {7, QPainter::RasterOp_SourceXorDestination},     {6, QPainter::RasterOp_NotDestination},
    {9, QPainter::RasterOp_SourceAndDestination},     {15, QPainter::RasterOp_SourceOrDestination},
    {10, QPainter::RasterOp_NotSourceXorDestination},
};

// Raster operations of three operands used for images.
constexpr RasterMode kImageModes[] = {
    {0xCC0020, QPainter::CompositionMode_Source},
    {0x8800C6, QPainter::RasterOp_SourceAndDestination},
    {0xEE0086, QPainter::RasterOp_SourceOrDestination},
    {0x660046, QPainter::RasterOp_SourceXorDestination},
};

// PDF pages know no raster operations: there everything is drawn over.
template <std::size_t N>
QPainter::CompositionMode compositionFor(const RasterMode (&table)[N], std::uint32_t code, bool printer)
{
    // A printer skips the table altogether, and a code that is not in the table falls through to
    // the same source-over result.
    if (!printer)
        for (const RasterMode& entry : table)
            if (entry.code == code)
                return entry.mode;
    return QPainter::CompositionMode_SourceOver;
}

} // namespace

// Width 0 is Qt's cosmetic pen, one device pixel wide under whatever transform. lineTo tells the
// two kinds apart by width() > 1, so a thin pen must keep a width of 0 or 1.
QPen systemPen(QColor colour, int width)
{
    QPen pen(colour);
    if (width <= 1) {
        pen.setWidth(0);
        pen.setCapStyle(Qt::FlatCap);
    } else {
        pen.setWidth(width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    return pen;
}

FontRecord DrawingContext::stockFont()
{
    FontRecord font;
    font.height = 16;
    font.weight = 700;
    font.faceName = "Arial";
    return font;
}

// An image passed with Kind::Printer becomes Kind::Image, so isPrinter() holds only where m_writer
// is set.
DrawingContext::DrawingContext(QImage& image, Kind kind)
    : m_kind(kind == Kind::Printer ? Kind::Image : kind), m_device(&image),
      m_painter(std::make_unique<QPainter>())
{
    if (!image.isNull())
        m_painter->begin(&image);
    m_pen = systemPen(Qt::black, 1);
    // The font is selected after begin(), because selectFont hands it on only to an active
    // painter.
    selectFont(stockFont());
    applyTransform();
}

DrawingContext::DrawingContext(QPdfWriter& writer)
    : m_kind(Kind::Printer), m_device(&writer), m_writer(&writer), m_painter(std::make_unique<QPainter>())
{
    m_painter->begin(&writer);
    m_pen = systemPen(Qt::black, 1);
    selectFont(stockFont());
    applyTransform();
}

// The painter must end while its device still exists, since it holds a plain pointer to it.
DrawingContext::~DrawingContext()
{
    if (m_painter->isActive())
        m_painter->end();
}

QSize DrawingContext::deviceSize() const
{
    return {m_device->width(), m_device->height()};
}

QSize DrawingContext::physicalSize() const
{
    if (m_writer == nullptr)
        return deviceSize();
    return m_writer->pageLayout().fullRectPixels(m_writer->resolution()).size();
}

QPoint DrawingContext::physicalOffset() const
{
    if (m_writer == nullptr)
        return {};
    return m_writer->pageLayout().paintRectPixels(m_writer->resolution()).topLeft();
}

int DrawingContext::dpiX() const
{
    return m_device->logicalDpiX();
}

int DrawingContext::dpiY() const
{
    return m_device->logicalDpiY();
}

int DrawingContext::bitsPerPixel() const
{
    return m_device->depth();
}

// The page number rises only once the writer has really begun a page, as kept encoded pictures are
// stamped with it.
bool DrawingContext::newPage()
{
    if (m_writer == nullptr || !m_painter->isActive() || !m_writer->newPage())
        return false;
    ++m_page;
    return true;
}

// With a window origin of (100, 50), the logical point (100, 50) lands on device (0, 0). The brush
// origin is given in logical coordinates, so the same point puts the pattern's start there too.
void DrawingContext::applyTransform()
{
    if (!m_painter->isActive())
        return;
    m_painter->setWorldTransform(QTransform::fromTranslate(-m_origin.h, -m_origin.v));
    // Patterns start at the device origin, whatever the window origin.
    m_painter->setBrushOrigin(m_origin.h, m_origin.v);
}

void DrawingContext::applyRasterOperation()
{
    m_painter->setCompositionMode(compositionFor(kPenModes, static_cast<std::uint32_t>(m_rop2), isPrinter()));
}

void DrawingContext::setWindowOrigin(Point origin)
{
    m_origin = origin;
    applyTransform();
}

// The bookkeeping comes before the check for an active painter, so clipRegion() and reach() answer
// even when nothing can be drawn. m_unclippedOnce is never cleared: after one removal of the clip,
// the union no longer bounds what was drawn.
void DrawingContext::selectClipRegion(std::optional<QRegion> deviceRegion)
{
    m_clip = std::move(deviceRegion);
    if (!m_clip)
        m_unclippedOnce = true;
    else
        m_clipUnion = m_clipUnion ? *m_clipUnion + *m_clip : *m_clip;
    if (!m_painter->isActive())
        return;
    if (!m_clip) {
        m_painter->setClipping(false);
        return;
    }
    // Qt takes a clip in the coordinates in force when it is set: set it untransformed.
    m_painter->resetTransform();
    // The translation was reset for this call only and must be put back at once, or later drawing
    // would ignore the window origin.
    m_painter->setClipRegion(*m_clip);
    applyTransform();
}

std::optional<QRegion> DrawingContext::reach() const
{
    if (m_unclippedOnce)
        return std::nullopt;
    return m_clipUnion;
}

// Only stored here; the painter gets the pen when a line or shape is drawn. Changing the painter's
// own pen therefore does not change the selected one.
QPen DrawingContext::selectPen(const QPen& pen)
{
    return std::exchange(m_pen, pen);
}

QBrush DrawingContext::selectBrush(const QBrush& brush)
{
    return std::exchange(m_brush, brush);
}

void DrawingContext::selectFont(const FontRecord& font)
{
    m_fontRecord = font;
    m_font = toQFont(font);
    if (m_painter->isActive())
        m_painter->setFont(m_font);
}

void DrawingContext::lineTo(Point p)
{
    // The position moves even when nothing is painted, so a run of lines drawn with a null pen
    // still ends where it should.
    const Point from = std::exchange(m_position, p);
    if (!m_painter->isActive() || m_pen.style() == Qt::NoPen)
        return;
    applyRasterOperation();
    m_painter->setPen(m_pen);
    if (from == p) {
        // A line of no length draws nothing with a one-pixel pen, a dot with a wide one.
        if (m_pen.width() > 1)
            m_painter->drawPoint(QPointF(p.h, p.v));
        return;
    }
    if (m_pen.width() > 1) {
        m_painter->drawLine(QPoint(from.h, from.v), QPoint(p.h, p.v));
        return;
    }
    // The system's one-pixel line leaves out its end pixel whichever way it runs; Qt leaves out
    // the last pixel in its own drawing order. Draw both ends and clip the end pixel away.
    QPen pen = m_pen;
    // Square caps make Qt paint both end pixels. For a line from (0, 0) to (5, 0) the span covers
    // x from -1 to 6, the clip takes out pixel (5, 0), and x = 0 to 4 remain.
    pen.setCapStyle(Qt::SquareCap);
    m_painter->save();
    const QRect span = QRect(QPoint(from.h, from.v), QPoint(p.h, p.v)).normalized().adjusted(-1, -1, 1, 1);
    const QRegion withoutEnd = QRegion(span) - QRegion(p.h, p.v, 1, 1);
    // A clip already in force is narrowed, not replaced; the save and restore around it bring it
    // back along with the pen.
    m_painter->setClipRegion(withoutEnd, m_painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    m_painter->setPen(pen);
    m_painter->drawLine(QPoint(from.h, from.v), QPoint(p.h, p.v));
    m_painter->restore();
}

void DrawingContext::fillRect(const Rect& r, const QBrush& brush)
{
    if (!m_painter->isActive() || r.isEmpty() || brush.style() == Qt::NoBrush)
        return;
    applyRasterOperation();
    m_painter->fillRect(r.toQRect(), brush);
}

void DrawingContext::fillRegion(const QRegion& region, const QBrush& brush)
{
    if (!m_painter->isActive() || brush.style() == Qt::NoBrush)
        return;
    applyRasterOperation();
    // The rectangles of a QRegion do not overlap, so an xor or invert mode touches each pixel
    // once.
    for (const QRect& r : region)
        m_painter->fillRect(r, brush);
}

void DrawingContext::roundRect(const Rect& r, int ovalWidth, int ovalHeight)
{
    if (!m_painter->isActive() || r.isEmpty())
        return;
    applyRasterOperation();
    // The outline runs on the last pixel inside the right and bottom edges.
    const QRectF shape(r.left, r.top, r.width() - 1, r.height() - 1);
    // A radius is half the oval, at most half the shape: an oval width of 40 in a rectangle 21
    // wide gives a shape of 20 and a radius of 10. The sign of the oval size does not matter.
    const double rx = std::min(std::abs(ovalWidth) / 2.0, shape.width() / 2);
    const double ry = std::min(std::abs(ovalHeight) / 2.0, shape.height() / 2);
    m_painter->setPen(m_pen);
    m_painter->setBrush(m_brush);
    m_painter->drawRoundedRect(shape, rx, ry, Qt::AbsoluteSize);
    // The brush is taken off the painter again, so that later outlines are not filled by accident.
    m_painter->setBrush(Qt::NoBrush);
}

void DrawingContext::arc(const Rect& r, double startDegrees, double spanDegrees)
{
    if (!m_painter->isActive() || r.isEmpty() || m_pen.style() == Qt::NoPen)
        return;
    applyRasterOperation();
    m_painter->setPen(m_pen);
    const QRectF shape(r.left, r.top, r.width() - 1, r.height() - 1);
    if (spanDegrees >= 360) {
        m_painter->setBrush(Qt::NoBrush);
        m_painter->drawEllipse(shape);
        return;
    }
    // Qt counts arc angles in sixteenths of a degree: 45.5 degrees becomes 728.
    m_painter->drawArc(shape, static_cast<int>(startDegrees * 16), static_cast<int>(spanDegrees * 16));
}

void DrawingContext::drawImage(const Rect& r, const QImage& image, std::uint32_t rop3)
{
    if (!m_painter->isActive() || r.isEmpty() || image.isNull())
        return;
    // This replaces the pen mode on the painter. It needs no undoing, as the other drawing calls
    // set their own mode before they paint.
    m_painter->setCompositionMode(compositionFor(kImageModes, rop3, isPrinter()));
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_painter->drawImage(r.toQRect(), image);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void DrawingContext::drawEncodedPicture(const Rect& r, const QTransform& turn, const EncodedPicture& picture)
{
    if (!m_painter->isActive() || r.isEmpty())
        return;
    QImage pixels;
    if (m_keepsEncoded) {
        pixels = QImage(kEncodedPictureStandInWidth, kEncodedPictureStandInHeight, QImage::Format_RGB32);
        pixels.fill(Qt::white);
    } else {
        if (!picture.bytes)
            return;
        DataSourceDevice bytes(*picture.bytes);
        QImageReader reader(&bytes);
        // The turn is passed in by the caller; letting the reader apply the file's orientation as
        // well would turn the picture twice.
        reader.setAutoTransform(false);
        // Decoded at most at the size it is drawn (in the stored orientation), which a JPEG
        // reader does at a reduced scale: an image or window context never needs more.
        const QRect device = m_painter->worldTransform().mapRect(r.toQRect());
        QSize drawn(std::max(device.width(), 1), std::max(device.height(), 1));
        // A zero m11 means a quarter turn, which swaps the sides: a picture drawn 300 x 200 on the
        // device is read as 200 x 300.
        if (turn.m11() == 0)
            drawn.transpose();
        const QSize stored = reader.size();
        // The size is reduced only when both sides shrink. The scaled size may change the
        // proportions, which is harmless because the unit square is stretched onto r anyway.
        if (stored.isValid() && stored.width() > drawn.width() && stored.height() > drawn.height())
            reader.setScaledSize(drawn);
        pixels = reader.read();
        if (pixels.isNull())
            return;
    }
    // The stored picture's unit square, turned, stretched onto r, then into the device.
    const QTransform onto(r.width(), 0, 0, r.height(), r.left, r.top);
    m_painter->save();
    // Qt applies the left factor first. For r = (10, 20, 110, 70) without a turn, the corner (1,
    // 1) goes to (110, 70) and only then through the window origin.
    m_painter->setWorldTransform(turn * onto * m_painter->worldTransform());
    // Code 0 is not in the image table, so the picture is drawn over.
    m_painter->setCompositionMode(compositionFor(kImageModes, 0, isPrinter()));
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_painter->drawImage(QRectF(0, 0, 1, 1), pixels);
    m_painter->restore();
    if (m_keepsEncoded) {
        // The page is stamped on a copy; the caller's picture keeps its own value and shares the
        // bytes.
        EncodedPicture kept = picture;
        kept.page = m_page;
        m_encoded.push_back(std::move(kept));
    }
}

void DrawingContext::textOut(Point topLeft, const QString& text)
{
    if (!m_painter->isActive() || text.isEmpty())
        return;
    applyRasterOperation();
    const QFontMetrics metrics(m_font, m_device);
    if (m_opaqueBackground) {
        const QSize extent = textExtent(text);
        m_painter->fillRect(QRect(topLeft.h, topLeft.v, extent.width(), extent.height()), m_backgroundColour);
    }
    m_painter->setFont(m_font);
    m_painter->setPen(m_textColour);
    // Qt places text by its baseline, so the ascent is added: a top of 20 and an ascent of 15 put
    // the baseline at 35.
    m_painter->drawText(QPoint(topLeft.h, topLeft.v + metrics.ascent()), text);
}

QSize DrawingContext::textExtent(const QString& text) const
{
    const QFontMetrics metrics(m_font, m_device);
    return {metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent()};
}

QFont DrawingContext::measuringFont() const
{
    return {toQFont(m_fontRecord), m_device};
}

DrawingContext::TextMetrics DrawingContext::textMetrics() const
{
    const QFontMetrics metrics(m_font, m_device);
    TextMetrics out;
    out.ascent = metrics.ascent();
    out.descent = metrics.descent();
    // An ascent of 15 and a descent of 3 at a pixel size of 16 leave 2; a font lower than its em
    // size gives 0.
    out.internalLeading = std::max(0, out.ascent + out.descent - m_font.pixelSize());
    out.externalLeading = metrics.leading();
    out.maxCharWidth = metrics.maxWidth();
    return out;
}

} // namespace pelrano
