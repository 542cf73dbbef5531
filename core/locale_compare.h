#pragma once

#include <cstdint>

namespace pelrano {

class UString;

// Comparison of texts in the user's locale, and the case folding the program uses when it
// ignores case.
//
// The user's locale is the collation named by the environment (LC_ALL, LC_COLLATE, LANG), read
// once; when the environment names no installed locale, C.UTF-8 (code point order) is used.
// Case folding maps each UTF-16 unit on its own to its lower-case form (Unicode simple case
// mapping); surrogate units stay as they are.

// -1, 0 or 1: the order of a and b in the user's locale; with ignoreCase both are folded first.
std::int32_t compareInLocale(const UString& a, const UString& b, bool ignoreCase);

// The lower-case form of one UTF-16 unit.
char16_t foldCase(char16_t unit);

// The lower-case form of one byte read as the character U+0000..U+00FF.
char16_t foldCaseByte(char byte);

} // namespace pelrano
