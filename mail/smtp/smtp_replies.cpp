#include "mail/smtp/smtp_replies.h"

namespace pelrano {

const ErrorTableEntry smtpReplyKeys[] = {
    {"421", "SMTP_ERR_421"}, {"450", "SMTP_ERR_450"}, {"451", "SMTP_ERR_451"}, {"452", "SMTP_ERR_452"},
    {"500", "SMTP_ERR_500"}, {"501", "SMTP_ERR_501"}, {"502", "SMTP_ERR_502"}, {"503", "SMTP_ERR_503"},
    {"504", "SMTP_ERR_504"}, {"530", "SMTP_ERR_530"}, {"550", "SMTP_ERR_550"}, {"551", "SMTP_ERR_551"},
    {"552", "SMTP_ERR_552"}, {"553", "SMTP_ERR_553"}, {"554", "SMTP_ERR_554"}, {nullptr, nullptr},
};

const ResponseTableEntry smtpGreetingReplies[] = {
    {"220", 0, 0, nullptr}, {nullptr, 1, 0, nullptr}, kResponseTableEnd};
const ResponseTableEntry smtpEhloReplies[] = {
    {"250", 0, 0, nullptr}, {"530", 0, 0, nullptr}, {nullptr, 2, 0, nullptr}, kResponseTableEnd};
const ResponseTableEntry smtpHeloReplies[] = {
    {"250", 0, 0, nullptr}, {nullptr, 2, 0, nullptr}, kResponseTableEnd};
const ResponseTableEntry smtpStartTLSReplies[] = {
    {"220", 0, 0, nullptr}, {nullptr, 2, 0, nullptr}, kResponseTableEnd};
const ResponseTableEntry smtpAuthReplies[] = {{"334", 0, 0, nullptr},
                                              {"235", 0, 0, nullptr},
                                              {"5*", 0, 0, nullptr},
                                              {nullptr, 1, 0, nullptr},
                                              kResponseTableEnd};
const ResponseTableEntry smtpMailReplies[] = {
    {"250", 0, 0, nullptr}, {nullptr, 1, 0, nullptr}, kResponseTableEnd};
const ResponseTableEntry smtpRcptReplies[] = {{"250", 0, 0, nullptr},
                                              {"451", 2, 0, nullptr},
                                              {"452", 2, 0, nullptr},
                                              {nullptr, 1, 0, nullptr},
                                              kResponseTableEnd};
const ResponseTableEntry smtpBatchReplies[] = {
    {"250", 0, 0, nullptr}, {"354", 0, 0, nullptr}, {nullptr, 1, 0, nullptr}, kResponseTableEnd};
const ResponseTableEntry smtpDataReplies[] = {
    {"354", 0, 0, nullptr}, {nullptr, 1, 0, nullptr}, kResponseTableEnd};
const ResponseTableEntry smtpFinalReplies[] = {
    {"250", 0, 0, nullptr}, {nullptr, 1, 0, nullptr}, kResponseTableEnd};

} // namespace pelrano
