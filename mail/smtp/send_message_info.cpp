#include "mail/smtp/send_message_info.h"

namespace pelrano {

SendMessageInfo::SendMessageInfo(const TempFileOpening& openTempFile)
{
    openTempFile(messageData);
    messageData.setCacheLimit(kWriteCache);
}

SendMessageInfo::~SendMessageInfo()
{
    messageData.deleteFile();
}

void EmailSendQueue::removeFront()
{
    if (!m_messages.empty())
        m_messages.pop_front();
}

void EmailSendQueue::setFailure(const UString& recipients, const UString& reason)
{
    m_failedRecipients = recipients;
    m_failureReason = reason;
}

void EmailSendQueue::clearFailure()
{
    m_failedRecipients.clear();
    m_failureReason.clear();
}

} // namespace pelrano
