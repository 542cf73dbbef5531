#pragma once

#include <cstdint>
#include <optional>

#include <QImage>
#include <QSize>
#include <QTransform>

#include "framework/controls/c_image_pane.h"
#include "framework/drawing/drawing_context.h"

namespace pelrano {

class ImageDecoder;

// The resolution printed pictures are decoded for.
inline constexpr std::int32_t kPrintDecodeDpi = 300;

// The image pane of a printed photo: the picture is stretched to the pane's frame, which the
// image controller has placed in points on the page, and drawn on the device's own dots, so a
// photo lands exactly where its layout put it.
//
// Instead of a decoded picture the pane may hold an encoded one (a JPEG printed as it is), with
// the turn from its stored pixels to the drawn ones: the printer context then puts the JPEG's
// own bytes on the page, in the frame a decoded picture would fill.
class PlacedImagePane : public CImagePane {
public:
    using CImagePane::CImagePane;
    void Draw(const Rect& area) override;
    bool SetImage(std::unique_ptr<ImageObject> image) override;

    // Holds `picture` in place of any decoded one; `turn` maps the stored picture's unit square
    // (y down) onto the frame's.
    void setEncodedPicture(EncodedPicture picture, const QTransform& turn);
    // Lets go of the encoded picture (and of the file its bytes lie in); the pane then draws
    // nothing until it is given a picture again.
    void dropEncodedPicture() { m_encoded.reset(); }
    const EncodedPicture* encodedPicture() const { return m_encoded ? &*m_encoded : nullptr; }

private:
    std::optional<EncodedPicture> m_encoded;
    QTransform m_turn;
};

// The turn from a JPEG's stored pixels to the printed ones, on unit squares with y down: its EXIF
// orientation (1 to 8) as the decoder applies it, then, when `turned`, the quarter turn clockwise
// of a picture turned for its page.
QTransform storedToPrinted(std::int32_t orientation, bool turned);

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
