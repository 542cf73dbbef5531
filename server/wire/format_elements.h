#pragma once

#include <cstdint>

#include "settings/format_attributes.h"

namespace pelrano {

class DataSource;
class UString;
struct PeerFlags;

// The print options per document format as the hello, features and printer list replies carry
// them: per format with something to send, "formatAttrs" holding "formatName" and per attribute
// a "formatAttr" with "formatAttrType", "formatAttrName", "formatAttrTS" ("true"/"false": flag
// bit 0x01) and one "formatAttrOption" per option. Only "attrOption" attributes go out unless
// the peer takes all attribute types; a format with none to send is left out. Values are never
// sent.
void writeFormatElements(DataSource& out, const FormatAttributesList& list, const PeerFlags& peer);

// Reading attaches each element to the entry created last, whatever the nesting. A
// "formatAttr" start or a format element before its entry raises kErrUnknownTag (translated
// "ERR_UNKNOWN_TAG"). Both answer whether the name was a format element.
bool startFormatElement(FormatAttributesList& list, const UString& name);
// "formatAttrTS" sets the flag for "true" in any letter case or "1", clears it otherwise.
bool readFormatElement(FormatAttributesList& list, const UString& name, const UString& text);

// What starting an element of this name makes in memory at most, in any envelope that reads
// format elements (the entry or attribute it adds, its place in the list, the allocator's own
// bytes); 0 for a name that makes nothing when it starts.
std::int64_t formatElementBytes(const UString& name);

// Replaces the list's entries by copies of the given ones.
void copyFormatAttributes(FormatAttributesList& to, const FormatAttributesList& from);

} // namespace pelrano
