/*
 * Draws a still picture or a timed animation in a pane, and builds a clickable icon button on top
 * of that. SetAnimation loads the pictures and registers an idle chore; the chore calls
 * AdvanceFrame, which calls Draw once the interval has passed, and Draw gets its picture from
 * GetFrameImage, where the frame index moves on. A still picture takes precedence over the
 * animation. The button reuses this drawing and overrides the draw mode, so that its enabled state
 * decides how the picture looks.
 */
#include "framework/controls/c_image_pane.h"

#include <chrono>

#include "framework/drawing/drawing_state.h"
#include "framework/drawing/resource_picture.h"
#include "framework/loop/event_record.h"
#include "framework/loop/frame_clock.h"
#include "framework/loop/virtual_keys.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_bureaucrat.h"

namespace pelrano {

namespace {

constexpr ColourValue kIconFrameColour = makeRGB(0xA0, 0xA0, 0xA0);

std::int64_t frameMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(frameClock().now().time_since_epoch())
        .count();
}

// Ticks (1/60 s) of a wait in milliseconds, rounded up.
std::int32_t ticksOf(std::int32_t milliseconds)
{
    // 20 ms gives (1200 + 999) / 1000 = 2 ticks, not 1, so the chore is not asked for before the
    // wait is over. The 32-bit product holds for waits up to about 35.7 million ms, close to ten
    // hours.
    return (milliseconds * 60 + 999) / 1000;
}

} // namespace

void CImagePaneChore::RunChore(std::int32_t* sleep)
{
    *sleep = ticksOf(m_pane->GetInterval());
    // The wait is read from the pane at each run, so an interval changed by a later SetAnimation
    // counts from the next run on.
    m_pane->AdvanceFrame();
}

ClassId CImagePane::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CImagePane::CImagePane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                       std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing)
    : CPane(enclosure, nextHandler, width, height, h, v, hSizing, vSizing)
{
}

CImagePane::~CImagePane()
{
    // The application was given a plain pointer to the chore, so the chore has to leave its list
    // here, before m_chore is destroyed with the other members.
    if (m_chore)
        if (CApplication* application = CApplication::instance())
            application->RemoveIdleChore(m_chore.get());
}

CImagePane* CImagePane::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CImagePane*>(CPane::IsA(id));
}

bool CImagePane::SetImage(std::unique_ptr<ImageObject> image)
{
    m_image = std::move(image);
    // The natural size is the new picture's (0 x 0 without one).
    m_imageWidth = 0;
    m_imageHeight = 0;
    if (m_image)
        getImageSize(m_image.get(), m_imageWidth, m_imageHeight);
    Refresh();
    return m_image != nullptr;
}

bool CImagePane::SetPictureResource(std::uint16_t id)
{
    // SetImage measures the picture again, so the size members end up matching the picture held. A
    // failed load drops the previous picture too and leaves 0 x 0.
    return SetImage(loadResourcePicture(id, m_imageWidth, m_imageHeight));
}

bool CImagePane::SetImageData(const std::uint8_t* bytes, std::size_t length)
{
    auto image = loadImageFromMemory(bytes, length, m_imageWidth, m_imageHeight);
    // An object that came back without pixels counts as a failed decoding: the pane then holds no
    // still picture and the answer is false.
    if (image != nullptr && image->image.isNull())
        image.reset();
    return SetImage(std::move(image));
}

void CImagePane::Rotate90()
{
    if (!m_image)
        return;
    rotateImage(*m_image);
    std::swap(m_imageWidth, m_imageHeight);
}

void CImagePane::GetNaturalSize(std::int32_t& width, std::int32_t& height) const
{
    width = m_imageWidth;
    height = m_imageHeight;
}

void CImagePane::SetAcceptsClicks(bool wants)
{
    CPane::SetAcceptsClicks(wants);
    // The look can depend on this flag: an IconButton draws faded while it takes no clicks.
    Refresh();
}

bool CImagePane::SetAnimation(std::uint16_t first, std::int32_t count, std::int32_t interval)
{
    m_pictures.clear();
    m_pictures.reserve(10);
    for (std::int32_t i = 0; i < count; ++i) {
        auto picture =
            loadResourcePicture(static_cast<std::uint16_t>(first + i), m_imageWidth, m_imageHeight);
        if (picture == nullptr)
            return false;
        m_pictures.push_back(std::make_unique<ImageCache>(std::move(picture)));
    }
    m_interval = interval;
    m_frame = 0;
    // With zero as the last time, the next check finds the interval passed as soon as the clock
    // reads more than the interval.
    m_lastFrameTime = 0;
    // The chore is made and registered once. A second SetAnimation reuses it, so the application
    // does not get it twice.
    if (!m_chore) {
        m_chore = std::make_unique<CImagePaneChore>(*this);
        if (CApplication* application = CApplication::instance())
            application->AddIdleChore(m_chore.get());
    }
    return true;
}

void CImagePane::AdvanceFrame()
{
    // The comparison is strict: with an interval of 100, a frame is due after 101 ms, not after
    // 100. m_lastFrameTime must stay untouched here, or GetFrameImage, called from Draw, would
    // find nothing due and the animation would stand still.
    if (!IsShownOnScreen() || frameMillis() - m_lastFrameTime <= m_interval)
        return;
    Rect frame;
    GetFrame(frame);
    Prepare();
    Draw(frame);
}

const ImageObject* CImagePane::GetFrameImage()
{
    if (m_pictures.empty())
        return nullptr;
    const std::int64_t now = frameMillis();
    // Whatever causes the drawing, the animation moves by at most one picture per interval. After
    // a long pause it goes on with the next picture and skips none.
    if (now - m_lastFrameTime > m_interval) {
        m_lastFrameTime = now;
        ++m_frame;
    }
    // With three pictures the index runs 0, 1, 2 and then from 3 back to 0. The check comes after
    // the step, so the access below stays in range.
    if (m_frame >= CountPictures())
        m_frame = 0;
    return m_pictures[static_cast<std::size_t>(m_frame)]->Picture();
}

void CImagePane::Draw(const Rect&)
{
    const ImageObject* picture = m_image ? m_image.get() : GetFrameImage();
    DrawingContext* context = drawingState().context;
    if (picture == nullptr || context == nullptr)
        return;
    Prepare();
    Rect r;
    GetFrame(r);
    if (IsPrinting()) {
        // An edge at 100 becomes 138.9 and is cut to 138. Only the frame grows: a picture that is
        // not stretched keeps its natural size and is centred in the larger frame.
        r = {truncateToInt32(r.left * kPrintFactor), truncateToInt32(r.top * kPrintFactor),
             truncateToInt32(r.right * kPrintFactor), truncateToInt32(r.bottom * kPrintFactor)};
        const Point origin = GetPosition();
        const DrawingScale scale = drawingState().scale;
        context->setWindowOrigin({truncateToInt32(origin.h * static_cast<double>(scale.h)),
                                  truncateToInt32(origin.v * static_cast<double>(scale.v))});
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    getImageSize(picture, width, height);
    // Centred, a picture 32 wide in a frame 40 wide starts 4 in from the left; one 50 wide starts
    // at -5 and reaches past both sides. HasDrawMode is virtual, which is how a subclass changes
    // the look without its own drawing code.
    if (m_stretch)
        drawImage(picture, *context, r.left, r.top, r.width(), r.height(), HasDrawMode());
    else
        drawImage(picture, *context, r.left + (r.width() - width) / 2, r.top + (r.height() - height) / 2,
                  width, height, HasDrawMode());
}

IconButton::IconButton(std::uint16_t resourceId, std::int32_t command, CView* enclosure,
                       CBureaucrat* nextHandler, std::int32_t width, std::int32_t height, std::int32_t left,
                       std::int32_t top)
    : CImagePane(enclosure, nextHandler, width, height, left, top, SizingMode::fixed, SizingMode::fixed),
      m_command(command)
{
    // The result is not checked: without its picture the button still takes clicks and sends its
    // command.
    SetPictureResource(resourceId);
    SetStretch(false);
    auto border = std::make_unique<CPaneBorder>(0xF);
    border->SetColor(kIconFrameColour);
    SetBorder(std::move(border));
    SetAcceptsClicks(true);
}

void IconButton::HandleClick(const EventRecord&, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t)
{
    ExecuteCommand(m_command);
}

void IconButton::HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    // A call without an event counts as unmodified. Space with Shift, Control or Alt is passed on
    // like any other key.
    const bool plain = event == nullptr || (event->modifiers & (kShiftKey | kControlKey | kAltKey)) == 0;
    if (plain && keyCode == kVkSpace && WantsClicks()) {
        ExecuteCommand(m_command);
        return;
    }
    CImagePane::HandleKeyDown(character, keyCode, event);
}

void IconButton::Draw(const Rect& area)
{
    CImagePane::Draw(area);
    // The mark is drawn after the picture so that it lies on top of it.
    if (currentCommandTarget() == this) {
        Rect frame;
        GetFrame(frame);
        Prepare();
        frameFocus(frame, 1);
    }
}

bool IconButton::BecomeTarget(bool become)
{
    const bool done = CImagePane::BecomeTarget(become);
    // Redraws on gaining as well as on losing the target, whatever the base answered, so that no
    // old focus mark stays behind.
    Refresh();
    return done;
}

int IconButton::DrawMode() const
{
    if (!WantsClicks())
        return kDrawFaded;
    // The qualified call is needed: this class's HasDrawMode forwards to DrawMode, so an
    // unqualified one would recurse without end.
    return CImagePane::HasDrawMode();
}

} // namespace pelrano
