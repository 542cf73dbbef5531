#pragma once

#include "core/text/ustring.h"
#include "net/protocol/protocol_job.h"

namespace pelrano {

// The first job of an outgoing-mail chain: hands the account's login and the envelope sender to
// the SMTPSender (beginSession) and completes once the sender is logged in.
class EmailSenderLoginJob : public ProtocolJob {
public:
    EmailSenderLoginJob(const UString& userName, const UString& password, const UString& senderAddress);

    // ProtocolJob::start, then SMTPSender::beginSession (the manager is the SMTPSender).
    void start(ProtocolJobManager& manager) override;
    void loggedIn() override { complete(); }

private:
    UString m_senderAddress;
    UString m_userName;
    UString m_password;
};

} // namespace pelrano
