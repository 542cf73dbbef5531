#pragma once

#include <cstdint>

namespace pelrano {

class UString;

// True when the two texts hold the same characters. The time taken depends on their lengths
// only, never on where they differ (CRYPTO_memcmp), so a peer cannot find a digest or a
// password character by character from how long a refusal takes. Texts of different lengths
// are unequal. Any thread.
bool sameSecretText(const UString& a, const UString& b);

// How many comparisons sameSecretText made in this process, for tests that check a secret
// goes through it. Any thread.
std::int64_t secretComparisonCount();

} // namespace pelrano
