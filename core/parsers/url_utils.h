#pragma once

#include <string>
#include <string_view>

#include "core/text/ustring.h"

namespace pelrano {

class KeyValueList;

// Small text functions for addresses: URLs, query strings, host names and e-mail addresses in
// recipient texts. They keep no state and run on the caller's thread.

// Splits a URL. https (any letter case) gives port 443 and the flag, else port 80. The path keeps its
// query ("/a/b.html?x=1"); query is the text after its first "?"; folder is the path without query cut
// after its last "/" ("/a/"), empty for "/" and for a file at the top ("/report.html"). User name and
// password before "@" are dropped from the host; "host:port" sets the port. A bracketed IPv6 literal
// ("[::1]:8443") gives the address without brackets as host.
void parseURL(const UString& url, UString& host, int& port, UString& path, UString& query, UString& folder,
              bool& https);

// Adds one pair per "&"-separated field with a non-empty key: key = text before the first "=" (not
// decoded), value = urlDecode of the text between the first and the second "=". A repeated key
// replaces the earlier pair (KeyValueList::put).
void parseQueryString(KeyValueList& list, const UString& query);

// Encodes the bytes of the text's 8-bit form (its own code page): letters, digits, "." and "_" stay,
// a space is "%20", every other byte "%" and two lowercase hex digits. Returns out.
UString& urlEncode(UString& out, const UString& text);

// RFC 3986's unreserved characters: ASCII letters and digits, "-", ".", "_" and "~".
bool isURLUnreserved(unsigned char c);

// Percent-encodes the bytes of a UTF-8 text for a query value (RFC 3986): the unreserved characters
// stay, every other byte becomes "%" and two uppercase hex digits.
std::string percentEncode(std::string_view bytes);

// "+" becomes a space, "%" and two hex digits the byte they spell (a non-hex character counts as 0);
// a "%" with fewer than two characters after it is copied as written. The bytes are read as UTF-8.
// Returns out.
UString& urlDecode(UString& out, const UString& text);

// Copy of the text with " " as "%20", "[" as "%5B" and "]" as "%5D". Returns out.
UString& escapeURLSpacesAndBrackets(UString& out, const UString& text);

// True for a non-empty text of ASCII letters, digits, "-", "_" and "." that neither begins nor ends
// with ".". Null gives false.
bool isValidHostName(const char* name);

inline constexpr int kMaxEmailLocalLength = 80;
inline constexpr int kMaxEmailLength = 254;

// Finds the next e-mail address of a comma-separated recipient text from *position on (null: from 0).
// Quotes and angle brackets are honoured; an address in angle brackets wins within its item. On
// success start/end (exclusive) delimit the address and *position moves past its item, so calling
// again walks every address of the text. The local part is limited to 80 characters unless
// allowLongLocalPart, the address to 254; the domain needs a "." and may neither begin nor end with
// "." or "-"; the local part may neither begin nor end with ".".
bool findEmailAddress(int& start, int& end, const UString& text, int* position, bool allowLongLocalPart);

// Whether the text holds an address (findEmailAddress from 0).
bool hasEmailAddress(const UString& text, bool allowLongLocalPart);

} // namespace pelrano
