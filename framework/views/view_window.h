#pragma once

#include <QRegion>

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
    virtual ~ViewWindow() = default;
    // The canvas the window's views draw into; null once the window has none.
    virtual WindowCanvas* canvas() const = 0;
    // The view at the top of the window's tree (the window object of the native window).
    virtual CView* windowView() = 0;
    // A top-level window of its own (dialogs), as opposed to a document window.
    virtual bool isTopLevel() const = 0;
    // The region being painted, in client coordinates, while the window paints; null at
    // any other time.
    virtual const QRegion* paintRegion() const = 0;
    // Client coordinates to screen coordinates and back.
    virtual Point clientToScreen(Point client) const = 0;
    virtual Point screenToClient(Point screen) const = 0;
};

} // namespace pelrano
