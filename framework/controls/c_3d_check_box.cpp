#include "framework/controls/c_3d_check_box.h"

#include "framework/drawing/drawing_text.h"
#include "framework/drawing/resource_picture.h"
#include "framework/loop/notification_code.h"
#include "framework/views/view_window.h"
#include "framework/windows/pane_redraw.h"

namespace pelrano {

namespace {

constexpr std::uint16_t kCheckedPicture = 2030;
constexpr std::uint16_t kUncheckedPicture = 2031;
constexpr std::uint16_t kRadioOffPicture = 3030;
constexpr std::uint16_t kRadioOnPicture = 3031;

void drawSquarePicture(std::uint16_t id, const Rect& square)
{
    if (DrawingContext* context = drawingState().context)
        drawImage(controlPicture(id), *context, square.left, square.top, square.width(), square.height(), 0);
}

} // namespace

ClassId C3DCheckBox::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

C3DCheckBox::C3DCheckBox(CView* enclosure, CBureaucrat* nextHandler, std::int32_t left, std::int32_t top,
                         std::int32_t width, std::int32_t height)
    : C3DButton(enclosure, nextHandler, left, top, width, height)
{
}

C3DCheckBox* C3DCheckBox::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<C3DCheckBox*>(C3DButton::IsA(id));
}

Rect C3DCheckBox::checkSquare() const
{
    Rect frame;
    GetFrame(frame);
    return {frame.left, frame.top, frame.left + frame.height(), frame.top + frame.height()};
}

void C3DCheckBox::SetTitleFont()
{
    Prepare();
    setTextFont(3);
    setTextSize(14);
}

std::int32_t C3DCheckBox::TitleOverflow()
{
    SetTitleFont();
    const std::int32_t width = textWidth(GetTitle().text());
    Rect frame;
    GetFrame(frame);
    // The title starts 3 pixels right of the square.
    return checkSquare().right + 3 + width - frame.right;
}

void C3DCheckBox::Draw(const Rect&)
{
    DrawCheck(m_checked);
    if (GetTitle().isEmpty())
        return;
    SetTitleFont();
    setForeColor(WantsClicks() ? 0 : kDisabledText);
    const Rect square = checkSquare();
    moveTo(square.right + 3, square.bottom - 3);
    drawStringAtPen(GetTitle().text());
    setForeColor(0);
}

void C3DCheckBox::DrawCheck(bool checked)
{
    Prepare();
    if (!WantsClicks())
        checked = false;
    const Rect square = checkSquare();
    ViewWindow* window = GetWindowHandle();
    if (window != nullptr && window->isTopLevel()) {
        const ColourValue before = getForeColor();
        setForeColor(kDialogBackground);
        paintRect(square);
        setForeColor(before);
    } else {
        eraseRect(square);
    }
    DrawCheckImage(checked);
}

void C3DCheckBox::DrawCheckImage(bool checked)
{
    drawSquarePicture(checked ? kCheckedPicture : kUncheckedPicture, checkSquare());
}

void C3DCheckBox::SetChecked(bool checked)
{
    if (checked == m_checked)
        return;
    m_checked = checked;
    std::int32_t value = checked ? 1 : 0;
    NotifyDependents(kControlValueChanged, &value);
    Refresh();
}

void C3DCheckBox::DoCommand()
{
    SetChecked(!m_checked);
    C3DButton::DoCommand();
}

void C3DCheckBox::DrawButton(bool pressed)
{
    DrawCheck(pressed ? !m_checked : m_checked);
}

ClassId C3DCheckRadioButton::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

C3DCheckRadioButton::C3DCheckRadioButton(CView* enclosure, CBureaucrat* nextHandler, std::int32_t left,
                                         std::int32_t top, std::int32_t width, std::int32_t height)
    : C3DCheckBox(enclosure, nextHandler, left, top, width, height)
{
}

C3DCheckRadioButton* C3DCheckRadioButton::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<C3DCheckRadioButton*>(C3DCheckBox::IsA(id));
}

void C3DCheckRadioButton::DoCommand()
{
    if (!IsChecked())
        C3DCheckBox::DoCommand();
}

void C3DCheckRadioButton::DrawCheckImage(bool checked)
{
    drawSquarePicture(checked ? kRadioOnPicture : kRadioOffPicture, checkSquare());
}

void C3DCheckRadioButton::SetChecked(bool checked)
{
    C3DCheckBox::SetChecked(checked);
    CView* enclosure = GetEnclosure();
    if (!checked || enclosure == nullptr)
        return;
    for (std::int32_t i = 1; i <= enclosure->CountSubviews(); ++i) {
        auto* other = dynamic_cast<C3DCheckRadioButton*>(enclosure->SubviewAt(i));
        if (other != nullptr && other != this && other->GetGroup() == m_group)
            other->SetChecked(false);
    }
}

} // namespace pelrano
