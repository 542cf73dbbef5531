#pragma once

#include <cstddef>

namespace pelrano {

// Case mapping of single characters by the program's fixed rules, independent of the process locale.
// 8-bit characters are Latin-1 (the program's one-byte code page): a-z and U+00E0 to U+00FE except
// U+00F7 have upper-case forms inside the byte range, A-Z and U+00C0 to U+00DE except U+00D7
// lower-case ones; every other byte stays. 16-bit characters follow Unicode's simple case mapping;
// a character whose mapping lies outside the BMP stays, and so do surrogate halves.

void upperCaseBuffer(char* buffer, std::size_t length);
char upperCaseChar(char c);
char16_t upperCaseWideChar(char16_t c);

char lowerCaseChar(char c);
char16_t lowerCaseWideChar(char16_t c);

} // namespace pelrano
