#pragma once

#include <cstdint>
#include <string>

namespace pelrano {

class DataSource;
class EmailSummary;
class UString;
struct MailPage;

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
// with the header block when asked, its "cid:" pictures as files beside it (the renderer has no
// network), and the clean-up before printing (scripts, event attributes, frames, objects, forms
// of active content, refreshes; a form keeps what it shows but can send nothing). page.html =
// UTF-8 bytes. False when the mail gives no page.
//
// Each picture's data is in page.files once, however often the mail names it, under a name of
// the program's: "pelrano-cid-N" and the ending of its type ("png", "jpg", ...; "bin" for a type
// the browser tells by its bytes). Every place that names it (a src, srcset, poster, href or
// background attribute, a url(...) in a style) names that file instead, so the browser lays it
// out as any picture of a file, and the page grows linearly with the mail. A page whose text and
// files pass maxPageBytes (the renderer's budget; each file counts at least the 4 KiB block it
// takes on disk) raises AppException kErrRange "The mail's page is larger than the N MiB the
// renderer may take", `page` empty; a mail whose pictures alone pass it is refused before its
// page is made.
[[nodiscard]] bool makeMailPrintPage(const std::string& mime, bool withHeaders, MailPage& page,
                                     std::int64_t maxPageBytes);

} // namespace pelrano
