#include "framework/drawing/icon_cache.h"

#include <algorithm>

#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include "framework/drawing/drawing_state.h"
#include "framework/windows/display_scale.h"

namespace pelrano {

namespace {

QString& folder()
{
    static QString path = QStringLiteral(":/icons");
    return path;
}

// The overlay that marks an icon as a link: a white square with a black bent arrow in the
// bottom-left quarter. Made in code when the resources hold no picture of their own.
QImage overlayPicture(int size)
{
    QImage image = loadIconOfSize(kOverlayIconNumber, size);
    if (!image.isNull())
        return image;
    image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const int box = std::max(size * 3 / 8, 4);
    const QRect square(0, size - box, box, box);
    painter.fillRect(square, Qt::white);
    painter.setPen(QPen(Qt::black, std::max(1, size / 16)));
    painter.drawRect(square.adjusted(0, 0, -1, -1));
    QPainterPath arrow;
    arrow.moveTo(square.left() + box * 0.25, square.bottom() - box * 0.2);
    arrow.quadTo(square.left() + box * 0.3, square.top() + box * 0.35, square.right() - box * 0.25,
                 square.top() + box * 0.3);
    painter.drawPath(arrow);
    return image;
}

} // namespace

void setIconFolder(const QString& path)
{
    folder() = path;
}

QString iconFolder()
{
    return folder();
}

QImage loadIconOfSize(std::int32_t number, std::int32_t size)
{
    if (size <= 0)
        return {};
    const QString base = folder() + QLatin1Char('/') + QString::number(number);
    QImage picture(base + QLatin1Char('-') + QString::number(size) + QStringLiteral(".png"));
    if (picture.isNull())
        picture = QImage(base + QStringLiteral(".png"));
    if (picture.isNull())
        return {};
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (picture.width() != size || picture.height() != size)
        picture = picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

Rect iconRect(std::int32_t left, std::int32_t top, bool large)
{
    const std::int32_t size = scaleToDisplay(large ? 32 : 16);
    return {left, top, left + size, top + size};
}

const QImage* IconCache::fetch(std::int32_t number, bool large)
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const Entry& e) { return e.number == number && e.large == large; });
    if (found != m_entries.end()) {
        std::rotate(found, found + 1, m_entries.end());
        return &m_entries.back().picture;
    }
    QImage picture = loadIconOfSize(number, large ? 32 : 16);
    if (picture.isNull())
        return nullptr;
    m_entries.push_back({number, large, std::move(picture)});
    if (m_entries.size() > kMaxEntries)
        m_entries.erase(m_entries.begin());
    return &m_entries.back().picture;
}

bool IconCache::contains(std::int32_t number, bool large) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& e) { return e.number == number && e.large == large; });
}

IconCache& iconCache()
{
    static IconCache cache;
    return cache;
}

void drawDIB(const QImage& image, const Rect& r, DrawingContext* context, std::uint32_t rasterOperation)
{
    DrawingContext* dc = context ? context : drawingState().context;
    if (dc)
        dc->drawImage(scaleRectForDrawing(r), image, rasterOperation);
}

void drawIconDIBs(const QImage& picture, const Rect& r, int transform)
{
    if (picture.isNull())
        return;
    // Over the destination by alpha: the system's mask-then-colour pair, and on paper as well
    // (a plain copy there would print the transparent parts).
    constexpr std::uint32_t kOverAlpha = 0;
    drawDIB(picture, r, nullptr, kOverAlpha);
    if ((transform & 3) != 0)
        drawDIB(overlayPicture(std::max(r.width(), 1)), r, nullptr, kOverAlpha);
}

bool drawCachedIcon(std::int32_t number, const Rect& r, bool large, int transform)
{
    const QImage* picture = iconCache().fetch(number, large);
    if (!picture)
        return false;
    drawIconDIBs(*picture, r, transform);
    return true;
}

int drawIconInRect(const Rect& r, int transform, std::int32_t number)
{
    const DrawingContext* dc = drawingState().context;
    if (!dc)
        return 0;
    const Rect target = (r.width() > 50 || r.height() > 50) ? Rect{0, 0, 32, 32} : r;
    if (colourDepth(*dc) > 7 || drawingForPrint()) {
        if (drawCachedIcon(number, target, target.width() >= 32, transform))
            return 0;
    }
    const QImage picture = loadIconOfSize(number, r.width());
    if (!picture.isNull())
        drawDIB(picture, target, nullptr, 0);
    return 0;
}

void disposeIconCache()
{
    iconCache().clear();
}

} // namespace pelrano
