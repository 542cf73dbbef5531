#include "server/format_attributes.h"

namespace pelrano {

std::unique_ptr<FormatAttributes> FormatAttributes::clone() const
{
    auto copy = std::make_unique<FormatAttributes>();
    copy->name = name;
    for (const auto& attribute : attributes)
        copy->attributes.push_back(std::make_unique<FormatAttribute>(*attribute));
    return copy;
}

} // namespace pelrano
