#pragma once

#include <optional>
#include <string_view>

namespace pelrano {

// The bytes of a resource file embedded into the program at build time, by its path under
// resources/ ("lang/common.de.txt"); nullopt when no such resource exists. The bytes are
// constant and live as long as the program. Any thread.
std::optional<std::string_view> findEmbeddedResource(std::string_view name);

} // namespace pelrano
