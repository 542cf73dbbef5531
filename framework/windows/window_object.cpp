#include "framework/windows/window_object.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "framework/drawing/drawing_state.h"
#include "framework/loop/event_record.h"
#include "framework/views/c_view.h"
#include "framework/views/view_window.h"
#include "framework/windows/window_canvas.h"

namespace pelrano {

namespace {

// The two words a linked widget carries: the program's mark and the object.
constexpr char kInstanceProperty[] = "pelranoInstance";
constexpr char kObjectProperty[] = "pelranoWindowObject";

// The program's mark: an address only this process has.
quintptr programInstance()
{
    static const char mark = 0;
    return reinterpret_cast<quintptr>(&mark);
}

QPointer<QWidget>& mainFrame()
{
    static QPointer<QWidget> window;
    return window;
}

QWidget* nativeWindowOf(const EventRecord& event)
{
    return event.window ? event.window->canvas() : nullptr;
}

} // namespace

void setMainFrameWindow(QWidget* window)
{
    mainFrame() = window;
}

QWidget* mainFrameWindow()
{
    return mainFrame().data();
}

void attachWindowObject(QWidget* window, CView* object)
{
    if (window == nullptr)
        return;
    window->setProperty(kInstanceProperty, QVariant::fromValue(programInstance()));
    window->setProperty(kObjectProperty, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

CView* windowObject(const QWidget* window)
{
    if (window == nullptr || window->property(kInstanceProperty).value<quintptr>() != programInstance())
        return nullptr;
    return reinterpret_cast<CView*>(window->property(kObjectProperty).value<quintptr>());
}

ViewWindow* findWindowObject(const QWidget* window)
{
    // Every framework window links itself to its canvas, so the object of the widget is the
    // window whose native window it is, when it is a window at all.
    auto* candidate = dynamic_cast<ViewWindow*>(windowObject(window));
    return candidate && candidate->canvas() == window ? candidate : nullptr;
}

QWidget* frameworkWindowOf(QWidget* window)
{
    for (QWidget* w = window; w != nullptr && w != mainFrameWindow(); w = w->parentWidget())
        if (dynamic_cast<ViewWindow*>(windowObject(w)) != nullptr)
            return w;
    return nullptr;
}

CView* eventWindowObject(const EventRecord& event)
{
    return windowObject(nativeWindowOf(event));
}

ViewWindow* eventWindow(const EventRecord& event)
{
    QWidget* native = nativeWindowOf(event);
    if (native == nullptr || native == mainFrameWindow())
        return nullptr;
    QWidget* window = frameworkWindowOf(native);
    return window ? findWindowObject(window) : nullptr;
}

void setArrowCursor()
{
    const DrawingView* view = drawingState().preparedView;
    if (WindowCanvas* canvas = view ? view->canvas() : nullptr; canvas != nullptr && onMainThread())
        canvas->setCursor(Qt::ArrowCursor);
}

} // namespace pelrano
