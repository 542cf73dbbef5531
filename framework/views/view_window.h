#pragma once

#include <QRegion>

#include <optional>

#include "core/threads/life_token.h"
#include "framework/drawing/rect.h"

namespace pelrano {

class CView;
class WindowCanvas;

// What views need of the window they draw in: the framework's stand-in for a native window
// handle. A window keeps one Qt canvas widget with a backing image; its panes copy the
// window's pointer when they are made. Implemented by the framework's windows; not owned by
// the views. Main thread.
class ViewWindow {
public:
    ViewWindow() = default;
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;
    virtual ~ViewWindow() = default;
    // A watch that ends when the window is deleted.
    LifeWatch lifeWatch() const { return m_life.watch(); }
    // The canvas the window's views draw into; null once the window has none.
    virtual WindowCanvas* canvas() const = 0;
    // The view at the top of the window's tree (the window object of the native window).
    virtual CView* windowView() = 0;
    // A top-level window of its own (dialogs), as opposed to a document window.
    virtual bool isTopLevel() const = 0;
    // The region being painted, in client coordinates, while the window paints; null at
    // any other time.
    virtual const QRegion* paintRegion() const = 0;
    // Views drew into the canvas outside a paint, within `area` (client coordinates; none: the
    // whole canvas), before the canvas is asked to show it.
    virtual void drewOutsidePaint(const std::optional<QRegion>& area) = 0;
    // Client coordinates to screen coordinates and back.
    virtual Point clientToScreen(Point client) const = 0;
    virtual Point screenToClient(Point screen) const = 0;

private:
    LifeToken m_life;
};

// An event's window kept across a call that may run a modal session inside the event (a click
// that opens a dialog or a menu): a quit during the session deletes windows, and the event's
// pointer must not be followed once its window is gone.
class HeldViewWindow {
public:
    explicit HeldViewWindow(ViewWindow* window)
        : m_window(window, window != nullptr ? window->lifeWatch() : LifeWatch())
    {
    }
    // The window while it exists; null once it was deleted (or when there was none).
    ViewWindow* get() const { return m_window.get(); }

private:
    WatchedPointer<ViewWindow> m_window;
};

} // namespace pelrano
