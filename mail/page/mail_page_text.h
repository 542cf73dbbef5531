#pragma once

namespace pelrano {

class UString;

// Plain text and mail header lines as HTML, for a mail printed as a page.

// out = a whole HTML page of the text: a body with a fixed style ("font-family:Helvetica;
// font-size:16px; color:#000;", or "font-size:18px;" with largeFont) holding the text as HTML
// (plainTextToHTML); a text over 100,000 characters goes escaped into a pre-wrapped block of the
// same style instead. out and text may be the same string.
void wrapPlainTextAsHTML(UString& out, const UString& text, bool largeFont);

// Appends one header line. As HTML: "<b>" label ": </b>", the value escaped (in "<b>" with
// bold), "<br>" LF; the label is the caller's own text and stays as it is. As plain text: a line
// break first unless html is empty, then label ": " value, unescaped.
void appendHeaderLine(UString& html, const UString& label, const UString& value, bool asHTML, bool bold);

} // namespace pelrano
