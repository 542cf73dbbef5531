#pragma once

#include <cstdint>

#include <QImage>
#include <QSize>

#include "framework/controls/c_image_pane.h"

namespace pelrano {

class ImageDecoder;

// The resolution printed pictures are decoded for.
inline constexpr std::int32_t kPrintDecodeDpi = 300;

// The image pane of a printed photo: the picture is stretched to the pane's frame, which the
// image controller has placed in points on the page, and drawn on the device's own dots, so a
// photo lands exactly where its layout put it.
class PlacedImagePane : public CImagePane {
public:
    using CImagePane::CImagePane;
    void Draw(const Rect& area) override;
};

// Shows the decoder's picture in the pane for a print of widthPt x heightPt points (the size
// after the quarter turn when `turned`): decoded at most at kPrintDecodeDpi for that size, in
// grey or colour, and turned a quarter turn clockwise when asked. Raises AppException
// kErrCreatingImage ("ERR_CREATING_IMAGE") when nothing decodes.
void showPrintedImage(CImagePane& pane, ImageDecoder& decoder, std::int32_t widthPt, std::int32_t heightPt,
                      bool turned, bool grey);
// The same with the picture decoded already, within printDecodeLimit of the print's size.
void showPrintedImage(CImagePane& pane, QImage picture, bool turned, bool grey);
// The pixels a picture printed at widthPt x heightPt points is decoded within, in the
// orientation decoded (before the quarter turn when `turned`).
QSize printDecodeLimit(std::int32_t widthPt, std::int32_t heightPt, bool turned);

} // namespace pelrano
