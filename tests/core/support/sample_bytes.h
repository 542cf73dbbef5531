#pragma once

#include <cstdint>
#include <string>

namespace pelrano::test {

// `count` bytes of a fixed pseudo-random sequence (the same for every run and seed).
inline std::string sampleBytes(std::size_t count, std::uint32_t seed = 12345)
{
    std::string bytes(count, '\0');
    std::uint32_t state = seed;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

} // namespace pelrano::test
