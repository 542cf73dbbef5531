#pragma once

#include <cstdint>

namespace pelrano {

// Length-prefixed byte strings, the short texts of the window class library (menu items, font
// names, alert texts, window titles): byte 0 holds the length n (0 to 255), bytes 1 to n the
// characters, with no terminator. Buffers for them are kPascalBufferSize bytes, so a text is
// cut at 255 characters wherever one is built. Arguments must not be null.
inline constexpr int kPascalMaxLength = 255;
inline constexpr int kPascalBufferSize = 256;

// The characters of the C text up to its NUL, at most 255.
void copyCToPascal(unsigned char* out, const char* in);
// The length byte and the characters (n + 1 bytes).
void copyPascal(unsigned char* out, const unsigned char* in);
// Appends min(length of `in`, 255 - length of `inOut`) characters.
void appendPascal(unsigned char* inOut, const unsigned char* in);
// Appends min(strlen(in), 255 - length of `inOut`) characters.
void appendCToPascal(unsigned char* inOut, const char* in);
// The n characters, then a NUL (n + 1 bytes).
void copyPascalToC(char* out, const unsigned char* in);
// Moves the characters one byte down and puts a NUL after them; an empty string stays as it
// is (its length byte 0 already reads as an empty C text). Returns the same buffer.
char* pascalToCInPlace(unsigned char* text);
// Moves the characters one byte up and puts the length in byte 0. A text of more than 255
// characters is cut to 255 (the buffer must hold 256 bytes). Returns the same buffer.
unsigned char* cToPascalInPlace(char* text);

} // namespace pelrano
