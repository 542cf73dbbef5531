#pragma once

#include <cstddef>
#include <cstdint>

namespace pelrano {

// Byte-order reversal in place, for big-endian streams and network fields. Pure functions,
// any thread.

// The two bytes exchanged.
void swapBytes16(std::int16_t& value);
void swapBytesU16(std::uint16_t& value);
// The four bytes in reverse order.
void swapBytes32(std::int32_t& value);
void swapBytes32(std::uint32_t& value);
// The eight bytes of the value in reverse order (reverseBytes (value, 8)).
void swapBytes64(void* value);
// Byte i exchanged with byte n - 1 - i for every i below n / 2; the middle byte of an odd n
// stays. Nothing for n below 2.
void reverseBytes(void* buffer, std::size_t n);

} // namespace pelrano
