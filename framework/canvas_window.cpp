#include "framework/canvas_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>

#include "framework/c_pane.h"
#include "framework/drawing_clip.h"
#include "framework/input_translation.h"
#include "framework/mouse_tracking.h"
#include "framework/window_object.h"
#include "framework/window_canvas.h"

namespace pelrano {

// The canvas widget: paints the window's update region before showing the backing image and
// turns Qt input into event records.
class CanvasWindow::Canvas : public WindowCanvas {
public:
    explicit Canvas(CanvasWindow& window) : m_window(window) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        m_window.paintFromCanvas();
        WindowCanvas::paintEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        WindowCanvas::resizeEvent(event);
        m_window.canvasResized(event->size().width(), event->size().height());
    }
    void mousePressEvent(QMouseEvent* event) override { dispatchMouse(*event); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { dispatchMouse(*event); }
    void mouseReleaseEvent(QMouseEvent* event) override { dispatchMouse(*event); }
    void keyPressEvent(QKeyEvent* event) override { dispatchKey(*event); }
    void keyReleaseEvent(QKeyEvent* event) override { dispatchKey(*event); }

private:
    void dispatchMouse(const QMouseEvent& event)
    {
        EventRecord record = mouseEventRecord(event, &m_window);
        if (record.what != 0)
            dispatchWindowInput(record);
    }
    void dispatchKey(const QKeyEvent& event)
    {
        EventRecord record = keyEventRecord(event, &m_window);
        if (record.what != 0)
            dispatchWindowInput(record);
    }

    CanvasWindow& m_window;
};

ClassId CanvasWindow::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CanvasWindow::CanvasWindow(CBureaucrat* nextHandler, std::int32_t width, std::int32_t height, bool topLevel)
    : CView(nullptr, nextHandler), m_canvas(std::make_unique<Canvas>(*this)), m_width(width),
      m_height(height), m_topLevel(topLevel)
{
    setWindowHandle(this);
    attachWindowObject(m_canvas.get(), this);
    SetAcceptsClicks(true);
    setActiveFlag(true);
    m_canvas->resize(width, height);
}

CanvasWindow::~CanvasWindow()
{
    // The subviews go while the canvas still exists, so their last invalidations find it.
    while (CountSubviews() > 0)
        delete SubviewAt(CountSubviews());
    attachWindowObject(m_canvas.get(), nullptr);
    resetPreparedView();
}

CanvasWindow* CanvasWindow::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CanvasWindow*>(CView::IsA(id));
}

void CanvasWindow::GetFrame(Rect& frame) const
{
    frame = {-1, -1, m_width, m_height};
}

void CanvasWindow::GetInterior(Rect& interior) const
{
    interior = {0, 0, m_width, m_height};
}

bool CanvasWindow::Contains(std::int32_t h, std::int32_t v) const
{
    Rect interior;
    GetInterior(interior);
    return pointInRect(h, v, interior);
}

void CanvasWindow::Show()
{
    CView::Show();
    m_canvas->show();
    Rect interior;
    GetInterior(interior);
    m_canvas->invalidate(QRegion(interior.toQRect()));
}

void CanvasWindow::Hide()
{
    CView::Hide();
    m_canvas->hide();
}

void CanvasWindow::RouteClick(EventRecord& event)
{
    Prepare();
    event.where = screenToClient(event.where);
    if (event.where.h == -1 || event.where.v == -1)
        return;
    CView::RouteClick(event);
}

void CanvasWindow::RouteCursor(std::int32_t h, std::int32_t v, QRegion& cursorRegion)
{
    const Point client = screenToClient({h, v});
    CView::RouteCursor(client.h, client.v, cursorRegion);
}

void CanvasWindow::ToGlobalRect(const Rect& in, Rect& out) const
{
    const Point origin = clientToScreen({0, 0});
    out = {in.left + origin.h, in.top + origin.v, in.right + origin.h, in.bottom + origin.v};
}

void CanvasWindow::SetSize(std::int32_t width, std::int32_t height)
{
    if (width != m_canvas->width() || height != m_canvas->height())
        m_canvas->resize(width, height);
    canvasResized(width, height);
}

void CanvasWindow::canvasResized(std::int32_t width, std::int32_t height)
{
    if (width == m_width && height == m_height)
        return;
    resetPreparedView();
    const Rect delta{0, 0, width - m_width, height - m_height};
    m_width = width;
    m_height = height;
    for (std::int32_t i = 1; i <= CountSubviews(); ++i)
        if (auto* pane = dynamic_cast<CPane*>(SubviewAt(i)))
            pane->FollowEnclosure(delta);
    resetPreparedView();
    Paint();
}

void CanvasWindow::Paint(bool force)
{
    resetPreparedView();
    Rect interior;
    GetInterior(interior);
    QRegion region = m_canvas->updateRegion();
    if (isPrinting() || (region.isEmpty() && force))
        region = QRegion(interior.toQRect());
    if (region.isEmpty())
        return;
    m_canvas->validate(region);
    const bool inPaintEvent = m_painting != nullptr;
    const QRegion* outer = m_painting;
    m_painting = &region;
    Prepare();
    setClipRegion(region);
    const Rect area = Rect::fromQRect(region.boundingRect());
    eraseRect(area);
    DrawContent(area);
    resetPreparedView();
    m_painting = outer;
    if (!inPaintEvent)
        m_canvas->update(region);
}

void CanvasWindow::paintFromCanvas()
{
    // While Qt paints, the canvas shows the image itself: no further update is asked for.
    const QRegion none;
    m_painting = &none;
    Paint();
    m_painting = nullptr;
}

void CanvasWindow::DrawContent(const Rect& area)
{
    drawSubviews(*this, area, isPrinting());
}

WindowCanvas& CanvasWindow::canvasWidget() const
{
    return *m_canvas;
}

WindowCanvas* CanvasWindow::canvas() const
{
    return m_canvas.get();
}

Point CanvasWindow::clientToScreen(Point client) const
{
    const QPoint p = m_canvas->mapToGlobal(QPoint(client.h, client.v));
    return {p.x(), p.y()};
}

Point CanvasWindow::screenToClient(Point screen) const
{
    const QPoint p = m_canvas->mapFromGlobal(QPoint(screen.h, screen.v));
    return {p.x(), p.y()};
}

} // namespace pelrano
