// Numbers in the C form, whatever the process locale.
#include "core/text/c_numbers.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace pelrano {

namespace {

// The C locale as an object, so reading never follows the process locale.
locale_t cNumbersLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

} // namespace

double readCNumber(std::string_view text, std::size_t* used)
{
    // strtod_l wants a terminated text; the copy also stops it at an embedded NUL.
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
