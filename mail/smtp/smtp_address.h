#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// The envelope addresses of SMTP commands.
//
// An envelope text (sender or recipient, as the caller gave it: a bare address, or a display
// name with the address) must not hold CR, LF or NUL: those would end the command line and let
// the text add commands of its own. checkEnvelopeText raises AppException kErrUnexpected with the
// translated "SMTP_INVALID_ADDRESS", ": " and the text (control characters shown escaped) for
// such a text, and for a recipient text that holds no e-mail address.
void checkEnvelopeText(const UString& text, bool isRecipient);

// The argument of MAIL FROM and RCPT TO for the text: ":<address>" with the first e-mail address
// the text holds (a display name and angle brackets around it are left out, RFC 5321 section
// 4.1.2); a text without an address gives ":<>" for the sender (the null reverse path) and the
// text unchanged after ":" for a recipient (checkEnvelopeText refuses those before).
UString& envelopeArgument(UString& out, const UString& text);

} // namespace pelrano
