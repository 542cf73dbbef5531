#pragma once

#include <string>

namespace pelrano {

class DataSource;
class EmailSummary;
class UString;

// A mail as one self-contained HTML page, for printing.

// page = the mail's body as an HTML page: the HTML part (else the plain text one, wrapped), with
// a UTF-8 declaration where the text needs one and without the mail's base tags. False when
// the mail gives an empty page. A failure while the body is built makes the page the escaped
// error text instead.
bool renderEmailAsHTML(UString& page, DataSource& mime);
// The same from a summary that has read the mail.
bool renderSummaryAsHTML(UString& page, EmailSummary& summary);
// The body step of renderEmailAsHTML, from a summary that has read the mail.
void emailBodyAsHTML(UString& page, EmailSummary& summary);
// Inserts the block of From, Subject, Date, To and Cc (translated labels, escaped values) at the
// top of the page's body.
void addEmailHeaderBlock(UString& page, EmailSummary& summary);

// The page the printer renders (the HTML print controller's mail page maker): the body page,
// with the header block when asked, its "cid:" pictures made "data:" addresses (the renderer has
// no network), and the clean-up before printing (scripts, event attributes, frames, objects,
// forms of active content, refreshes; a form keeps what it shows but can send nothing). page = UTF-8 bytes.
// False when the mail gives no page.
[[nodiscard]] bool makeMailPrintPage(const std::string& mime, bool withHeaders, std::string& page);

} // namespace pelrano
