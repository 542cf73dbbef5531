#include "mail/smtp/send_message_info.h"

namespace pelrano {

SendMessageInfo::SendMessageInfo(const TempFileOpening& openTempFile)
{
    openTempFile(messageData);
    messageData.setCacheLimit(kWriteCache);
}

SendMessageInfo::~SendMessageInfo()
{
    if (!messageData.hasFile())
        return;
    // An open file goes with its closing (it was made delete-on-close); emptying it first, as
    // deleteFile does, would open it once more only to remove it.
    if (messageData.getFile().isOpen())
        messageData.getFile().close(true);
    else
        messageData.deleteFile();
}

std::unique_ptr<SendMessageInfo> EmailSendQueue::takeFront()
{
    if (m_messages.empty())
        return nullptr;
    std::unique_ptr<SendMessageInfo> first = std::move(m_messages.front());
    m_messages.pop_front();
    return first;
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
