/*
 * Sets clips, marks window areas for redrawing or as done, and converts mouse positions, all in
 * the coordinates of the view being drawn. The shared drawing state supplies the context, the
 * prepared view and an optional base clip. Going from view to window subtracts an origin, and
 * coming back adds it. A prepared view that is a pane supplies that origin itself, except in
 * setClipRegion and getClipRegion, which use the context's window origin.
 */
#include "framework/drawing/drawing_clip.h"

#include <QCursor>
#include <QGuiApplication>

#include "framework/drawing/drawing_state.h"
#include "framework/windows/window_canvas.h"

namespace pelrano {

namespace {

// Needs a current context; both callers check for one. Intersecting with the base clip means a new
// clip can narrow that area but not widen it.
void selectClip(QRegion deviceRegion)
{
    DrawingState& s = drawingState();
    if (s.baseClip)
        deviceRegion &= *s.baseClip;
    s.context->selectClipRegion(std::move(deviceRegion));
}

Point paneOriginOr(Point fallback)
{
    const DrawingView* view = drawingState().preparedView;
    return view && view->isPane() ? view->paneOrigin() : fallback;
}

// An explicit window wins; otherwise it is the prepared view's canvas, or null when no view is
// prepared.
WindowCanvas* targetWindow(WindowCanvas* window)
{
    if (window)
        return window;
    const DrawingView* view = drawingState().preparedView;
    return view ? view->canvas() : nullptr;
}

// h and v count only when no pane is prepared. With an origin of 30, 0 a region starting at 50
// moves to 20.
QRegion toWindow(QRegion region, std::int32_t h, std::int32_t v)
{
    const Point origin = paneOriginOr({h, v});
    region.translate(-origin.h, -origin.v);
    return region;
}

} // namespace

void setRegionToRect(QRegion& region, const Rect& r)
{
    region = r.isEmpty() ? QRegion() : QRegion(r.toQRect());
}

void clearRegion(QRegion& region)
{
    region = QRegion();
}

bool isRegionEmpty(const QRegion& region)
{
    return region.boundingRect().isEmpty();
}

bool isRegionSimple(const QRegion& region)
{
    // An empty region has no rectangles, so it counts as simple too.
    return region.rectCount() <= 1;
}

void setClipRect(const Rect& r)
{
    DrawingState& s = drawingState();
    if (!s.context || drawingForPrint())
        return;
    const Rect scaled = scaleRectForDrawing(r);
    Point shift = s.context->windowOrigin();
    if (s.preparedView && s.preparedView->isPane()) {
        const Point origin = s.preparedView->paneOrigin();
        // The rectangle is already scaled at this point, so the pane origin must be scaled as well
        // before it is subtracted.
        shift = {scaleH(origin.h), scaleV(origin.v)};
    }
    QRegion region;
    setRegionToRect(region, scaled);
    region.translate(-shift.h, -shift.v);
    selectClip(std::move(region));
}

void setClipRegion(const QRegion& region)
{
    DrawingState& s = drawingState();
    if (!s.context)
        return;
    const Point origin = s.context->windowOrigin();
    // Unlike setClipRect this does not scale: the region is taken in scaled units already.
    selectClip(region.translated(-origin.h, -origin.v));
}

void getClipRegion(QRegion& out)
{
    const DrawingState& s = drawingState();
    if (!s.context) {
        out = QRegion();
        return;
    }
    // The first source present wins: the base clip, the context's own clip, then the prepared
    // view's frame; with none of them the region is empty.
    if (s.baseClip)
        out = *s.baseClip;
    else if (s.context->clipRegion())
        out = *s.context->clipRegion();
    else if (s.preparedView)
        setRegionToRect(out, s.preparedView->frameRect());
    else
        out = QRegion();
    // Reverses the shift setClipRegion makes, so a region read here can be passed back to it.
    const Point origin = s.context->windowOrigin();
    out.translate(origin.h, origin.v);
}

void invalidateRect(const Rect& r, std::int32_t h, std::int32_t v, WindowCanvas* window)
{
    QRegion region;
    setRegionToRect(region, r);
    invalidateRegion(region, h, v, window);
}

void validateRect(const Rect& r, std::int32_t h, std::int32_t v, WindowCanvas* window)
{
    QRegion region;
    setRegionToRect(region, r);
    validateRegion(region, h, v, window);
}

void invalidateRegion(const QRegion& region, std::int32_t h, std::int32_t v, WindowCanvas* window)
{
    if (WindowCanvas* target = targetWindow(window))
        target->invalidate(toWindow(region, h, v));
}

void validateRegion(const QRegion& region, std::int32_t h, std::int32_t v, WindowCanvas* window)
{
    if (WindowCanvas* target = targetWindow(window))
        target->validate(toWindow(region, h, v));
}

void globalToLocal(Point& p)
{
    QPoint q(p.h, p.v);
    // Without a window only the pane origin is applied. The order matters: map into the window
    // first, then add the origin; localToGlobal undoes the two steps in reverse.
    if (WindowCanvas* window = targetWindow(nullptr))
        q = window->mapFromGlobal(q);
    const Point origin = paneOriginOr({0, 0});
    p = {q.x() + origin.h, q.y() + origin.v};
}

void localToGlobal(Point& p)
{
    const Point origin = paneOriginOr({0, 0});
    QPoint q(p.h - origin.h, p.v - origin.v);
    if (WindowCanvas* window = targetWindow(nullptr))
        q = window->mapToGlobal(q);
    p = {q.x(), q.y()};
}

void getMouse(Point& p)
{
    const QPoint cursor = QCursor::pos();
    p = {cursor.x(), cursor.y()};
    globalToLocal(p);
}

bool isModifierKeyDown(int macKeyCode)
{
    struct KeyCode {
        int mac;
        Qt::KeyboardModifier modifier;
    };
    static constexpr KeyCode kKeys[] = {
        {0x37, Qt::ControlModifier}, {0x38, Qt::ShiftModifier}, {0x3A, Qt::AltModifier}};
    for (const KeyCode& key : kKeys)
        if (key.mac == macKeyCode)
            return QGuiApplication::queryKeyboardModifiers().testFlag(key.modifier);
    return false;
}

} // namespace pelrano
