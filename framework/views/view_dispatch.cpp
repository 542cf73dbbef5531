#include "framework/views/view_dispatch.h"

#include "framework/views/c_view.h"

#include "framework/views/view_window.h"
#include <utility>

namespace pelrano {

namespace {

std::exception_ptr& keptFailure()
{
    static std::exception_ptr failure;
    return failure;
}

bool isSpecialClick(const EventRecord& event)
{
    return (event.modifiers & (kContextClick | kSpecialClick)) != 0;
}

void dispatchMouseDown(EventRecord& event)
{
    CView* windowView = event.window != nullptr ? event.window->windowView() : nullptr;
    if (windowView == nullptr)
        return;
    const EventRecord screenRecord = event;
    // The click may open a modal session that a quit ends by deleting the clicked window.
    const HeldViewWindow held(event.window);
    windowView->RouteClick(event);
    ViewWindow* window = held.get();
    if (window == nullptr || isSpecialClick(screenRecord))
        return;
    const Point client = window->screenToClient(screenRecord.where);
    if (client.h == -1 || client.v == -1)
        return;
    setLastMouseDown(screenRecord);
}

} // namespace

void dispatchViewEvent(EventRecord& event)
{
    switch (event.what) {
    case kMouseDownEvent:
        dispatchMouseDown(event);
        break;
    case kMouseUpEvent:
        if (CView* view = lastClickedView())
            view->HandleMouseUp(event);
        if (!isSpecialClick(event))
            setLastMouseUp(event);
        break;
    case kKeyDownEvent:
    case kKeyRepeatEvent:
    case kKeyUpEvent:
        if (CBureaucrat* target = currentCommandTarget()) {
            const char16_t character = eventCharacter(event);
            const std::int32_t keyCode = eventKeyCode(event);
            if (event.what == kKeyDownEvent)
                target->HandleKeyDown(character, keyCode, &event);
            else if (event.what == kKeyRepeatEvent)
                target->HandleKeyRepeat(character, keyCode, &event);
            else
                target->HandleKeyUp(character, keyCode, &event);
        }
        break;
    default:
        break;
    }
}

void dispatchViewEventGuarded(EventRecord& event) noexcept
{
    try {
        dispatchViewEvent(event);
    } catch (...) {
        keptFailure() = std::current_exception();
    }
}

void raiseKeptInputFailure()
{
    if (std::exception_ptr failure = std::exchange(keptFailure(), nullptr))
        std::rethrow_exception(failure);
}

} // namespace pelrano
