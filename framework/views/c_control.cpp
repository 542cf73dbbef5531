/*
 * Ties a pane to a native Qt widget that it owns and keeps the two in step. AttachNative installs
 * the widget; moves, resizes and changes of activity or click acceptance then go to the base class
 * first and to syncWidget after it, which copies the resulting frame and enabled state. Clicks
 * travel the other way, from the Qt button to ControlClicked. The value and title are kept in the
 * widget, so without one they read as 0 and empty.
 */
#include "framework/views/c_control.h"

#include <algorithm>
#include <cstring>

#include <QAbstractButton>
#include <QEvent>

#include "framework/drawing/drawing_text.h"
#include "framework/loop/notification_code.h"
#include "framework/windows/window_canvas.h"

namespace pelrano {

namespace {

// Gives the keyboard focus back to the canvas when a click left it on the widget, so the
// current command target keeps receiving the keys.
class FocusKeeper : public QObject {
public:
    explicit FocusKeeper(QWidget* widget) : QObject(widget) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::FocusIn) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->hasFocus() && widget->parentWidget() != nullptr)
                widget->parentWidget()->setFocus(Qt::OtherFocusReason);
        }
        // False lets the event go on to the widget, which still has to see the release to count as
        // clicked.
        return false;
    }
};

} // namespace

ClassId CControl::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CControl::CControl() = default;

CControl::~CControl()
{
    delete m_widget.data();
}

CControl* CControl::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CControl*>(CPane::IsA(id));
}

void CControl::AttachNative(QWidget* widget)
{
    // The old widget is deleted before the new one is stored, so the one passed must not be the
    // one already attached.
    delete m_widget.data();
    m_widget = widget;
    if (widget == nullptr)
        return;
    widget->setFocusPolicy(Qt::NoFocus);
    widget->installEventFilter(new FocusKeeper(widget));
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // The button is also the connection's context, so the lambda ends with it and cannot
        // outlive the control, whose destructor deletes the button. Qt does not emit clicked for
        // setChecked, so SetValue never comes back through here.
        QObject::connect(button, &QAbstractButton::clicked, button, [this] {
            if (IsActive() && WantsClicks())
                ControlClicked(7);
        });
    }
    syncWidget();
    widget->raise();
}

void CControl::syncWidget()
{
    if (!m_widget)
        return;
    Rect frame;
    GetFrame(frame);
    FrameToWindowRect(frame);
    m_widget->setGeometry(frame.toQRect());
    m_widget->setEnabled(IsActive() && WantsClicks());
}

void CControl::SetValue(std::int32_t value)
{
    Prepare();
    if (auto* button = qobject_cast<QAbstractButton*>(m_widget.data()))
        button->setChecked(value != 0);
    // Dependents get the value as passed, even when nothing changed: SetValue(5) on a checkable
    // button announces 5, while GetValue then answers 1.
    NotifyDependents(kControlValueChanged, &value);
}

std::int32_t CControl::GetValue() const
{
    const auto* button = qobject_cast<const QAbstractButton*>(m_widget.data());
    return button != nullptr && button->isChecked() ? 1 : 0;
}

void CControl::SetTitleC(const char* title)
{
    // Builds a length byte followed by the characters, with no terminator: "OK" becomes 2, 'O',
    // 'K'. Longer titles are cut at 255, the most the byte can hold, and null gives an empty
    // title.
    unsigned char text[256];
    const std::size_t length = std::min<std::size_t>(title != nullptr ? std::strlen(title) : 0, 255);
    text[0] = static_cast<unsigned char>(length);
    if (length > 0)
        std::memcpy(text + 1, title, length);
    SetTitle(text);
}

void CControl::SetTitle(const unsigned char* title)
{
    Prepare();
    if (!m_widget || title == nullptr)
        return;
    const QString text = fromAnsi(std::string_view(reinterpret_cast<const char*>(title + 1), title[0]));
    if (auto* button = qobject_cast<QAbstractButton*>(m_widget.data()))
        button->setText(text);
    else
        m_widget->setWindowTitle(text);
}

// The caller's buffer must hold 254 bytes: the length byte and up to 253 characters. No terminator
// is written.
void CControl::GetTitle(unsigned char* title) const
{
    title[0] = 0;
    if (!m_widget)
        return;
    const auto* button = qobject_cast<const QAbstractButton*>(m_widget.data());
    const QByteArray text = (button != nullptr ? button->text() : m_widget->windowTitle()).toLatin1();
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(text.size()), 253);
    title[0] = static_cast<unsigned char>(length);
    std::memcpy(title + 1, text.constData(), length);
}

void CControl::Show()
{
    if (IsVisible())
        return;
    Prepare();
    CView::Show();
}

void CControl::Hide()
{
    if (!IsVisible())
        return;
    Prepare();
    CView::Hide();
}

void CControl::Activate()
{
    if (activeFlag())
        return;
    // The base class must change the state first, because syncWidget reads IsActive. The resets
    // around Refresh keep Prepare from returning early on a view prepared under the old state.
    CView::Activate();
    resetPreparedView();
    syncWidget();
    Refresh();
    resetPreparedView();
}

void CControl::Deactivate()
{
    if (!activeFlag())
        return;
    CView::Deactivate();
    resetPreparedView();
    syncWidget();
    Refresh();
    resetPreparedView();
}

void CControl::SetAcceptsClicks(bool wants)
{
    CPane::SetAcceptsClicks(wants);
    syncWidget();
}

void CControl::Prepare()
{
    if (isPreparedView(this))
        return;
    CView::Prepare();
    if (IsPrinting())
        PrepareForPrint();
}

void CControl::Offset(std::int32_t dh, std::int32_t dv, bool redraw)
{
    CPane::Offset(dh, dv, redraw);
    syncWidget();
    resetPreparedView();
}

void CControl::ChangeSize(const Rect& delta, bool redraw)
{
    CPane::ChangeSize(delta, redraw);
    syncWidget();
}

void CControl::Draw(const Rect&)
{
    // The widget paints itself when Qt gets to it; this only schedules that.
    if (m_widget)
        m_widget->update();
}

void CControl::callAction(std::int16_t part)
{
    if (m_action)
        m_action(*this, part);
}

} // namespace pelrano
