#pragma once

#include "framework/c_image_pane.h"

namespace pelrano {

// The image pane of a printed photo: the picture is stretched to the pane's frame, which the
// image controller has placed in points on the page, and drawn on the device's own dots, so a
// photo lands exactly where its layout put it.
class PlacedImagePane : public CImagePane {
public:
    using CImagePane::CImagePane;
    void Draw(const Rect& area) override;
};

} // namespace pelrano
