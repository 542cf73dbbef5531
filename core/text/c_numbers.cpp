// Numbers in the C form, whatever the process locale.
#include "core/text/c_numbers.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <system_error>

namespace pelrano {

namespace {

// The C locale as an object, so reading never follows the process locale.
locale_t cNumbersLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// White space as isspace tells it in the C locale.
bool isCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigitASCII(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

double readCNumber(std::string_view text, std::size_t* used)
{
    // A plain decimal number (the common case) straight from the text: from_chars reads the
    // same form as strtod and rounds the same way, without the copy strtod needs.
    std::size_t at = 0;
    while (at < text.size() && isCSpace(text[at]))
        ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || negative))
        ++at;
    const bool hex = at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
    if (!hex && at < text.size() && (isDigitASCII(text[at]) || text[at] == '.')) {
        double value = 0.0;
        const auto result = std::from_chars(text.data() + at, text.data() + text.size(), value);
        if (result.ec == std::errc()) {
            if (used != nullptr)
                *used = static_cast<std::size_t>(result.ptr - text.data());
            return negative ? -value : value;
        }
    }
    // Hexadecimal, inf, nan, out of range, no number: strtod_l wants a terminated text; the
    // copy also stops it at an embedded NUL.
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cNumbersLocale());
    if (used != nullptr)
        *used = static_cast<std::size_t>(end - copy.c_str());
    return value;
}

std::string writeCNumber(double value, int decimals)
{
    const int count = std::max(decimals, 0);
    // The largest double has 309 integer digits; the fraction adds `count` and the sign one.
    std::string buffer(static_cast<std::size_t>(count) + 400, '\0');
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, count);
    buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
    return buffer;
}

} // namespace pelrano
