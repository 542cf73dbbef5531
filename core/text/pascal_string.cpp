#include "core/text/pascal_string.h"

#include <algorithm>
#include <cstring>

namespace pelrano {

namespace {

std::size_t cappedLength(const char* text, std::size_t room)
{
    return strnlen(text, room);
}

void appendBytes(unsigned char* inOut, const void* bytes, std::size_t count)
{
    const std::size_t room = static_cast<std::size_t>(kPascalMaxLength - inOut[0]);
    const std::size_t n = std::min(count, room);
    std::memmove(inOut + 1 + inOut[0], bytes, n);
    inOut[0] = static_cast<unsigned char>(inOut[0] + n);
}

} // namespace

void copyCToPascal(unsigned char* out, const char* in)
{
    out[0] = 0;
    appendCToPascal(out, in);
}

void copyPascal(unsigned char* out, const unsigned char* in)
{
    std::memmove(out, in, static_cast<std::size_t>(in[0]) + 1);
}

void appendPascal(unsigned char* inOut, const unsigned char* in)
{
    appendBytes(inOut, in + 1, in[0]);
}

void appendCToPascal(unsigned char* inOut, const char* in)
{
    appendBytes(inOut, in, cappedLength(in, kPascalMaxLength));
}

void copyPascalToC(char* out, const unsigned char* in)
{
    const std::size_t n = in[0];
    std::memmove(out, in + 1, n);
    out[n] = 0;
}

char* pascalToCInPlace(unsigned char* text)
{
    const std::size_t n = text[0];
    if (n > 0) {
        std::memmove(text, text + 1, n);
        text[n] = 0;
    }
    return reinterpret_cast<char*>(text);
}

unsigned char* cToPascalInPlace(char* text)
{
    const std::size_t n = cappedLength(text, kPascalMaxLength);
    std::memmove(text + 1, text, n);
    auto* pascal = reinterpret_cast<unsigned char*>(text);
    pascal[0] = static_cast<unsigned char>(n);
    return pascal;
}

} // namespace pelrano
