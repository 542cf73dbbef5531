#include "framework/windows/window_canvas.h"

#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

namespace pelrano {

namespace {

// A transparent sheet over the canvas's Qt widgets, above them all, that darkens exactly where
// they are by kDimmingColour: the widgets' pixels under it show dimmed once, as the canvas's own
// image is, however each of them paints itself (a scroll area's viewport, a text control's
// native parts and their own updates included, which an effect on the widget would not cover on
// the screen). It takes no input.
class DimmingVeil : public QWidget {
public:
    explicit DimmingVeil(QWidget* canvas) : QWidget(canvas)
    {
        setObjectName(QStringLiteral("dimmingVeil"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // The canvas's widgets it darkens: every visible child but itself and separate windows.
    QRegion covered() const
    {
        QRegion region;
        for (QObject* child : parentWidget()->children()) {
            const auto* widget = qobject_cast<QWidget*>(child);
            if (widget != nullptr && widget != this && !widget->isWindow() && widget->isVisible())
                region += widget->geometry();
        }
        return region;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setClipRegion(event->region() & covered());
        painter.fillRect(rect(), QColor::fromRgba(kDimmingColour));
    }
};

} // namespace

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

void WindowCanvas::setChildrenDimmed(bool dimmed)
{
    if (dimmed == m_childrenDimmed)
        return;
    m_childrenDimmed = dimmed;
    if (dimmed && m_veil == nullptr)
        m_veil = new DimmingVeil(this);
    if (m_veil == nullptr)
        return;
    m_veil->setGeometry(rect());
    m_veil->setVisible(dimmed);
    if (dimmed)
        m_veil->raise();
}

void WindowCanvas::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    auto* widget = qobject_cast<QWidget*>(event->child());
    if (widget == nullptr || widget == m_veil)
        return;
    // A widget placed later goes under the veil, which follows it as it moves, resizes, shows or
    // hides.
    if (event->type() == QEvent::ChildAdded)
        widget->installEventFilter(this);
    if (m_veil != nullptr && m_childrenDimmed && event->type() == QEvent::ChildPolished) {
        m_veil->raise();
        m_veil->update();
    }
}

bool WindowCanvas::eventFilter(QObject* watched, QEvent* event)
{
    if (m_veil != nullptr && m_childrenDimmed && watched != m_veil && watched->parent() == this) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            m_veil->update();
            break;
        case QEvent::ZOrderChange:
            m_veil->raise();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WindowCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_veil != nullptr)
        m_veil->setGeometry(rect());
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
