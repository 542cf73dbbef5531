#include "mail/smtp/email_sender_job.h"

#include "core/bytes/data_source.h"
#include "core/text/app_language.h"
#include "mail/mime/mime_message.h"
#include "mail/smtp/email_sender.h"
#include "mail/smtp/smtp_address.h"

namespace pelrano {

EmailSenderJob::EmailSenderJob(const UString& senderAddress, SendMessageInfo::TempFileOpening openTempFile)
    : m_senderAddress(senderAddress), m_openTempFile(std::move(openTempFile))
{
}

std::unique_ptr<SendMessageInfo> EmailSenderJob::newMessage(const StringList& recipients)
{
    for (std::int32_t i = 0; i < recipients.count(); ++i)
        checkEnvelopeText(*recipients.get(i), true);
    auto message = std::make_unique<SendMessageInfo>(m_openTempFile);
    for (std::int32_t i = 0; i < recipients.count(); ++i)
        message->recipients.add(*recipients.get(i));
    return message;
}

void EmailSenderJob::addMessage(const StringList& recipients, CMIMEMessage* mime)
{
    std::unique_ptr<SendMessageInfo> message = newMessage(recipients);
    if (mime != nullptr)
        mime->write(message->messageData);
    addMessage(std::move(message));
}

void EmailSenderJob::addMessage(const StringList& recipients, DataSource& data)
{
    std::unique_ptr<SendMessageInfo> message = newMessage(recipients);
    message->messageData.appendSource(data);
    addMessage(std::move(message));
}

void EmailSenderJob::addMessage(std::unique_ptr<SendMessageInfo> message)
{
    if (message != nullptr)
        m_queue->append(std::move(message));
}

void EmailSenderJob::start(ProtocolJobManager& manager)
{
    ProtocolJob::start(manager);
    m_sender = dynamic_cast<EMailSender*>(&manager);
    if (m_sender != nullptr)
        sendNextMessage();
}

void EmailSenderJob::sendNextMessage()
{
    if (m_queue->isEmpty()) {
        m_sending = false;
        complete(); // deletes this job
        return;
    }
    m_queue->clearFailure();
    m_sending = true;
    startMessage(m_queue->front());
}

void EmailSenderJob::startMessage(SendMessageInfo& message)
{
    m_sender->setStatus(AppLanguage::lookup("USER_SEND_MESSAGE"), false);
    m_sender->sendMessage(message.recipients, message.messageData, m_sendOption);
}

void EmailSenderJob::messageSent(std::int32_t /*unused*/)
{
    messageDone();
}

void EmailSenderJob::resetDone()
{
    messageDone();
}

void EmailSenderJob::messageDone()
{
    m_sending = false;
    // The next message goes out first, the file of this one goes right after: removing it is not
    // on the way of the transfer. (Nothing of the job is touched after sendNextMessage, which may
    // complete it.)
    const std::unique_ptr<SendMessageInfo> sent = m_queue->takeFront();
    sendNextMessage();
}

bool EmailSenderJob::handleFailure(const UString& text, const UString& /*detail*/)
{
    // Only the first report of a failed message counts: what follows it (the connection's
    // close, the abort) says less.
    if (m_sending && !m_queue->isEmpty() && m_queue->failureReason().isEmpty()) {
        UString recipients;
        m_queue->front().recipients.join(recipients, ", ");
        m_queue->setFailure(recipients, text);
    }
    return false;
}

} // namespace pelrano
