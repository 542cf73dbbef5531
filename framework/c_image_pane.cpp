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
    std::swap(m_imageWidth, m_imageHeight);
}

void CImagePane::Draw(const Rect&)
{
    DrawingContext* context = drawingState().context;
    if (m_image == nullptr || context == nullptr)
        return;
    Rect frame;
    GetFrame(frame);
    if (m_stretch) {
        drawImage(m_image.get(), *context, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                  m_drawMode);
        return;
    }
    const std::int32_t x = frame.left + (frame.right - frame.left - m_imageWidth) / 2;
    const std::int32_t y = frame.top + (frame.bottom - frame.top - m_imageHeight) / 2;
    drawImage(m_image.get(), *context, x, y, m_imageWidth, m_imageHeight, m_drawMode);
}

} // namespace pelrano
