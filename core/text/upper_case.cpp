/*
 * Shifts 8-bit letters by a fixed 0x20 under range tests and sends 16-bit ones through ICU's
 * u_toupper and u_tolower, handing back the input where no mapped value fits.
 */
#include "core/text/upper_case.h"

#include <unicode/uchar.h>

namespace pelrano {

char upperCaseChar(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // 0xE9 becomes 0xC9. 0xF7 lies inside the range but is the division sign, and 0xFF is left out
    // because its capital, U+0178, does not fit a byte.
    if ((byte >= 'a' && byte <= 'z') || (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7))
        return static_cast<char>(byte - 0x20);
    return c;
}

void upperCaseBuffer(char* buffer, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        buffer[i] = upperCaseChar(buffer[i]);
}

char16_t upperCaseWideChar(char16_t c)
{
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    const UChar32 upper = u_toupper(static_cast<UChar32>(c));
    return upper > 0xFFFF ? c : static_cast<char16_t>(upper);
}

char lowerCaseChar(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))
        return static_cast<char>(byte + 0x20);
    return c;
}

char16_t lowerCaseWideChar(char16_t c)
{
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    const UChar32 lower = u_tolower(static_cast<UChar32>(c));
    return lower > 0xFFFF ? c : static_cast<char16_t>(lower);
}

} // namespace pelrano
