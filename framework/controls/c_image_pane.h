#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/text/core_class.h"
#include "framework/drawing/image_object.h"
#include "framework/loop/c_chore.h"
#include "framework/windows/c_pane.h"

namespace pelrano {

class CImagePane;

// One picture of an animation; deleting the entry releases the picture.
class ImageCache : public CoreClass {
public:
    explicit ImageCache(std::unique_ptr<ImageObject> picture) : m_picture(std::move(picture)) {}
    const ImageObject* Picture() const { return m_picture.get(); }

private:
    std::unique_ptr<ImageObject> m_picture;
};

// The idle chore that moves an image pane's animation on: it asks for the next run after the
// pane's interval and lets the pane draw when a frame is due.
class CImagePaneChore : public CChore {
public:
    explicit CImagePaneChore(CImagePane& pane) : m_pane(&pane) {}
    void RunChore(std::int32_t* sleep) override;

private:
    CImagePane* m_pane; // not owned
};

// A pane showing a decoded picture, stretched over the frame (default) or at its natural size
// centred, normally, grey or faded; or, without a still picture, an animation of resource
// pictures whose frame moves on when a drawing finds the interval passed on the framework's
// clock (frame_clock.h). An idle chore, registered while the pane animates, triggers those
// drawings. Printed, the frame grows by the factor 1.389. Main thread.
class CImagePane : public CPane {
public:
    static constexpr double kPrintFactor = 1.389;

    CImagePane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
               std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing);
    // Releases the image and the pictures; the chore leaves the application's idle chores.
    ~CImagePane() override;

    CImagePane* IsA(ClassId id) override;

    virtual void SetDrawMode(int mode) { m_drawMode = mode; }
    // Loads the pictures first .. first + count - 1 and starts the animation with an interval
    // in milliseconds. False when one cannot be loaded (the animation is not started then).
    virtual bool SetAnimation(std::uint16_t first, std::int32_t count, std::int32_t interval);
    // Replaces (and takes) the still picture and refreshes; true when it is not null.
    virtual bool SetImage(std::unique_ptr<ImageObject> image);
    virtual const ImageObject* GetImage() const { return m_image.get(); }
    virtual bool SetPictureResource(std::uint16_t id);
    // Decodes image bytes as the still picture.
    virtual bool SetImageData(const std::uint8_t* bytes, std::size_t length);
    // Turns the still picture by 90 degrees; the natural size swaps.
    virtual void Rotate90();
    // When shown on screen and the interval has passed since the last frame change: draws.
    virtual void AdvanceFrame();
    // The animation's current picture, moving on when the interval has passed; null without
    // pictures.
    virtual const ImageObject* GetFrameImage();
    // The drawing mode: 0 normal, kDrawGrey, kDrawFaded.
    virtual int HasDrawMode() const { return m_drawMode != 0 ? kDrawGrey : 0; }

    void SetAcceptsClicks(bool wants) override;
    void Draw(const Rect& area) override;

    void SetStretch(bool stretch) { m_stretch = stretch; }
    void GetNaturalSize(std::int32_t& width, std::int32_t& height) const;
    std::int32_t GetInterval() const { return m_interval; }
    std::int32_t GetFrameIndex() const { return m_frame; }
    std::int32_t CountPictures() const { return static_cast<std::int32_t>(m_pictures.size()); }

    static ClassId classId();

private:
    std::unique_ptr<ImageObject> m_image;
    std::int32_t m_imageWidth = 0;
    std::int32_t m_imageHeight = 0;
    int m_drawMode = 0;
    bool m_stretch = true;
    std::unique_ptr<CImagePaneChore> m_chore;
    std::vector<std::unique_ptr<ImageCache>> m_pictures;
    std::int32_t m_interval = 0;
    std::int64_t m_lastFrameTime = 0;
    std::int32_t m_frame = 0;
};

// A picture button: a fixed image pane showing a resource picture at its natural size,
// centred, in a grey (0xA0A0A0) one-pixel frame; a click sends its command at once (no press
// tracking). Disabled (not accepting clicks) it draws the picture faded. Main thread.
class IconButton : public CImagePane {
public:
    IconButton(std::uint16_t resourceId, std::int32_t command, CView* enclosure, CBureaucrat* nextHandler,
               std::int32_t width, std::int32_t height, std::int32_t left, std::int32_t top);

    void HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                     std::uint32_t when) override;
    // While the button is the command target (a dialog that lets it be one, SetCanBeTarget) and
    // takes clicks, Space sends its command; every other key goes up the chain.
    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override;
    // The picture, and while the button is the command target the focus mark inside its edge.
    void Draw(const Rect& area) override;
    // Redraws for the focus mark.
    bool BecomeTarget(bool become) override;
    // Enabled: the image pane's mode; disabled: faded.
    int DrawMode() const;
    int HasDrawMode() const override { return DrawMode(); }
    std::int32_t GetCommand() const { return m_command; }

private:
    std::int32_t m_command;
};

} // namespace pelrano
