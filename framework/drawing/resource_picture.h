#pragma once

#include <cstdint>
#include <memory>

#include "framework/drawing/image_object.h"

namespace pelrano {

// A picture of the program's resources (type "RCDATA", a PNG file under that number),
// decoded; width and height are its natural size. Null when there is no such resource or it
// cannot be decoded (width and height then say nothing). The caller owns the picture.
std::unique_ptr<ImageObject> loadResourcePicture(std::uint16_t id, std::int32_t& width, std::int32_t& height);

// The pictures the 3D controls draw with: decoded on first use and kept for the program's
// life (null when missing). Main thread.
const ImageObject* controlPicture(std::uint16_t id);

} // namespace pelrano
