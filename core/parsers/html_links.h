#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

class StringList;

// The small text searches with which the program reads the references of an HTML page. They
// build no tree and decode no entities: a page is plain text, and every rule below is a text
// search. Nothing here fails; a missing ">" or an unmatched quote only ends a search early.

// Appends to `out` the value of `attribute` in each occurrence of `tag` (for instance "<img"
// and "src"), in document order, for at most maxCount occurrences. The tag text is found
// ignoring ASCII case, anywhere ("<a" also starts "<abbr" and "<area"), and runs to the next
// ">" (none: the search ends). Inside it the attribute name is found ignoring case, also as the
// end of a longer name ("src" in "data-src"), and counts only when optional white space and "="
// follow; otherwise the search for it goes on after the next "=". The value: in double or
// single quotes without them, else up to white space, ",", ";" or the tag's end. An occurrence
// without the attribute appends nothing but counts against maxCount.
void findTagAttributes(StringList& out, const UString& text, const char* tag, const char* attribute,
                       std::int32_t maxCount);

// The base of a page address: cut before its first "?", then after its last "/" unless that
// "/" belongs to the scheme's "://" (or the text ends with "/"); always ending with "/"
// ("http://host/dir/page.html?x=1" gives "http://host/dir/", "http://host" gives "http://host/").
void makeBaseURL(UString& out, const UString& address);

// Resolves every text of the list in place against the base. Texts starting with "http://" or
// "https://" (any case), and every text when the base is empty, stay. "//x" becomes "http://x";
// "/x" goes under the base's scheme and host; one leading "../" climbs one folder; anything else
// goes under the base (a base ending in ".html" or ".htm" loses its last component first).
// Queries, fragments, "./" and other schemes are appended like relative paths.
void resolveLinks(StringList& links, const UString& base);

} // namespace pelrano
