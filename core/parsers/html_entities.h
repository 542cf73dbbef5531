#pragma once

#include <cstdint>

#include "core/text/char_string.h"

namespace pelrano {

// One named character reference of HTML: its name as written after "&" ("amp;", or "amp" for
// the legacy names that also work without ";") and the UTF-8 bytes it stands for.
struct HtmlEntity {
    const char* name;
    const char* utf8;
};

// The table of every named reference, sorted by name (generated, html_entity_table.cpp).
extern const HtmlEntity kHtmlEntities[];
extern const std::int32_t kHtmlEntityCount;
// The hash table over it: 4096 slots, each an index into kHtmlEntities or 0xFFFF when empty.
extern const std::uint16_t kHtmlEntitySlots[4096];

// The entry whose name is exactly these bytes (case counts), or null.
const HtmlEntity* findHtmlEntity(const char* name, std::int32_t length);

// Replaces the character references of UTF-8 text in place, in one pass:
// - "&name;" and the legacy "&name" decode only when the whole run of letters, digits, "#" and
//   ";" after the "&" (up to and with the first ";") is a name of the table: "&amp x" and
//   "&amp;x" decode, "&ampx" does not;
// - "&#digits;" and "&#xhex;" (or "X") need their ";"; a value of 0 and one without ";" stay as
//   written. 0x80 to 0x9F are read as windows-1252, 13 gives CR, surrogates and values above
//   0x10FFFF give U+FFFD, and the other control characters and the noncharacters give nothing.
// Everything else stays byte for byte. Never fails.
void decodeCharacterReferences(CharString& text);

} // namespace pelrano
