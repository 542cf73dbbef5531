#include "framework/windows/keyboard_walk.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <vector>

#include "framework/loop/virtual_keys.h"
#include "framework/memory/c_list.h"
#include "framework/views/c_view.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/input_translation.h"
#include "framework/windows/window_canvas.h"

namespace pelrano::keyboard_walk {

namespace {

// The walk's state, a child of the window's canvas so that it goes with the window. It also
// watches the canvas: Qt would take Tab and Shift+Tab to move its own focus between widgets,
// so they go to the framework's key handling first.
class WalkState : public QObject {
public:
    WalkState(CWindow& window, QObject* parent) : QObject(parent), m_window(window)
    {
        parent->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != parent() || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) ||
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0)
            return false;
        translateWindowInput(*key, m_window);
        return true;
    }
    PageStepper stepper;
    CView* focus = nullptr;

private:
    CWindow& m_window;
};

WalkState* stateOf(const CWindow& window)
{
    // The state has no meta-object of its own: it is found by its C++ type.
    for (QObject* child : window.canvasWidget().children()) {
        if (auto* state = dynamic_cast<WalkState*>(child))
            return state;
    }
    return nullptr;
}

const CWindow* walkWindowOf(const CView& view)
{
    for (const CView* at = &view; at != nullptr; at = at->GetEnclosure()) {
        if (const auto* window = dynamic_cast<const CWindow*>(at))
            return window;
    }
    return nullptr;
}

void collectPressables(CView& view, std::vector<CView*>& out)
{
    if (dynamic_cast<KeyboardPressable*>(&view) != nullptr)
        out.push_back(&view);
    if (CList<CView>* subviews = view.GetSubviews()) {
        for (std::int32_t i = 1; i <= subviews->GetNumItems(); ++i)
            collectPressables(*subviews->ItemAt(i), out);
    }
}

void redrawFocus(CView* view)
{
    if (auto* pane = dynamic_cast<CPane*>(view))
        pane->Refresh();
}

// The next stop after (or before) position `from` of the list, round the end; null for none.
CView* nextStop(const std::vector<CView*>& list, std::ptrdiff_t from, int step)
{
    const auto count = static_cast<std::ptrdiff_t>(list.size());
    for (std::ptrdiff_t n = 1; n <= count; ++n) {
        const std::ptrdiff_t at = ((from + step * n) % count + count) % count;
        if (isStop(*list[static_cast<std::size_t>(at)]))
            return list[static_cast<std::size_t>(at)];
    }
    return nullptr;
}

void walk(CWindow& window, WalkState& state, int step)
{
    std::vector<CView*> list;
    collectPressables(window, list);
    if (list.empty())
        return;
    std::ptrdiff_t from = step > 0 ? -1 : static_cast<std::ptrdiff_t>(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == state.focus)
            from = static_cast<std::ptrdiff_t>(i);
    }
    setFocus(window, nextStop(list, from, step));
}

} // namespace

void enable(CWindow& window, PageStepper stepper)
{
    WalkState* state = stateOf(window);
    if (state == nullptr)
        state = new WalkState(window, &window.canvasWidget());
    state->stepper = std::move(stepper);
}

bool isEnabled(const CWindow& window)
{
    return stateOf(window) != nullptr;
}

bool isStop(const CView& view)
{
    if (dynamic_cast<const KeyboardPressable*>(&view) == nullptr)
        return false;
    for (const CView* at = &view; at != nullptr; at = at->GetEnclosure()) {
        if (!at->IsVisible() || !at->WantsClicks())
            return false;
        if (dynamic_cast<const CWindow*>(at) != nullptr)
            return true;
    }
    return false;
}

CView* focus(const CWindow& window)
{
    const WalkState* state = stateOf(window);
    if (state == nullptr || state->focus == nullptr)
        return nullptr;
    // A focused view that left the window (deleted with its pane) is no focus.
    std::vector<CView*> list;
    collectPressables(const_cast<CWindow&>(window), list);
    for (CView* view : list) {
        if (view == state->focus)
            return view;
    }
    return nullptr;
}

void setFocus(CWindow& window, CView* view)
{
    WalkState* state = stateOf(window);
    if (state == nullptr)
        return;
    CView* old = focus(window);
    state->focus = view;
    if (old == view)
        return;
    redrawFocus(old);
    redrawFocus(view);
}

bool isFocus(const CView& view)
{
    const CWindow* window = walkWindowOf(view);
    if (window == nullptr)
        return false;
    const WalkState* state = stateOf(*window);
    return state != nullptr && state->focus == &view;
}

bool handleKey(CWindow& window, const EventRecord& event)
{
    WalkState* state = stateOf(window);
    if (state == nullptr || (event.what != kKeyDownEvent && event.what != kKeyRepeatEvent))
        return false;
    const std::int32_t key = eventKeyCode(event);
    const std::uint32_t modifiers = event.modifiers & (kShiftKey | kControlKey | kAltKey);
    const bool control = modifiers == kControlKey || modifiers == (kControlKey | kShiftKey);
    const bool shift = (modifiers & kShiftKey) != 0;
    if (key == kVkTab && (modifiers & ~kShiftKey) == 0) {
        walk(window, *state, shift ? -1 : 1);
        return true;
    }
    if (key == kVkSpace && modifiers == 0 && event.what == kKeyDownEvent) {
        CView* view = focus(window);
        if (view == nullptr || !isStop(*view))
            return false;
        dynamic_cast<KeyboardPressable*>(view)->PressFromKeyboard();
        return true;
    }
    int step = 0;
    if (control && key == kVkTab)
        step = shift ? -1 : 1;
    else if (modifiers == kControlKey && key == kVkPageDown)
        step = 1;
    else if (modifiers == kControlKey && key == kVkPageUp)
        step = -1;
    if (step == 0 || !state->stepper)
        return false;
    const PageStepper stepper = state->stepper;
    stepper(step);
    return true;
}

} // namespace pelrano::keyboard_walk
