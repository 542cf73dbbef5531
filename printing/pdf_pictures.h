#pragma once

#include <string>
#include <vector>

#include "framework/drawing/drawing_context.h"

namespace pelrano {

// Puts encoded pictures into a PDF that a printer context wrote with their stand-ins
// (DrawingContext::drawEncodedPicture): on each page, the stand-in images, in the order their
// objects were written, take the page's pictures in the order drawn. Each becomes a DCT image
// stream of the picture's own bytes with its stored size and colour space (grey or RGB), so the
// page's drawing of the stand-in (its place, size and turn) draws the picture. The file is
// rewritten in place; it is read whole first (a page of stand-ins is small).
//
// Raises AppException kErrCreatingImage ("ERR_CREATING_IMAGE") when the file cannot be read or
// written, or when a page's stand-ins are not as many as its pictures.
void embedEncodedPictures(const std::string& pdfPath, const std::vector<EncodedPicture>& pictures);

} // namespace pelrano
