#pragma once

#include <cstdint>

#include "net/protocol/protocol_talker.h"

namespace pelrano {

// The steps of an SMTP conversation: every command carries the step that handles its reply.
enum SMTPStep : std::int32_t {
    kSMTPGreeting = 1,
    kSMTPQuit = 2,
    kSMTPEhlo = 100,
    kSMTPHelo = 101,
    kSMTPAuthResult = 102,
    kSMTPAuthLogin = 103,
    kSMTPAuthCramMD5 = 104,
    kSMTPAuthXOAuth2 = 105,
    kSMTPMailFrom = 106,
    kSMTPRcptTo = 107,
    kSMTPData = 108,
    kSMTPEndOfData = 109,
    kSMTPPipelinedBatch = 111,
    kSMTPReset = 112,
    kSMTPStartTLS = 113,
};

// The user message of each SMTP reply code that no entry of a step's table names (RFC 5321
// section 4.2.3 wording); ends at {null, null}.
extern const ErrorTableEntry smtpReplyKeys[];

// The expected replies of each command. An entry matches a reply code that begins with its
// pattern ("5*": any code starting with 5); the entry without a pattern matches the rest.
// Kinds: 0 handled by the step, 1 fatal (the conversation ends with the code's message), 2
// logged as invalid, then handled by the step with its failure flag set.
extern const ResponseTableEntry smtpGreetingReplies[];
extern const ResponseTableEntry smtpEhloReplies[];
extern const ResponseTableEntry smtpHeloReplies[];
extern const ResponseTableEntry smtpStartTLSReplies[];
extern const ResponseTableEntry smtpAuthReplies[];
extern const ResponseTableEntry smtpMailReplies[];
extern const ResponseTableEntry smtpRcptReplies[];
extern const ResponseTableEntry smtpBatchReplies[];
extern const ResponseTableEntry smtpDataReplies[];
extern const ResponseTableEntry smtpFinalReplies[];

} // namespace pelrano
