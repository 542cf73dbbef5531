#pragma once

#include <cstdint>

namespace pelrano {

// The Windows-style virtual key codes that key records carry (bits 16-23 of a key record's
// message, EventRecord) and the characters of key records that the framework reads. Letters
// and digits are their upper-case ASCII codes and have no constant here.

inline constexpr std::int32_t kVkBackspace = 0x08;
inline constexpr std::int32_t kVkTab = 0x09;
inline constexpr std::int32_t kVkReturn = 0x0D;
inline constexpr std::int32_t kVkShift = 0x10;
inline constexpr std::int32_t kVkControl = 0x11;
inline constexpr std::int32_t kVkAlt = 0x12;
inline constexpr std::int32_t kVkPause = 0x13;
inline constexpr std::int32_t kVkCapsLock = 0x14;
inline constexpr std::int32_t kVkEscape = 0x1B;
inline constexpr std::int32_t kVkSpace = 0x20;
inline constexpr std::int32_t kVkPageUp = 0x21;
inline constexpr std::int32_t kVkPageDown = 0x22;
inline constexpr std::int32_t kVkEnd = 0x23;
inline constexpr std::int32_t kVkHome = 0x24;
inline constexpr std::int32_t kVkLeft = 0x25;
inline constexpr std::int32_t kVkUp = 0x26;
inline constexpr std::int32_t kVkRight = 0x27;
inline constexpr std::int32_t kVkDown = 0x28;
inline constexpr std::int32_t kVkPrint = 0x2C;
inline constexpr std::int32_t kVkInsert = 0x2D;
inline constexpr std::int32_t kVkDelete = 0x2E;
inline constexpr std::int32_t kVkHelp = 0x2F;
inline constexpr std::int32_t kVkContextMenu = 0x5D;
// F1 to F24 are consecutive.
inline constexpr std::int32_t kVkF1 = 0x70;
inline constexpr std::int32_t kVkF24 = 0x87;
// The punctuation keys of a US layout, named by their unshifted character.
inline constexpr std::int32_t kVkSemicolon = 0xBA;
inline constexpr std::int32_t kVkEqual = 0xBB;
inline constexpr std::int32_t kVkComma = 0xBC;
inline constexpr std::int32_t kVkMinus = 0xBD;
inline constexpr std::int32_t kVkPeriod = 0xBE;
inline constexpr std::int32_t kVkSlash = 0xBF;
inline constexpr std::int32_t kVkGrave = 0xC0;
inline constexpr std::int32_t kVkBracketLeft = 0xDB;
inline constexpr std::int32_t kVkBackslash = 0xDC;
inline constexpr std::int32_t kVkBracketRight = 0xDD;
inline constexpr std::int32_t kVkQuote = 0xDE;

// Characters of key records.
inline constexpr char16_t kBackspaceCharacter = 8;
inline constexpr char16_t kTabCharacter = 9;
inline constexpr char16_t kReturnCharacter = 13;
// Control+V.
inline constexpr char16_t kPasteCharacter = 22;
inline constexpr char16_t kEscapeCharacter = 27;
// The arrows' characters in their key-down records.
inline constexpr char16_t kLeftArrowCharacter = 0x1C;
inline constexpr char16_t kRightArrowCharacter = 0x1D;
inline constexpr char16_t kUpArrowCharacter = 0x1E;
inline constexpr char16_t kDownArrowCharacter = 0x1F;
// The character a text pane takes as the Delete key (delete forward).
inline constexpr char16_t kForwardDeleteCharacter = 0x7F;

} // namespace pelrano
