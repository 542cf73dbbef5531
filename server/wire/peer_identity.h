#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

// The version-number rule used wherever the program compares versions. Fields are the parts
// between "."s: a four-field text loses its last "." (a.b.c.d -> a.bcd), then a three-field
// text its last "." (a.b.c -> a.bc); with dropLetter set a final "a" or "b" goes. Texts of
// one, two, five or more fields keep their dots.
void normaliseVersionString(UString& text, bool dropLetter);
// The leading decimal number of a version text after normalisation (drop-letter clear), as
// a floating-point reader reads it: 3.2.0.7 gives 3.207, 3.10 gives 3.1; 0 without a number.
double versionNumber(const UString& versionText);

// The icon picture number of an app code (protocol constants), 0 for an unlisted code.
std::int32_t appIconResourceId(const UString& appCode);

// True when more than 50 ms passed since `startMillis` (the program's interval clock,
// nowMillis); a start in the future gives false.
bool elapsedMoreThan50ms(std::int64_t startMillis);
bool elapsedMoreThan50ms(std::int64_t startMillis, std::int64_t nowMillis);

} // namespace pelrano
