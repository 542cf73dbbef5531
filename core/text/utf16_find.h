#pragma once

#include <cstddef>

namespace pelrano {

// Searches of UTF-16 units that the parsers and the strings run over whole documents, eight
// units at a time where the processor allows. Any thread.

// The first unit equal to c in [text, text + count), or null.
const char16_t* findUnit(const char16_t* text, std::size_t count, char16_t c);
// The first unit equal to a or to b in [text, text + count), or null.
const char16_t* findEitherUnit(const char16_t* text, std::size_t count, char16_t a, char16_t b);

// The number of units of [text, text + count) before its first 0 unit (count when there is
// none); aboveLatin1 tells whether one of those units is above U+00FF. One pass for both.
std::size_t unitsBeforeZero(const char16_t* text, std::size_t count, bool& aboveLatin1);

} // namespace pelrano
