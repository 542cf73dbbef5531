#pragma once

#include <chrono>

namespace pelrano::test {

// How long a wait for something that must come may last before the case fails. Generous, since a
// machine shared with other work can be many times slower than a quiet one; a wait ends as soon
// as its condition holds, so the bound costs nothing when all is well.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(3);

} // namespace pelrano::test
