#include "framework/window_canvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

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
    QPainter painter(this);
    for (const QRect& r : event->region())
        painter.drawImage(r, m_backing, r);
    m_updateRegion -= event->region();
}

void WindowCanvas::resizeEvent(QResizeEvent* event)
{
    const QSize size = event->size();
    if (size.isEmpty() || size == m_backing.size())
        return;
    QImage resized(size, QImage::Format_ARGB32_Premultiplied);
    resized.fill(Qt::white);
    if (!m_backing.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(0, 0, m_backing);
    }
    m_backing = std::move(resized);
}

} // namespace pelrano
