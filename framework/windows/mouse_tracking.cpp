#include "framework/windows/mouse_tracking.h"

#include <chrono>

#include "framework/drawing/drawing_state.h"
#include "framework/views/view_dispatch.h"
#include "framework/windows/c_application.h"
#include "framework/windows/window_canvas.h"
#include "platform/event_loop.h"

namespace pelrano {

namespace {

bool g_buttonDown = false;

// A resting mouse sends nothing; the loop still steps this often so that tracking code
// (auto-scrolling, pressed-button feedback) keeps running.
constexpr std::chrono::milliseconds kTrackingWait{50};

// Holds the mouse grab of a canvas for one step.
class MouseGrab {
public:
    explicit MouseGrab(WindowCanvas* canvas)
    {
        if (canvas && canvas->isVisible() && QWidget::mouseGrabber() == nullptr) {
            canvas->grabMouse();
            m_canvas = canvas;
        }
    }
    ~MouseGrab()
    {
        if (m_canvas && QWidget::mouseGrabber() == m_canvas)
            m_canvas->releaseMouse();
    }
    MouseGrab(const MouseGrab&) = delete;
    MouseGrab& operator=(const MouseGrab&) = delete;

private:
    WindowCanvas* m_canvas = nullptr;
};

} // namespace

bool buttonDownFlag()
{
    return g_buttonDown;
}

void setButtonDownFlag(bool down)
{
    g_buttonDown = down;
}

void noteMouseButton(const EventRecord& event)
{
    if (event.what == kMouseDownEvent)
        g_buttonDown = (event.modifiers & kContextClick) == 0;
    else if (event.what == kMouseUpEvent)
        g_buttonDown = false;
}

void dispatchWindowInput(EventRecord& event) noexcept
{
    noteMouseButton(event);
    dispatchViewEventGuarded(event);
}

bool stillDownStep()
{
    if (!g_buttonDown)
        return false;
    CApplication* application = CApplication::instance();
    if (application == nullptr)
        return g_buttonDown;
    const DrawingView* view = drawingState().preparedView;
    MouseGrab grab(view ? view->canvas() : nullptr);
    application->GetEventLoop().processStep(kTrackingWait);
    return g_buttonDown;
}

} // namespace pelrano
