/*
 * Holds one picture with its pixel size and paints it into the pane's frame. SetImageData decodes
 * and passes the result to SetImage, which is where the picture and its cached size are replaced
 * together; Draw relies on that size for centring.
 */
#include "framework/c_image_pane.h"

#include "framework/drawing_state.h"

namespace pelrano {

CImagePane::CImagePane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                       std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing)
    : CPane(enclosure, nextHandler, width, height, h, v, hSizing, vSizing)
{
}

bool CImagePane::SetImageData(const std::uint8_t* bytes, std::size_t length)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::unique_ptr<ImageObject> image = loadImageFromMemory(bytes, length, width, height);
    // Noted before the move, which leaves image null. A null result still goes to SetImage and
    // removes the old picture.
    const bool made = image != nullptr;
    SetImage(std::move(image));
    return made;
}

void CImagePane::SetImage(std::unique_ptr<ImageObject> image)
{
    m_image = std::move(image);
    getImageSize(m_image.get(), m_imageWidth, m_imageHeight);
    Refresh();
}

void CImagePane::Rotate90()
{
    if (m_image == nullptr)
        return;
    rotateImage(*m_image);
    // The cached size must follow the turn: 640 x 480 becomes 480 x 640.
    std::swap(m_imageWidth, m_imageHeight);
}

void CImagePane::Draw(const Rect&)
{
    DrawingContext* context = drawingState().context;
    if (m_image == nullptr || context == nullptr)
        return;
    Rect frame;
    GetFrame(frame);
    Rect target = frame;
    if (!m_stretch) {
        // In a frame 100 wide a picture of 40 runs from 30 to 70; one of 140 runs from -20 to 120,
        // past both edges.
        target.left = frame.left + (frame.width() - m_imageWidth) / 2;
        target.top = frame.top + (frame.height() - m_imageHeight) / 2;
        target.right = target.left + m_imageWidth;
        target.bottom = target.top + m_imageHeight;
    }
    // Pane units to the context's units (device dots while printing), as the other drawing
    // operations do.
    target = scaleRectForDrawing(target);
    if (target.isEmpty())
        return;
    drawImage(m_image.get(), *context, target.left, target.top, target.width(), target.height(), m_drawMode);
}

} // namespace pelrano
