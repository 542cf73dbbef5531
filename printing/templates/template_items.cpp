#include "printing/templates/template_items.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/text/c_numbers.h"
#include "core/time/units.h"

namespace pelrano {

namespace {

// The decimal number at the start of the text: leading white space, a sign, digits with a
// point, an exponent; 0 without one. Only this plain form: no hexadecimal, "inf" or "nan".
double leadingNumber(const UString& text)
{
    const std::string bytes = text.toMultiByte(65001);
    std::size_t at = 0;
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at])) != 0)
        ++at;
    const std::size_t start = at;
    auto digits = [&] {
        const std::size_t from = at;
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) != 0)
            ++at;
        return at > from;
    };
    if (at < bytes.size() && (bytes[at] == '+' || bytes[at] == '-'))
        ++at;
    bool any = digits();
    if (at < bytes.size() && bytes[at] == '.') {
        ++at;
        any = digits() || any;
    }
    if (!any)
        return 0;
    if (at < bytes.size() && (bytes[at] == 'e' || bytes[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < bytes.size() && (bytes[exponent] == '+' || bytes[exponent] == '-'))
            ++exponent;
        if (exponent < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[exponent])) != 0) {
            at = exponent;
            digits();
        }
    }
    const double value = readCNumber(bytes.substr(start, at - start));
    return std::isfinite(value) ? value : 0;
}

std::int16_t wholeNumber16(const UString& text)
{
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(text.toLong(), INT16_MIN, INT16_MAX));
}

} // namespace

double parseMeasurement(const UString& text, bool metric)
{
    UString number(text);
    if (text.endsWithIgnoreCase("mm")) {
        number.removeLastChars(2);
        metric = true;
    } else if (text.endsWithIgnoreCase("in")) {
        number.removeLastChars(2);
        metric = false;
    }
    const double value = leadingNumber(number);
    return metric ? value : value * kMillimetresPerInch;
}

std::uint8_t parseFontStyle(const UString& text)
{
    std::uint8_t style = 0;
    const std::int64_t words = text.fieldCount(u',');
    for (std::int64_t i = 0; i < words; ++i) {
        UString word;
        text.getField(word, u',', i);
        if (word.equalsIgnoreCase("bold"))
            style |= 4;
        else if (word.equalsIgnoreCase("italic"))
            style |= 2;
        else if (word.equalsIgnoreCase("underline"))
            style |= 16;
    }
    return style == 0 ? 1 : style;
}

std::uint8_t parseTextAlign(const UString& text)
{
    if (text.equalsIgnoreCase("right"))
        return 3;
    if (text.equalsIgnoreCase("center") || text.equalsIgnoreCase("centre"))
        return 2;
    return 1;
}

void TemplateItem::setElementText(const UString& name, const UString& text)
{
    if (name.equals("width"))
        width = length(text);
    else if (name.equals("height"))
        height = length(text);
    else if (name.equals("font-size"))
        fontSize = wholeNumber16(text);
    else if (name.equals("font-style"))
        fontStyle = parseFontStyle(text);
    else if (name.equals("text-align"))
        textAlign = parseTextAlign(text);
    else if (name.equals("font-family"))
        fontFamily = text;
}

PageSettings::PageSettings(const TemplateUnits& units, const PageDefaults& defaults)
    : TemplateItem(units), portrait(defaults.portrait), marginLeft(defaults.marginsMM[0]),
      marginTop(defaults.marginsMM[1]), marginRight(defaults.marginsMM[2]),
      marginBottom(defaults.marginsMM[3])
{
}

void PageSettings::setElementText(const UString& name, const UString& text)
{
    if (name.equals("margin-left"))
        marginLeft = length(text);
    else if (name.equals("margin-top"))
        marginTop = length(text);
    else if (name.equals("margin-right"))
        marginRight = length(text);
    else if (name.equals("margin-bottom"))
        marginBottom = length(text);
    else if (name.equals("orientation"))
        portrait = !text.equalsIgnoreCase("landscape");
    else
        TemplateItem::setElementText(name, text);
}

void TextFieldItem::setElementText(const UString& name, const UString& text)
{
    if (name.equals("position")) {
        UString first;
        UString second;
        if (text.splitAtChar(first, second, u',', false, false)) {
            x = length(first);
            y = length(second);
        } else {
            x = length(text);
            y = 0;
        }
    } else if (name.equals("appendWith")) {
        appendWith = text;
    } else if (name.equals("key")) {
        key = text;
    } else if (name.equals("text")) {
        this->text = text;
    } else {
        TemplateItem::setElementText(name, text);
    }
}

} // namespace pelrano
