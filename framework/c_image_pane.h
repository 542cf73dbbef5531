#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/c_pane.h"
#include "framework/image_object.h"

namespace pelrano {

// A pane that shows one picture: stretched to its frame (the default) or at its own pixel
// size centred in the frame, in colour (draw mode 0) or in grey (kDrawGrey). The pane owns the
// picture; a new one replaces it. Main thread, except drawing into the print context.
class CImagePane : public CPane {
public:
    CImagePane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height, std::int32_t h,
               std::int32_t v, SizingMode hSizing, SizingMode vSizing);

    void SetDrawMode(int mode) { m_drawMode = mode; }
    int GetDrawMode() const { return m_drawMode; }
    void SetStretch(bool stretch) { m_stretch = stretch; }
    // Decodes the bytes (loadImageFromMemory) and replaces the picture; true when an image
    // object was made (bytes that cannot be decoded still make one, of 0 x 0 pixels).
    bool SetImageData(const std::uint8_t* bytes, std::size_t length);
    // Replaces the picture by one decoded elsewhere; null removes it.
    void SetImage(std::unique_ptr<ImageObject> image);
    // A quarter turn clockwise; width and height swap. Nothing without a picture.
    void Rotate90();
    std::int32_t ImageWidth() const { return m_imageWidth; }
    std::int32_t ImageHeight() const { return m_imageHeight; }
    const ImageObject* Image() const { return m_image.get(); }

    void Draw(const Rect& area) override;

private:
    std::unique_ptr<ImageObject> m_image;
    std::int32_t m_imageWidth = 0;
    std::int32_t m_imageHeight = 0;
    int m_drawMode = 0;
    bool m_stretch = true;
};

} // namespace pelrano
