#pragma once

#include <cstdint>

namespace pelrano {

// Parameters of the framework's short texts: "^0" to "^9" in a length-prefixed byte string
// (core/text/pascal_string.h) stand for texts filled in by the user of the text.

// Replaces every "^" followed by the digit `n` (0..9) in `text` with `parameter`; other "^"
// stay. The result never exceeds 255 bytes: when the parameter's length plus the text's,
// less 2, is above 255, the parameter is first cut to 255 minus the text's length and its last
// kept byte becomes "."; bytes that still do not fit are dropped.
void substituteParams(unsigned char* text, const unsigned char* parameter, int n);

// The same with `number` written in decimal ("-" first when negative).
void substituteNumberParam(unsigned char* text, std::int32_t number, int n);

} // namespace pelrano
