#pragma once

#include <cstdint>
#include <memory>

#include "framework/c_view.h"
#include "framework/view_window.h"

namespace pelrano {

class WindowCanvas;

// The least framework window the views need until the framework's windows and desktop
// exist: the view at the top of a tree, owning one canvas widget (a WindowCanvas with a
// backing image). Its frame is (-1, -1, width, height), its interior and visible area
// (0, 0, width, height); it wants clicks.
//
// Painting: invalidated parts of the canvas form its update region; when Qt paints the
// canvas, Paint first redraws that region into the backing image (background, then the
// panes with their borders), then the canvas shows the image. Drawing done outside a paint
// (after a pane's Prepare) goes straight to the backing image, and the canvas is asked to
// show it when the drawing context is released.
//
// Input: mouse buttons and keys on the canvas become event records for dispatchViewEvent
// (failures kept for raiseKeptInputFailure). Resizing the canvas makes the panes follow.
// Main thread.
class CanvasWindow : public CView, public ViewWindow {
public:
    // A hidden window of a client size; nextHandler is its place in the chain of command.
    CanvasWindow(CBureaucrat* nextHandler, std::int32_t width, std::int32_t height, bool topLevel = false);
    // Subviews go first; a drawing context on the canvas is released before the canvas goes.
    ~CanvasWindow() override;

    CanvasWindow* IsA(ClassId id) override;

    void GetFrame(Rect& frame) const override;
    void GetInterior(Rect& interior) const override;
    void GetVisibleArea(Rect& area) const override { GetInterior(area); }
    bool Contains(std::int32_t h, std::int32_t v) const override;
    // Shows the canvas and invalidates the whole interior.
    void Show() override;
    void Hide() override;
    // Converts `where` from screen to client coordinates (the record is changed); points
    // with a -1 coordinate are dropped, others routed to the views.
    void RouteClick(EventRecord& event) override;
    // (h, v) in screen coordinates.
    void RouteCursor(std::int32_t h, std::int32_t v, QRegion& cursorRegion) override;
    void ToGlobalRect(const Rect& in, Rect& out) const override;

    // Resizes the client area; the panes follow (their FollowEnclosure with the width and
    // height change) and the window repaints.
    void SetSize(std::int32_t width, std::int32_t height);
    // Redraws the update region (the whole interior when there is none and force is set,
    // or while printing) into the backing image and validates it.
    void Paint(bool force = false);
    // Draws the panes inside an area (client coordinates).
    virtual void DrawContent(const Rect& area);

    WindowCanvas& canvasWidget() const;

    // ViewWindow (canvas() serves DrawingView too).
    WindowCanvas* canvas() const override;
    CView* windowView() override { return this; }
    bool isTopLevel() const override { return m_topLevel; }
    const QRegion* paintRegion() const override { return m_painting; }
    Point clientToScreen(Point client) const override;
    Point screenToClient(Point screen) const override;

    static ClassId classId();

private:
    class Canvas;
    friend class Canvas;
    void canvasResized(std::int32_t width, std::int32_t height);
    void paintFromCanvas();

    std::unique_ptr<Canvas> m_canvas;
    std::int32_t m_width;
    std::int32_t m_height;
    bool m_topLevel;
    const QRegion* m_painting = nullptr;
};

} // namespace pelrano
