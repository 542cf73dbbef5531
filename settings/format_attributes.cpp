#include "settings/format_attributes.h"

#include "core/app_language.h"

namespace pelrano {

std::unique_ptr<FormatAttributes> FormatAttributes::clone() const
{
    auto copy = std::make_unique<FormatAttributes>();
    copy->name = name;
    for (const auto& attribute : attributes)
        copy->attributes.push_back(std::make_unique<FormatAttribute>(*attribute));
    return copy;
}

std::unique_ptr<FormatAttribute> makeDuplexAttribute(const UString& value)
{
    auto attribute = std::make_unique<FormatAttribute>("attrOption");
    attribute->name = AppLanguage::lookup("PRINT_DUPLEX", true);
    for (const char* key : {"NONE_X", "DUPLEX_SHORT_EDGE", "DUPLEX_LONG_EDGE"})
        attribute->options.push_back(AppLanguage::lookup(key, true));
    attribute->value = value;
    return attribute;
}

} // namespace pelrano
