#pragma once

#include "net/protocol/protocol_talker.h"

namespace pelrano {

// The IMAP reader's reply tables: rows of status word, action (0 handle, 1 fail with the key,
// 2 log with the key and handle) and error key. A status in no row fails with
// "PROT_UNEXPECTED_RESPONSE_ERR".
extern const ResponseTableEntry kIMAPConnectReplies[];       // the greeting
extern const ResponseTableEntry kIMAPAnyStatusReplies[];     // LOGIN
extern const ResponseTableEntry kIMAPLoggedFailureReplies[]; // post-login batch, SELECT, message fetches
extern const ResponseTableEntry kIMAPContinuationReplies[];  // AUTHENTICATE
extern const ResponseTableEntry kIMAPLoggedNoReplies[]; // STARTTLS, the CRAM-MD5 answer, fallbacks, summaries
extern const ResponseTableEntry kIMAPStrictReplies[];   // most other commands
extern const ResponseTableEntry kIMAPLogoutReplies[];   // CLOSE and LOGOUT
extern const ErrorTableEntry kIMAPGeneralFailureReplies[];

} // namespace pelrano
