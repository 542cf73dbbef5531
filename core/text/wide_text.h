#pragma once

#include <cstdint>

namespace pelrano {

// Prefix, suffix and search tests over NUL-terminated 16-bit texts (UTF-16 code units, no
// surrogate handling: a pair is two units and matches unit for unit). An 8-bit text stands
// byte by byte for the characters U+0000 to U+00FF of the same values. A null text is read as
// an empty one. Indexes are 0-based unit positions; -1 means none. None keeps state.

// True when the text begins with the prefix; false when either is empty.
bool wideStartsWithText(const char16_t* text, const char* prefix);
bool wideStartsWith(const char16_t* text, const char16_t* prefix);

// True when the text ends with the suffix; false for an empty suffix or one longer than the
// text.
bool wideEndsWith(const char16_t* text, const char16_t* suffix);

// The first index at or after `start` where the needle occurs; -1 when there is none, the
// needle is empty or `start` lies outside 0 to the text's length.
std::int64_t wideIndexOfText(const char16_t* text, const char* needle, std::int64_t start);
std::int64_t wideIndexOf(const char16_t* text, const char16_t* needle, std::int64_t start);

// The first index where the needle occurs when both sides are lower-cased (lowerCaseChar for
// the needle's bytes, lowerCaseWideChar for the 16-bit units; see upper_case.h); -1 when there
// is none or either is empty.
std::int64_t wideIndexOfTextIgnoreCase(const char16_t* text, const char* needle);
std::int64_t wideIndexOfIgnoreCase(const char16_t* text, const char16_t* needle);

} // namespace pelrano
