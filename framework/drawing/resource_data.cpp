#include "framework/drawing/resource_data.h"

#include <string>

#include "core/text/embedded_resource.h"

namespace pelrano {

std::optional<std::string_view> ResourceModule::find(std::string_view type, std::string_view name) const
{
    if (!m_finder || type.empty() || name.empty())
        return std::nullopt;
    std::string path(type);
    path += '/';
    path += name;
    return m_finder(path);
}

const ResourceModule& ResourceModule::program()
{
    static const ResourceModule module(
        [](std::string_view path) { return findEmbeddedResource(std::string("data/") + std::string(path)); });
    return module;
}

const void* loadResourceData(std::string_view typeName, std::uint16_t number, const ResourceModule* module,
                             std::int32_t* size)
{
    const ResourceModule& source = module ? *module : ResourceModule::program();
    const std::optional<std::string_view> bytes = source.find(typeName, std::to_string(number));
    if (!bytes)
        return nullptr;
    if (size)
        *size = static_cast<std::int32_t>(bytes->size());
    return bytes->data();
}

} // namespace pelrano
