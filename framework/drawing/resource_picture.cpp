#include "framework/drawing/resource_picture.h"

#include <map>

#include "framework/drawing/resource_data.h"

namespace pelrano {

std::unique_ptr<ImageObject> loadResourcePicture(std::uint16_t id, std::int32_t& width, std::int32_t& height)
{
    std::int32_t size = 0;
    const void* bytes = loadResourceData("RCDATA", id, nullptr, &size);
    if (bytes == nullptr)
        return nullptr;
    auto picture = loadImageFromMemory(static_cast<const std::uint8_t*>(bytes),
                                       static_cast<std::size_t>(size), width, height);
    if (picture == nullptr || picture->image.isNull())
        return nullptr;
    return picture;
}

const ImageObject* controlPicture(std::uint16_t id)
{
    static std::map<std::uint16_t, std::unique_ptr<ImageObject>> pictures;
    const auto found = pictures.find(id);
    if (found != pictures.end())
        return found->second.get();
    std::int32_t width = 0;
    std::int32_t height = 0;
    return pictures.emplace(id, loadResourcePicture(id, width, height)).first->second.get();
}

} // namespace pelrano
