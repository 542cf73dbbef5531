#include "printing/placed_image_pane.h"

#include "framework/drawing_state.h"

namespace pelrano {

void PlacedImagePane::Draw(const Rect&)
{
    DrawingContext* context = drawingState().context;
    const ImageObject* picture = GetImage();
    if (picture == nullptr || context == nullptr)
        return;
    Rect frame;
    GetFrame(frame);
    // Pane units to the context's units (device dots while printing), as the other drawing
    // operations do.
    const Rect target = scaleRectForDrawing(frame);
    if (target.isEmpty())
        return;
    drawImage(picture, *context, target.left, target.top, target.width(), target.height(), HasDrawMode());
}

} // namespace pelrano
