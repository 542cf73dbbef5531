#pragma once

#include <cstdint>
#include <string_view>

namespace pelrano {

class CharString;
class UString;

// Reading attribute values of the form name=value out of tag or header text, such as
// 'text/html; charset = "utf-8"' or '<meta content=x>'.
//
// A value follows the first "=" at or after the starting index (a ">" before it means there
// is none); one space after the "=" is skipped. A value in double quotes, or in single quotes
// unless they are turned off, is the text between its quotes: inside them the other kind of
// quote, spaces, "," and ";" are part of the value, and the closing quote ends it. An
// unquoted value is the run of characters after the separators in front of it (space, tab,
// ",") and ends at the first space, tab or "," after its content, at a ";" (a ";" at its very
// start is taken as content), at ">", at a line end or at the text's end. A quote met after
// the content of an unquoted value ends it as well. A quote never closed runs to where the
// walk stops.
//
// Positions are character indexes of the text. None keeps state; all are reentrant.

// Where a value and its attribute lie; every field is -1 when there is none.
struct AttributeRange {
    std::int64_t valueStart = -1; // first character of the value (after an opening quote)
    std::int64_t valueEnd = -1;   // just after it (the closing quote for a quoted value)
    std::int64_t nameStart = -1;  // set by getAttributeValue only
    std::int64_t nameEnd = -1;
    std::int64_t rawStart = -1; // the value as written: after the spaces that follow the "=" ...
    std::int64_t rawEnd = -1;   // ... up to just after its closing quote or ending ";"
};

// Index of the attribute name in [from, to) of the text (to -1 or beyond the text: its end),
// found ignoring case and followed by "=" with nothing but white space (tab, LF, CR, space)
// between; -1 when there is none, the name is empty or null, or the first occurrence of the
// name stands at index 0 of the text (a header's own leading word is no attribute). A longer
// name that ends with the given one also matches ('xcharset=' for 'charset').
std::int64_t findAttributeName(const UString& text, const char* name, std::int64_t from, std::int64_t to);

// value = the value of the named attribute (findAttributeName over the whole text, then
// readAttributeValue from the name); empty, with every field of `range` at -1, when there is
// none. With `singleQuotesOff`, single quotes are ordinary characters. `range` may be null.
// Returns whether the attribute was found.
bool getAttributeValue(UString& value, const UString& text, const char* name, bool singleQuotesOff,
                       AttributeRange* range = nullptr);

// value = the value after the first "=" at or after `from` (see above); empty, with the value
// and raw fields of `range` at -1, when a ">" or the text's end comes first or `from` lies
// outside the text. The name fields of `range` are left as they are. Returns whether an "="
// was found.
bool readAttributeValue(UString& value, const UString& text, std::int64_t from, bool singleQuotesOff,
                        AttributeRange* range = nullptr);

// The same over a NUL-terminated 8-bit text (a null text has no value), with two differences:
// before the value's content CR and LF are separators like space, tab and "," (a folded header
// line continues), so only after content does a line end stop the walk; the value is the bytes
// as they stand.
bool readAttributeValue(CharString& value, const char* text, std::int64_t from, bool singleQuotesOff,
                        AttributeRange* range = nullptr);
// The same over the bytes of `text` (a NUL among them ends it too); reads only from `from` to
// where the value stops, so a caller walking a long text value by value pays for each once.
bool readAttributeValue(CharString& value, std::string_view text, std::int64_t from, bool singleQuotesOff,
                        AttributeRange* range = nullptr);

} // namespace pelrano
