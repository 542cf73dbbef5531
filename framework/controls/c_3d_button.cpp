#include "framework/controls/c_3d_button.h"

#include <QString>

#include <chrono>

#include "framework/drawing/drawing_clip.h"
#include "framework/drawing/drawing_text.h"
#include "framework/drawing/resource_picture.h"
#include "framework/loop/frame_clock.h"
#include "framework/windows/c_application.h"
#include "framework/windows/mouse_tracking.h"
#include "platform/event_loop.h"

namespace pelrano {

namespace {

constexpr std::uint16_t kFacePictures = 2000;
constexpr std::uint16_t kPressedPictures = 2010;
constexpr std::uint16_t kDisabledPictures = 2020;

// Lets the loop run until `at` on the framework's clock.
void waitUntil(FrameClock::TimePoint at)
{
    CApplication* application = CApplication::instance();
    if (application == nullptr)
        return;
    FrameClock& clock = frameClock();
    for (auto now = clock.now(); now < at; now = clock.now())
        clock.step(application->GetEventLoop(), std::chrono::ceil<std::chrono::milliseconds>(at - now));
}

} // namespace

ClassId C3DButton::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

C3DButton::C3DButton(CView* enclosure, CBureaucrat* nextHandler, std::int32_t left, std::int32_t top,
                     std::int32_t width, std::int32_t height)
    : CPane(enclosure, nextHandler, width, height, left, top, SizingMode::fixed, SizingMode::fixed)
{
    CPane::SetAcceptsClicks(true);
}

C3DButton* C3DButton::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<C3DButton*>(CPane::IsA(id));
}

void C3DButton::GetButtonRect(Rect& rect)
{
    GetFrame(rect);
    FrameToDrawingRect(rect);
}

bool C3DButton::TrackPress(std::int32_t h, std::int32_t v)
{
    Prepare();
    Rect button;
    GetButtonRect(button);
    if (!pointInRect(h, v, button))
        return false;
    DrawButton(true);
    const FrameClock::TimePoint pressedAt = frameClock().now();
    bool inside = true;
    while (stillDownStep()) {
        Prepare();
        Point mouse;
        getMouse(mouse);
        const bool now = pointInRect(mouse, button);
        if (now != inside) {
            inside = now;
            DrawButton(inside);
        }
    }
    if (inside) {
        waitUntil(pressedAt + std::chrono::milliseconds(kMinimumPressedMs));
        DrawButton(false);
    }
    return inside;
}

void C3DButton::DoCommand()
{
    if (m_command != 0)
        ExecuteCommand(m_command);
}

void C3DButton::DrawButton(bool pressed)
{
    Prepare();
    Rect frame;
    GetFrame(frame);
    DrawFace(frame, pressed);
    DrawTitle();
}

void C3DButton::drawSlices(std::uint16_t first, const Rect& rect)
{
    DrawingContext* context = drawingState().context;
    if (context == nullptr)
        return;
    drawThreeSliceImage(controlPicture(first), controlPicture(first + 1), controlPicture(first + 2), *context,
                        rect.left, rect.top, rect.width(), rect.height());
}

void C3DButton::DrawFace(const Rect& rect, bool pressed)
{
    drawSlices(pressed ? kPressedPictures : WantsClicks() ? kFacePictures : kDisabledPictures, rect);
}

void C3DButton::drawCentredTitle(std::int32_t baseline)
{
    Rect frame;
    GetFrame(frame);
    const std::u16string& text = m_title.text();
    const std::int32_t width = textWidth(text);
    moveTo(frame.left + (frame.width() - width) / 2, baseline);
    drawStringAtPen(text);
}

void C3DButton::DrawTitle()
{
    if (m_title.isEmpty())
        return;
    setForeColor(WantsClicks() ? 0 : kDisabledText);
    setTextFont(2);
    setTextSize(13);
    setTextStyle(kStyleBold);
    Rect frame;
    GetFrame(frame);
    drawCentredTitle(frame.bottom - 8);
    setTextStyle(0);
    setForeColor(0);
}

void C3DButton::SetTitle(const UString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    Refresh();
}

std::string C3DButton::DumpText() const
{
    return QString::fromStdU16String(m_title.text()).toStdString();
}

void C3DButton::SetTitleC(const char* title)
{
    SetTitle(UString(title != nullptr ? title : ""));
}

void C3DButton::SetAcceptsClicks(bool wants)
{
    if (wants != WantsClicks())
        Refresh();
    CPane::SetAcceptsClicks(wants);
}

void C3DButton::HandleClick(const EventRecord&, std::int32_t h, std::int32_t v, std::uint32_t, std::uint32_t)
{
    if (TrackPress(h, v))
        DoCommand();
}

void C3DButton::Draw(const Rect&)
{
    DrawButton(false);
    if (keyboard_walk::isFocus(*this)) {
        Rect frame;
        GetFrame(frame);
        frameFocus(frame, 2);
    }
}

void C3DButton::PressFromKeyboard()
{
    DrawButton(true);
    waitUntil(frameClock().now() + std::chrono::milliseconds(kMinimumPressedMs));
    DrawButton(false);
    Refresh();
    DoCommand();
}

} // namespace pelrano
