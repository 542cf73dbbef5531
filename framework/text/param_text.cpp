#include "framework/text/param_text.h"

#include <charconv>
#include <cstring>

#include "core/text/pascal_string.h"

namespace pelrano {

void substituteParams(unsigned char* text, const unsigned char* parameter, int n)
{
    const int textLength = text[0];
    unsigned char param[kPascalBufferSize];
    copyPascal(param, parameter);
    if (param[0] + textLength - 2 > kPascalMaxLength) {
        param[0] = static_cast<unsigned char>(kPascalMaxLength - textLength);
        if (param[0] > 0)
            param[param[0]] = '.';
    }

    const auto digit = static_cast<unsigned char>('0' + n);
    unsigned char result[kPascalBufferSize];
    result[0] = 0;
    for (int i = 1; i <= textLength; ++i) {
        if (text[i] == '^' && i < textLength && text[i + 1] == digit) {
            appendPascal(result, param);
            ++i;
        } else if (result[0] < kPascalMaxLength) {
            result[++result[0]] = text[i];
        }
    }
    copyPascal(text, result);
}

void substituteNumberParam(unsigned char* text, std::int32_t number, int n)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits - 1, number).ptr;
    *end = 0;
    unsigned char param[kPascalBufferSize];
    copyCToPascal(param, digits);
    substituteParams(text, param, n);
}

} // namespace pelrano
