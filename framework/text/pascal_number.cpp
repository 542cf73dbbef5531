#include "framework/text/pascal_number.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/text/pascal_string.h"

namespace pelrano {

std::int32_t pascalToNumber(const unsigned char* text, std::int32_t* out)
{
    char buffer[kPascalBufferSize];
    copyPascalToC(buffer, text);
    const long long value = std::strtoll(buffer, nullptr, 10);
    // The numbers are 32-bit: out-of-range texts saturate as a 32-bit strtol does.
    constexpr long long kMin = std::numeric_limits<std::int32_t>::min();
    constexpr long long kMax = std::numeric_limits<std::int32_t>::max();
    const auto number = static_cast<std::int32_t>(value < kMin ? kMin : (value > kMax ? kMax : value));
    if (out)
        *out = number;
    return number;
}

void numberToPascal(std::int32_t number, unsigned char* out)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(number));
    copyCToPascal(out, buffer);
}

} // namespace pelrano
