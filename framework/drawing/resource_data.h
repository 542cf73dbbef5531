#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace pelrano {

// A set of resources: typed, named blobs of bytes (the program's own are embedded at build
// time from resources/data/<type>/<name>). A resource of a given type is found by a name or by
// an integer number; the number N names the resource "N".
class ResourceModule {
public:
    using Finder = std::function<std::optional<std::string_view>(std::string_view path)>;

    // Looks resources up by their path "<type>/<name>" through `finder`; the bytes it answers
    // must live as long as the module.
    explicit ResourceModule(Finder finder) : m_finder(std::move(finder)) {}

    std::optional<std::string_view> find(std::string_view type, std::string_view name) const;

    // The program's own resources (embedded under "data/").
    static const ResourceModule& program();

private:
    Finder m_finder;
};

// The resource of a type and number in a module (null: the program's own); number 0 looks up
// the resource named "0", any other number the resource of that number. Not found: null, and
// *size stays as it was. Found: *size (when asked for) is its length, and its bytes, which
// live as long as the module, are answered. Any thread.
const void* loadResourceData(std::string_view typeName, std::uint16_t number, const ResourceModule* module,
                             std::int32_t* size);

} // namespace pelrano
