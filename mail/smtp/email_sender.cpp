#include "mail/smtp/email_sender.h"

#include "mail/smtp/email_sender_job.h"

namespace pelrano {

namespace {

// The notifications do nothing without a sending job, also once the chain has ended (a QUIT
// sent while the sender aborts).
EmailSenderJob* currentSendingJob(EMailSender& sender)
{
    return dynamic_cast<EmailSenderJob*>(sender.getCurrentJob());
}

} // namespace

EMailSender::EMailSender(EventLoop& loop, Logger* statusListener, const ErrorTableEntry* errorTable)
    : ProtocolJobManager(loop, statusListener, errorTable, true)
{
}

EmailSenderJob* EMailSender::getSendingJob()
{
    return dynamic_cast<EmailSenderJob*>(&getCurrentJobChecked());
}

void EMailSender::messageSent()
{
    if (EmailSenderJob* job = currentSendingJob(*this))
        job->messageSent(0);
}

void EMailSender::resetDone()
{
    if (EmailSenderJob* job = currentSendingJob(*this))
        job->resetDone();
}

void EMailSender::commandSent(std::int32_t step)
{
    if (EmailSenderJob* job = currentSendingJob(*this))
        job->commandSent(step);
}

} // namespace pelrano
