#include "settings/format_attributes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text/app_language.h"
#include "core/text/c_numbers.h"
#include "core/time/units.h"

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

FormatAttribute* FormatAttributes::findAttribute(const UString& attributeName) const
{
    for (const auto& attribute : attributes)
        if (attribute->name == attributeName)
            return attribute.get();
    return nullptr;
}

FormatAttribute* FormatAttributes::findAttributeByKey(const char* key) const
{
    return findAttribute(AppLanguage::lookup(key, true));
}

void FormatAttribute::setNumberValue(double number)
{
    // Adding zero turns a negative zero into a positive one.
    const double whole = std::round(number) + 0.0;
    value = UString(writeCNumber(whole, 0).c_str());
}

FormatAttributes* findFormat(const FormatAttributesList& list, const UString& name)
{
    for (const auto& entry : list)
        if (entry->name == name)
            return entry.get();
    return nullptr;
}

bool getAttributeValue(const FormatAttributesList& list, UString& out, const UString& formatName,
                       const char* key)
{
    out.clear();
    const FormatAttributes* entry = findFormat(list, formatName);
    if (entry == nullptr)
        return false;
    const UString& name = AppLanguage::lookup(key, true);
    for (const auto& attribute : entry->attributes) {
        if (attribute->name == name && !attribute->value.isEmpty()) {
            out = attribute->value;
            return true;
        }
    }
    return false;
}

std::uint8_t duplexCode(const UString& text)
{
    if (text == AppLanguage::lookup("DUPLEX_SHORT_EDGE", true))
        return 2;
    if (text == AppLanguage::lookup("DUPLEX_LONG_EDGE", true) || text == "true")
        return 3;
    if (text == AppLanguage::lookup("NONE_X", true))
        return 1;
    return 0;
}

namespace {

struct PhotoSize {
    const char* text;
    std::uint8_t code;
    float inches;
};
constexpr PhotoSize kPhotoSizes[] = {{"2x3", 3, 3}, {"3x5", 4, 5},   {"4x6", 5, 6},
                                     {"5x7", 6, 7}, {"8x10", 7, 10}, {"10x15", 8, 15}};

} // namespace

std::uint8_t imageSizeCode(const UString& text)
{
    if (text == AppLanguage::lookup("TEMPLATE_IMAGE_SIZE_FILL", true))
        return 1;
    for (const PhotoSize& size : kPhotoSizes)
        if (text == size.text)
            return size.code;
    return 0;
}

float imagePrintSize(std::uint8_t code, float imageWidth, float imageHeight, float pageWidth,
                     float pageHeight, std::int32_t& covering)
{
    covering = 0;
    for (const PhotoSize& size : kPhotoSizes)
        if (size.code == code)
            return static_cast<float>(inchesToMillimetres(size.inches));
    covering = 1;
    const float imageMin = std::min(imageWidth, imageHeight);
    const float imageMax = std::max(imageWidth, imageHeight);
    const float pageMin = std::min(pageWidth, pageHeight);
    const float pageMax = std::max(pageWidth, pageHeight);
    float result = pageMax;
    // A side of 0 (no image, no page) has no ratio: the page's longer side stands.
    if (imageMin > 0 && pageMin > 0 && pageMax > 0) {
        const float r1 = imageMin / pageMin;
        const float r2 = imageMax / pageMax;
        if (!(r2 < r1))
            result = pageMax * r2 / r1;
    }
    return result + 1.0f;
}

float imagePrintSizeForOption(const UString& option, float imageWidth, float imageHeight, float pageWidth,
                              float pageHeight, std::int32_t& covering)
{
    return imagePrintSize(imageSizeCode(option), imageWidth, imageHeight, pageWidth, pageHeight, covering);
}

} // namespace pelrano
