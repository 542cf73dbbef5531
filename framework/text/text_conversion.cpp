#include "framework/text/text_conversion.h"

namespace pelrano {

QString qstringOf(const UString& text)
{
    const std::u16string& units = text.text();
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

UString ustringOf(const QString& text)
{
    return UString(reinterpret_cast<const char16_t*>(text.utf16()));
}

UString ustringOfUtf8(const char* text)
{
    UString out;
    if (text != nullptr)
        out.assignBytes(text, static_cast<std::int64_t>(std::char_traits<char>::length(text)), 65001);
    return out;
}

} // namespace pelrano
