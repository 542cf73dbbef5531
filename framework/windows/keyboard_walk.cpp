#include "framework/windows/keyboard_walk.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <vector>

#include "framework/loop/virtual_keys.h"
#include "framework/memory/c_list.h"
#include "framework/views/c_view.h"
#include "framework/windows/c_bureaucrat.h"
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
    FieldFocuser focuser;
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

bool isPressable(const CView& view)
{
    return dynamic_cast<const KeyboardPressable*>(&view) != nullptr;
}

// A view that can be the command target and is no window: a text field.
bool isField(const CView& view)
{
    return !isPressable(view) && view.CanBeTarget() && dynamic_cast<const CWindow*>(&view) == nullptr;
}

// The pressables (and with `fields` the fields) below `view`, in build order.
void collectStops(CView& view, bool fields, std::vector<CView*>& out)
{
    if (isPressable(view) || (fields && isField(view)))
        out.push_back(&view);
    if (CList<CView>* subviews = view.GetSubviews()) {
        for (std::int32_t i = 1; i <= subviews->GetNumItems(); ++i)
            collectStops(*subviews->ItemAt(i), fields, out);
    }
}

// The command target when it is a field of the window's walk, else null.
CView* targetField(const std::vector<CView*>& list)
{
    auto* target = dynamic_cast<CView*>(currentCommandTarget());
    if (target == nullptr || !isField(*target))
        return nullptr;
    for (CView* view : list) {
        if (view == target)
            return target;
    }
    return nullptr;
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

// Moves the command target along with the walk: onto a field through the focuser, onto a
// pressable back to the window. False when the field being left refused to let go.
bool moveTarget(CWindow& window, WalkState& state, CView* next)
{
    if (next == nullptr)
        return true;
    if (isField(*next))
        return currentCommandTarget() == next || state.focuser(*next);
    if (auto* target = dynamic_cast<CView*>(currentCommandTarget()); target != nullptr && isField(*target))
        return window.BecomeTarget(true);
    return true;
}

void walk(CWindow& window, WalkState& state, int step)
{
    const bool fields = static_cast<bool>(state.focuser);
    std::vector<CView*> list;
    collectStops(window, fields, list);
    if (list.empty())
        return;
    // A field the user clicked into is where the walk goes on from.
    CView* current = state.focus;
    if (CView* field = fields ? targetField(list) : nullptr)
        current = field;
    std::ptrdiff_t from = step > 0 ? -1 : static_cast<std::ptrdiff_t>(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == current)
            from = static_cast<std::ptrdiff_t>(i);
    }
    CView* next = nextStop(list, from, step);
    if (fields && !moveTarget(window, state, next))
        return;
    setFocus(window, next);
}

} // namespace

void enable(CWindow& window, PageStepper stepper, FieldFocuser focuser)
{
    WalkState* state = stateOf(window);
    if (state == nullptr)
        state = new WalkState(window, &window.canvasWidget());
    state->stepper = std::move(stepper);
    state->focuser = std::move(focuser);
}

bool isEnabled(const CWindow& window)
{
    return stateOf(window) != nullptr;
}

bool isStop(const CView& view)
{
    if (!isPressable(view)) {
        const CWindow* window = isField(view) ? walkWindowOf(view) : nullptr;
        const WalkState* state = window != nullptr ? stateOf(*window) : nullptr;
        if (state == nullptr || !state->focuser)
            return false;
    }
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
    collectStops(const_cast<CWindow&>(window), static_cast<bool>(state->focuser), list);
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
        if (view == nullptr || !isStop(*view) || !isPressable(*view))
            return false;
        if (auto* target = dynamic_cast<CView*>(currentCommandTarget());
            state->focuser && target != nullptr && isField(*target))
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
