#include "printing/images/placed_image_pane.h"

#include <memory>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "framework/drawing/drawing_state.h"
#include "printing/images/image_decoder.h"

namespace pelrano {

void PlacedImagePane::Draw(const Rect&)
{
    DrawingContext* context = drawingState().context;
    const ImageObject* picture = GetImage();
    if ((picture == nullptr && !m_encoded) || context == nullptr)
        return;
    Rect frame;
    GetFrame(frame);
    // Pane units to the context's units (device dots while printing), as the other drawing
    // operations do.
    const Rect target = scaleRectForDrawing(frame);
    if (target.isEmpty())
        return;
    if (m_encoded)
        context->drawEncodedPicture(target, m_turn, *m_encoded);
    else
        drawImage(picture, *context, target.left, target.top, target.width(), target.height(), HasDrawMode());
}

bool PlacedImagePane::SetImage(std::unique_ptr<ImageObject> image)
{
    m_encoded.reset();
    return CImagePane::SetImage(std::move(image));
}

void PlacedImagePane::setEncodedPicture(EncodedPicture picture, const QTransform& turn)
{
    CImagePane::SetImage(nullptr);
    SetDrawMode(0);
    m_encoded = std::move(picture);
    m_turn = turn;
}

QTransform storedToPrinted(std::int32_t orientation, bool turned)
{
    // (s, t) of the stored picture to (u, v) of the upright one, as affine maps of the unit
    // square: QTransform(m11, m12, m21, m22, dx, dy) takes (s, t) to
    // (m11 s + m21 t + dx, m12 s + m22 t + dy).
    QTransform upright;
    switch (orientation) {
    case 2: // mirrored
        upright = QTransform(-1, 0, 0, 1, 1, 0);
        break;
    case 3: // half turn
        upright = QTransform(-1, 0, 0, -1, 1, 1);
        break;
    case 4: // flipped
        upright = QTransform(1, 0, 0, -1, 0, 1);
        break;
    case 5: // flipped, then a quarter turn clockwise: (t, s)
        upright = QTransform(0, 1, 1, 0, 0, 0);
        break;
    case 6: // a quarter turn clockwise: (1 - t, s)
        upright = QTransform(0, 1, -1, 0, 1, 0);
        break;
    case 7: // mirrored, then a quarter turn clockwise: (1 - t, 1 - s)
        upright = QTransform(0, -1, -1, 0, 1, 1);
        break;
    case 8: // a quarter turn counter-clockwise: (t, 1 - s)
        upright = QTransform(0, -1, 1, 0, 0, 1);
        break;
    default:
        break;
    }
    if (!turned)
        return upright;
    return upright * QTransform(0, 1, -1, 0, 1, 0);
}

QSize printDecodeLimit(std::int32_t widthPt, std::int32_t heightPt, bool turned)
{
    QSize limit((widthPt * kPrintDecodeDpi + 71) / 72, (heightPt * kPrintDecodeDpi + 71) / 72);
    if (turned)
        limit.transpose();
    return limit.expandedTo(QSize(1, 1));
}

void showPrintedImage(CImagePane& pane, ImageDecoder& decoder, std::int32_t widthPt, std::int32_t heightPt,
                      bool turned, bool grey)
{
    showPrintedImage(pane, decoder.decode(printDecodeLimit(widthPt, heightPt, turned)), turned, grey);
}

void showPrintedImage(CImagePane& pane, QImage picture, bool turned, bool grey)
{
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
