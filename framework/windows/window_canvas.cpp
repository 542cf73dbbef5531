#include "framework/windows/window_canvas.h"

#include <QPaintEvent>
#include <QPainter>

namespace pelrano {

WindowCanvas::WindowCanvas(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void WindowCanvas::invalidate(const QRegion& region)
{
    m_updateRegion += region;
    update(region);
}

void WindowCanvas::validate(const QRegion& region)
{
    m_updateRegion -= region;
}

void WindowCanvas::paintEvent(QPaintEvent* event)
{
    fitBackingImage();
    QPainter painter(this);
    for (const QRect& r : event->region())
        painter.drawImage(r, m_backing, r);
    m_updateRegion -= event->region();
}

QRegion WindowCanvas::scrollPixels(const QRect& area, int dx, int dy)
{
    fitBackingImage();
    const QRect inside = area & m_backing.rect();
    const QRect source = inside.translated(-dx, -dy) & inside;
    const QRect target = source.translated(dx, dy);
    if (!source.isEmpty()) {
        const QImage moved = m_backing.copy(source);
        QPainter painter(&m_backing);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(target.topLeft(), moved);
    }
    update(inside);
    return QRegion(inside) - QRegion(target);
}

QImage& WindowCanvas::backingImage()
{
    fitBackingImage();
    return m_backing;
}

void WindowCanvas::fitBackingImage()
{
    const QSize wanted = size();
    if (wanted.isEmpty() || wanted == m_backing.size())
        return;
    QImage resized(wanted, QImage::Format_ARGB32_Premultiplied);
    resized.fill(Qt::white);
    if (!m_backing.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(0, 0, m_backing);
    }
    m_backing = std::move(resized);
}

} // namespace pelrano
