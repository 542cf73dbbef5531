#include "framework/window_canvas.h"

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
