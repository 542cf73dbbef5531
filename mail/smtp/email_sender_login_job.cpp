#include "mail/smtp/email_sender_login_job.h"

#include "mail/smtp/smtp_sender.h"

namespace pelrano {

EmailSenderLoginJob::EmailSenderLoginJob(const UString& userName, const UString& password,
                                         const UString& senderAddress)
    : m_senderAddress(senderAddress), m_userName(userName), m_password(password)
{
}

void EmailSenderLoginJob::start(ProtocolJobManager& manager)
{
    ProtocolJob::start(manager);
    if (auto* sender = dynamic_cast<SMTPSender*>(&manager))
        sender->beginSession(m_userName, m_password, m_senderAddress);
}

} // namespace pelrano
