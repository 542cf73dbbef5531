#pragma once

#include <cstdint>

namespace pelrano {

// Decimal numbers in length-prefixed strings (core/text/pascal_string.h). Pure functions, any
// thread.

// The number the text spells in base 10 as the C library's strtol reads it: leading white
// space and a sign accepted, conversion stopping at the first other character, 0 when there
// is no digit; a value beyond the 32-bit range gives the nearest limit. Stored in *out (when
// not null) and returned.
std::int32_t pascalToNumber(const unsigned char* text, std::int32_t* out);

// The decimal text of the number ("-12"), with its length byte. `out` holds 256 bytes.
void numberToPascal(std::int32_t number, unsigned char* out);

} // namespace pelrano
