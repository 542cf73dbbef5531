/*
 * Wraps a native Qt scroll bar so that the framework, not the widget, decides how far a click
 * scrolls. Actions of the widget are translated into scroll codes in onAction; HandleScrollMessage
 * then turns them into part codes for the action procedure or a distance for the thumb procedure.
 * The value and range live in the widget alone, and Init must have made it before they can be set.
 */
#include "framework/views/c_scroll_bar.h"

#include <QScrollBar>

#include "core/errors/c_exception.h"
#include "framework/views/c_scroll_pane.h"
#include "framework/windows/window_canvas.h"

namespace pelrano {

namespace {

} // namespace

ClassId CScrollBar::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CScrollBar* CScrollBar::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CScrollBar*>(CControl::IsA(id));
}

void CScrollBar::Init(CView* enclosure, CBureaucrat* nextHandler, Orientation orientation,
                      std::int32_t length, std::int32_t h, std::int32_t v)
{
    m_orientation = orientation;
    const bool horizontal = orientation == Orientation::horizontal;
    // The bar sticks to the edge it belongs to and stretches along it, so it keeps its thickness
    // when the enclosure is resized.
    CPane::Init(enclosure, nextHandler, horizontal ? length : kThickness, horizontal ? kThickness : length, h,
                v, horizontal ? SizingMode::stretch : SizingMode::followRight,
                horizontal ? SizingMode::followBottom : SizingMode::stretch);
    MakeNative(orientation, length);
}

void CScrollBar::MakeNative(Orientation orientation, std::int32_t)
{
    resetPreparedView();
    setVisibleFlag(false);
    SetAcceptsClicks(true);
    SetRepaintWholeOnResize(true);
    SetPrintClipMode(1);
    WindowCanvas* parent = canvas();
    // The canvas becomes the widget's parent, so the bar cannot be made before the enclosure has
    // one.
    failIfNull(parent);
    auto* bar =
        new QScrollBar(orientation == Orientation::horizontal ? Qt::Horizontal : Qt::Vertical, parent);
    bar->hide();
    // Without tracking the value stays at its old figure during a drag, which lets the released
    // thumb report the whole distance.
    bar->setTracking(false);
    // An empty range leaves nothing to scroll until SetMaxValue is called.
    bar->setRange(0, 0);
    // The widget is also the context object, so the connection ends with it. The lambda uses this
    // object directly.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this](int action) { onAction(action); });
    AttachNative(bar);
    // Visible with a visible enclosure; the widget itself shows once the window is shown.
    if (GetEnclosure() != nullptr && GetEnclosure()->IsVisible())
        Show();
}

QScrollBar* CScrollBar::NativeBar() const
{
    return static_cast<QScrollBar*>(NativeChild());
}

void CScrollBar::onAction(int action)
{
    QScrollBar* bar = NativeBar();
    if (action == QAbstractSlider::SliderMove) {
        // With tracking off the slider reports a move while it is dragged only through the
        // position; the move that reaches here with the slider up is the released thumb (or
        // a wheel turn over the bar).
        if (bar->isSliderDown())
            HandleScrollMessage(kThumbTrack, bar->sliderPosition());
        else
            HandleScrollMessage(kThumbPosition, bar->sliderPosition());
        return;
    }
    int code = -1;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        code = kLineUp;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        code = kLineDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = kPageUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = kPageDown;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = kToTop;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = kToBottom;
        break;
    default:
        return;
    }
    // The slider has already moved its position by its own step; the framework decides the
    // value, so the position goes back before the part is handled.
    bar->setSliderPosition(bar->value());
    // Qt takes the value from the slider position once this handler returns. With the position
    // reset, the bar moves only if the procedures set a new value.
    HandleScrollMessage(code, 0);
}

void CScrollBar::HandleScrollMessage(int code, std::int32_t position)
{
    // Indexed by scroll code: kLineUp (0) gives part 3 and kToBottom (7) gives part 6. The zeros
    // stand at the two thumb codes, which have no part.
    static constexpr std::int16_t kParts[] = {
        kScrollLineBack, kScrollLineForward, kScrollPageBack, kScrollPageForward, 0, 0,
        kScrollToStart,  kScrollToEnd};
    if (code == kThumbPosition) {
        // The old value has to be read before it is replaced: from 10 to a position of 25 the
        // thumb procedure gets 15.
        const std::int32_t old = GetValue();
        SetValue(position);
        CallThumbProc(position - old);
        return;
    }
    // The range test comes first, since kEndScroll (8) would read past the table's eight entries.
    if (code < 0 || code > kToBottom || kParts[code] == 0)
        return;
    callAction(kParts[code]);
}

void CScrollBar::CallThumbProc(std::int32_t delta)
{
    if (m_thumb)
        m_thumb(*this, delta);
}

void CScrollBar::HandleClick(const EventRecord&, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t)
{
    // Refreshes the range before further scrolling; an enclosure of another type is left alone.
    if (auto* pane = dynamic_cast<CScrollPane*>(GetEnclosure()))
        pane->AdjustScrollMax();
}

void CScrollBar::SetValue(std::int32_t value)
{
    // Setting the value in code does not raise the widget's action signal, so a scroll pane can
    // calibrate the bar without starting another scroll.
    if (QScrollBar* bar = NativeBar())
        bar->setValue(value);
}

std::int32_t CScrollBar::GetValue() const
{
    const QScrollBar* bar = NativeBar();
    return bar != nullptr ? bar->value() : 0;
}

void CScrollBar::SetMaxValue(std::int32_t value)
{
    // Qt clamps the current value to the new range, so lowering the maximum can also move the
    // thumb. A maximum below the minimum becomes the minimum.
    if (QScrollBar* bar = NativeBar())
        bar->setRange(bar->minimum(), value);
}

std::int32_t CScrollBar::GetMaxValue() const
{
    const QScrollBar* bar = NativeBar();
    return bar != nullptr ? bar->maximum() : 0;
}

void CScrollBar::SetMinValue(std::int32_t value)
{
    if (QScrollBar* bar = NativeBar())
        bar->setRange(value, bar->maximum());
}

std::int32_t CScrollBar::GetMinValue() const
{
    const QScrollBar* bar = NativeBar();
    return bar != nullptr ? bar->minimum() : 0;
}

} // namespace pelrano
