#pragma once

#include <string>
#include <vector>

#include "framework/drawing/drawing_context.h"

namespace pelrano {

// Puts encoded pictures into a PDF that a printer context wrote with their stand-ins
// (DrawingContext::drawEncodedPicture): on each page, the stand-in images, in the order their
// objects were written, take the page's pictures in the order drawn. Each becomes a DCT image
// stream of the picture's own bytes with its stored size and colour space (grey or RGB), so the
// page's drawing of the stand-in (its place, size and turn) draws the picture.
//
// The pictures are appended to the file as an update of it (new versions of the stand-in
// objects, their cross-reference section and a trailer pointing back at the file's own): the
// written file is read whole first (a page of stand-ins is small), but each picture's bytes go
// from where they lie into the file in bounded pieces, so a picture of any size never passes
// through memory whole.
//
// Raises AppException kErrCreatingImage ("ERR_CREATING_IMAGE") when the file cannot be read or
// written, when a picture's bytes cannot be read, or when a page's stand-ins are not as many as
// its pictures.
void embedEncodedPictures(const std::string& pdfPath, const std::vector<EncodedPicture>& pictures);

} // namespace pelrano
