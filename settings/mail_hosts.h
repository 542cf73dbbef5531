#pragma once

namespace pelrano {

class UString;

// The large mail providers that mail code treats apart, recognised by a server host name or an
// account name (ignoring case). The providers' domains stand in one table in mail_hosts.cpp.

// Google's mail, programming-interface or documents services: the text contains "gmail.com",
// "googlemail.com", "google.com", "googleapis.com" or "docs.google".
bool isGoogleHost(const UString& host);
// A host under Microsoft's Outlook mail domain (".outlook.com"; the bare domain is not).
bool isOutlookHost(const UString& host);
// The text names Microsoft's consumer mail service in domain form ("outlook.com"), as its mail
// servers do in their greeting.
bool mentionsOutlookService(const UString& text);
// A host under Apple's consumer mail domains (".icloud.com", ".me.com").
bool isAppleMailHost(const UString& host);
// Yahoo: the label "yahoo" between dots, or first followed by a dot.
bool isYahooHost(const UString& host);
// AOL: the label "aol" between dots.
bool isAOLHost(const UString& host);
// AT&T mail: the label "att" between dots.
bool isATTHost(const UString& host);

// out = the domain of the first e-mail address of the text; the whole text when it holds no "@";
// out is left as it was when it holds an "@" but no address.
void mailDomainOf(UString& out, const UString& text);
// Puts "<" and ">" around the first e-mail address of the text (": a@b.org" becomes ": <a@b.org>");
// a text without an address stays as it is.
void bracketEmailAddress(UString& text);

} // namespace pelrano
