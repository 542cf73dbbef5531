#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

class StringList;

// Small text operations on HTML pages that build no tree (the mail-to-HTML page and the news
// feed use them). Positions are character indexes; nothing here fails.

// Gives the page a content-type declaration with the charset of the code page (0: the page's
// own code-page tag; still 0: nothing is done) unless one ('"Content-Type"' or
// "http-equiv=Content-Type", any case) stands before its "<body". It goes right after the
// "<head>" tag; a page without one gets "<head>" LF, the declaration, LF "</head>" LF in front,
// and one without "<body" is also wrapped in "<body>" LF ... LF "</body>". The charset is
// "UTF-8" for 65001, else "us-ascii". True when a declaration was inserted.
bool ensureHTMLCharset(UString& html, std::int32_t codePage);

// out = the text as HTML: "&", "<" and ">" escaped, every line break (CR LF, CR or LF) made
// CR LF "<br>", every pair of spaces "&nbsp;" (left to right, so three give "&nbsp; "), and "<p>"
// in front unless the text is only white space. No closing tag is added.
void plainTextToHTML(UString& out, const UString& text);

// Inserts the text before the first "</body>" (any case), else before the first "</html>",
// else at the end.
void insertBeforeBodyEnd(UString& html, const UString& text);

// The position of the first declaration of the property (any case) in a style text that stands
// at the start or after ";", a quote or white space and holds ":" up to its end; -1 when there
// is none. out = the declaration from the name through its ";" (else up to a double quote, else
// a single quote) and the spaces after it; a declaration with none of the three ends nowhere and
// does not count.
std::int64_t findStyleDeclaration(UString& out, const UString& style, const char* propertyName);

// out = the texts of the first `limit` tags that begin with tagStart (any case), each through
// its ">"; a tag without ">" ends the search.
void collectTags(StringList& out, const UString& html, const char* tagStart, std::int32_t limit);

} // namespace pelrano
