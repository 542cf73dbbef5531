/*
 * Reverses values in place, all through reverseBytes; applying the same swap twice restores the
 * value.
 */
#include "framework/memory/byte_order.h"

#include <algorithm>

namespace pelrano {

namespace {

template <typename T> void reverseValue(T& value)
{
    // The size follows the type: 0x1234 becomes 0x3412, and 0x01020304 becomes 0x04030201.
    reverseBytes(&value, sizeof value);
}

} // namespace

void swapBytes16(std::int16_t& value)
{
    reverseValue(value);
}

void swapBytesU16(std::uint16_t& value)
{
    reverseValue(value);
}

void swapBytes32(std::int32_t& value)
{
    reverseValue(value);
}

void swapBytes32(std::uint32_t& value)
{
    reverseValue(value);
}

void swapBytes64(void* value)
{
    // The caller must supply eight writable bytes.
    reverseBytes(value, 8);
}

void reverseBytes(void* buffer, std::size_t n)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::reverse(bytes, bytes + n);
}

} // namespace pelrano
