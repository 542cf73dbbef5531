#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QBrush>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QString>
#include <QTransform>

#include "framework/drawing/font_record.h"
#include "framework/drawing/rect.h"

class QPdfWriter;

namespace pelrano {

class DataSource;

// A picture that a printer context puts into its document with its encoded bytes as they are,
// never decoded here: a JPEG whose samples a page description's DCT filter reads (see
// printing/images/jpeg_header.h). Its size is the stored one, before any turn. The bytes are read in
// pieces where they lie (a photo's queue file), never held whole; the copies of a picture share
// them.
struct EncodedPicture {
    std::shared_ptr<DataSource> bytes;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // 1 grey, 3 colour.
    std::int32_t components = 3;
    // The document's page it is drawn on, from 0.
    std::int32_t page = 0;
};

// The drawing context: what the framework draws through, on an off-screen image, on a
// window's backing image, or on the current page of a PDF (the "printer context"), with the
// same calls. It wraps one QPainter and keeps the drawing state that the framework's calls set
// (origin, clip, pen, brush, font, colours and modes).
//
// How each notion of the framework's drawing maps to Qt:
// - Device context -> this object: one QPainter on a QImage (memory context), on a window's
//   backing QImage (window context, see WindowCanvas) or on a QPdfWriter page (printer
//   context). Device units are the pixels of the image or the dots of the PDF page at the
//   writer's resolution, which must be set before the context is made.
// - Window origin -> a translation of the painter: coordinates given to the drawing calls are
//   logical, the window origin is the logical point shown at device (0, 0), so device =
//   logical - window origin. The origin is a full 32-bit point and never wraps.
// - Clip region -> QRegion, kept in device coordinates, so a later change of the window origin
//   leaves it in place; no region means no clip.
// - Pens -> QPen: width 1 or less is a one-pixel line whose end pixel is not drawn, whichever
//   way it runs; wider pens have round caps and joins, centred on the path. The null pen is
//   Qt::NoPen. The current position (MoveTo/LineTo) is kept here.
// - Brushes -> QBrush, Qt::NoBrush for the hollow brush. Pattern brushes are 8 x 8 colour tiles
//   aligned to the device origin, so that fills side by side continue one pattern.
// - Rectangles exclude their right and bottom edges: filling (0, 0, 10, 10) paints 10 x 10
//   pixels, an empty or inverted rectangle paints nothing. Rounded rectangles and arcs lie
//   inside the rectangle less its right column and bottom row, as a filled rectangle does.
// - Logical fonts -> FontRecord, turned into a QFont (font_record.h): heights are pixel sizes,
//   "Arial" is Liberation Sans. A new context holds the framework's stock font (stockFont()).
// - Text -> placed by its top-left corner (top alignment), drawn in the text
//   colour; with the opaque background mode its extent is first filled in the background
//   colour. Extents: width = sum of advances, height = ascent + descent.
// - Text metrics -> ascent and descent of the font, internal leading = ascent + descent - em
//   size, external leading = the font's line gap, widest character = its widest advance.
// - Raster operations -> Qt composition modes on images (pen modes 13 copy, 7 xor, 6 invert,
//   9 and, 15 or, 10 not-xor; any other value copies). PDF pages know none: all draw over.
// - Device-independent bitmaps and icons -> QImage; icons carry their mask as alpha.
// - Palettes do not exist: every context is true colour.
//
// Lifetime: the image or writer must outlive the context; the painter ends with the context.
// Main thread only.
class DrawingContext {
public:
    enum class Kind { Image, Window, Printer };

    // Paints on an image. Kind::Window says the image is a window's backing image. A null
    // image gives a context whose painter is not active; drawing on it does nothing.
    explicit DrawingContext(QImage& image, Kind kind = Kind::Image);
    // Paints on the writer's current page; the writer's resolution gives the device units.
    explicit DrawingContext(QPdfWriter& writer);
    ~DrawingContext();
    DrawingContext(const DrawingContext&) = delete;
    DrawingContext& operator=(const DrawingContext&) = delete;

    Kind kind() const { return m_kind; }
    bool isPrinter() const { return m_kind == Kind::Printer; }
    QPainter& painter() { return *m_painter; }
    // Device size in pixels (or dots) and resolution in dots per inch.
    QSize deviceSize() const;
    int dpiX() const;
    int dpiY() const;
    // The whole sheet in device units and where the drawable area starts on it (printer
    // contexts: the page less its margins; other contexts: the device itself, offset 0).
    QSize physicalSize() const;
    QPoint physicalOffset() const;
    // Bits per pixel of the device (32 for images, 32 for PDF pages).
    int bitsPerPixel() const;
    // Starts a new PDF page (printer contexts only; false elsewhere or when it fails).
    bool newPage();

    Point windowOrigin() const { return m_origin; }
    void setWindowOrigin(Point origin);

    // The clip region in device coordinates; none when nothing is clipped.
    const std::optional<QRegion>& clipRegion() const { return m_clip; }
    void selectClipRegion(std::optional<QRegion> deviceRegion);
    // Where the context may have drawn since it was made (device coordinates): the union of the
    // clip regions selected; none (the whole device) while no clip was selected, and for good
    // once a clip was removed.
    std::optional<QRegion> reach() const;

    // Selected objects. Selecting returns the previous one.
    QPen selectPen(const QPen& pen);
    QBrush selectBrush(const QBrush& brush);
    const QPen& pen() const { return m_pen; }
    const QBrush& brush() const { return m_brush; }
    // The selected font; a new context holds the framework's stock font (stockFont()).
    void selectFont(const FontRecord& font);
    const FontRecord& font() const { return m_fontRecord; }
    const QFont& qfont() const { return m_font; }
    // The selected font at the device's resolution, made anew and shared with no other font:
    // QFontMetrics of it measures as textExtent does, on any thread (one at a time).
    QFont measuringFont() const;
    static FontRecord stockFont();

    void setTextColour(QColor c) { m_textColour = c; }
    void setBackgroundColour(QColor c) { m_backgroundColour = c; }
    void setOpaqueBackground(bool opaque) { m_opaqueBackground = opaque; }
    void setRasterOperation(int rop2) { m_rop2 = rop2; }
    int rasterOperation() const { return m_rop2; }

    // Makes p (logical) the pen's current position.
    void moveTo(Point p) { m_position = p; }
    // A line with the selected pen from the current position to p, which becomes current.
    void lineTo(Point p);

    // Fills a rectangle (logical) with a brush; empty or inverted rectangles paint nothing.
    void fillRect(const Rect& r, const QBrush& brush);
    // Fills a region (logical coordinates) with a brush.
    void fillRegion(const QRegion& region, const QBrush& brush);
    // The rounded rectangle inside r (right and bottom excluded) with corner ellipses of
    // ovalWidth x ovalHeight: outlined with the selected pen, filled with the selected brush.
    void roundRect(const Rect& r, int ovalWidth, int ovalHeight);
    // An elliptic arc of the ellipse inside r, outlined with the selected pen. Angles in
    // degrees, 0 at 3 o'clock, counter-clockwise positive; a span of 360 or more is the
    // whole ellipse.
    void arc(const Rect& r, double startDegrees, double spanDegrees);
    // Stretches an image into r (logical) with a raster operation of three operands:
    // 0xCC0020 copy, 0x8800C6 and, 0xEE0086 or, 0x660046 xor; others draw it over the
    // destination by its alpha.
    void drawImage(const Rect& r, const QImage& image, std::uint32_t rop3);

    // Draws an encoded picture into r (logical), its stored pixels turned or mirrored by `turn`
    // (the unit square of the stored picture, y down, onto the unit square of r). A printer
    // context that takes encoded pictures draws a stand-in (kEncodedPictureStandIn pixels) and
    // keeps the picture for its owner to put in the stand-in's place; any other context decodes
    // the bytes and draws the pixels. Raises nothing; a picture that does not decode draws
    // nothing.
    void drawEncodedPicture(const Rect& r, const QTransform& turn, const EncodedPicture& picture);
    // Whether the context keeps encoded pictures (printer contexts only; off until set).
    void setKeepsEncodedPictures(bool keeps) { m_keepsEncoded = keeps && isPrinter(); }
    // The pictures kept, in the order drawn; the context keeps none afterwards.
    std::vector<EncodedPicture> takeEncodedPictures() { return std::move(m_encoded); }

    // Draws text with its top-left at p (logical), in the selected font and text colour.
    void textOut(Point topLeft, const QString& text);
    // Width (sum of advances) and height (ascent + descent) of text in the selected font.
    QSize textExtent(const QString& text) const;

    struct TextMetrics {
        int ascent = 0;
        int descent = 0;
        int internalLeading = 0;
        int externalLeading = 0;
        int maxCharWidth = 0;
    };
    TextMetrics textMetrics() const;

private:
    void applyTransform();
    void applyRasterOperation();

    Kind m_kind;
    QPaintDevice* m_device;
    QPdfWriter* m_writer = nullptr;
    std::unique_ptr<QPainter> m_painter;
    Point m_origin;
    std::optional<QRegion> m_clip;
    std::optional<QRegion> m_clipUnion;
    bool m_unclippedOnce = false;
    QPen m_pen;
    QBrush m_brush;
    FontRecord m_fontRecord;
    QFont m_font;
    QColor m_textColour{Qt::black};
    QColor m_backgroundColour{Qt::white};
    bool m_opaqueBackground = true;
    int m_rop2 = 13;
    Point m_position;
    std::int32_t m_page = 0;
    bool m_keepsEncoded = false;
    std::vector<EncodedPicture> m_encoded;
};

// The stand-in's size in pixels, by which its owner tells it from the other pictures of its page.
inline constexpr int kEncodedPictureStandInWidth = 7;
inline constexpr int kEncodedPictureStandInHeight = 3;

// The pen the context uses for a solid line of a width and colour (see the class comment).
QPen systemPen(QColor colour, int width);

} // namespace pelrano
