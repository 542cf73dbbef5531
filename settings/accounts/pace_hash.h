#pragma once

#include <cstdint>

namespace pelrano {

// Spreads the bits of a 64-bit value (the finaliser of SplitMix64): the paces derive the several
// indexes of one salted hash from it.
constexpr std::uint64_t mixPaceBits(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

} // namespace pelrano
