#pragma once

#include <string>

#include "core/text/ustring.h"

namespace pelrano {

// The texts the HTML print controller works out before anything is rendered: which preparation a
// document takes, the address it fetches, how that address is logged, and the page size the
// written HTML asks for. None keeps state.

// The preparations of the HTML print controller.
enum class HtmlRoute {
    webAddress,   // format "URL"
    mail,         // "DOC" named *.mime
    mailHeaders,  // "DOC" named *.eml: printed with the sender, subject and date block
    htmlDocument, // "HTMLDOC": a page with its embedded pictures
    htmlText,     // anything else: "HTML", "DOC" named *.htm, *.html, *.url
};

// The route of a document: formats compared exactly, file-name endings ignoring case.
HtmlRoute htmlRouteFor(const UString& format, const UString& fileName);

// The address fetched for a web-address document: the text itself when it begins with "http:"
// or "https:" (exact case), else "http://" in front; every double quote percent-encoded.
UString fullWebAddress(const UString& address);

// Whether the address names a PDF file: it ends with ".pdf" (any case).
bool isPdfAddress(const UString& address);

// The address as the log shows it: without the user information before the host ("user:pw@")
// and without the query and fragment, so no password or token of the address reaches the log.
UString webAddressForLog(const UString& address);

// The HTML bytes with a style sheet asking for pages of the given size in millimetres inserted
// first in the page: after a UTF-8 byte-order mark, white space and a doctype when they are
// there. A @page rule of the page's own comes later and wins. Bytes in UTF-16 (a byte-order mark
// of UTF-16) and sizes of 0 or less are left as they are.
std::string withPageSize(const std::string& html, double widthMm, double lengthMm);

} // namespace pelrano
