/*
 * Decodes pictures no larger than their printed size calls for, hands them to an image pane, and
 * draws them stretched to that pane's frame.
 */
#include "printing/placed_image_pane.h"

#include <memory>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "framework/drawing/drawing_state.h"
#include "printing/image_decoder.h"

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

QSize printDecodeLimit(std::int32_t widthPt, std::int32_t heightPt, bool turned)
{
    // Adding 71 before dividing by 72 rounds up, so the limit does not fall short of the print:
    // 100 points give 30071 / 72 = 417 pixels, where the exact figure is 416.67.
    QSize limit((widthPt * kPrintDecodeDpi + 71) / 72, (heightPt * kPrintDecodeDpi + 71) / 72);
    if (turned)
        limit.transpose();
    // A side of 0 points comes out as 0 pixels, so each side is raised to at least one.
    return limit.expandedTo(QSize(1, 1));
}

void showPrintedImage(CImagePane& pane, ImageDecoder& decoder, std::int32_t widthPt, std::int32_t heightPt,
                      bool turned, bool grey)
{
    showPrintedImage(pane, decoder.decode(printDecodeLimit(widthPt, heightPt, turned)), turned, grey);
}

void showPrintedImage(CImagePane& pane, QImage picture, bool turned, bool grey)
{
    // Checked before the pane is touched, so a picture that failed to decode leaves the pane as it
    // was.
    if (picture.isNull())
        throwAppException(AppException(kErrCreatingImage, AppLanguage::lookup("ERR_CREATING_IMAGE")));
    auto image = std::make_unique<ImageObject>();
    image->image = std::move(picture);
    pane.SetDrawMode(grey ? kDrawGrey : 0);
    pane.SetImage(std::move(image));
    if (turned)
        pane.Rotate90();
}

} // namespace pelrano
