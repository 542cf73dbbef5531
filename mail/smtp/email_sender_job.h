#pragma once

#include <cstdint>
#include <memory>

#include "mail/smtp/send_message_info.h"
#include "net/protocol/protocol_job.h"

namespace pelrano {

class CMIMEMessage;
class DataSource;
class EMailSender;

// The sending job of an outgoing-mail chain (login job, this job, log-out job): sends its queued
// messages one after the other over the sender's connection, each only after the server
// accepted the one before, and completes when the queue is empty.
//
// A message leaves the queue, and its temporary file goes, when the server has answered 250 to
// its end of data (or to RSET for a message without data). When the transfer fails the message
// and those behind it stay in the queue (queue(), which the creator may keep past the job) and
// the queue says which message failed and why; nothing is lost. Messages are written to their
// temporary file when added: the caller may change or destroy what it passed right after.
//
// Thread: the main thread; see ProtocolJob for ownership and re-entry.
class EmailSenderJob : public ProtocolJob {
public:
    // The envelope sender for this job's mail (empty: the account's own address).
    EmailSenderJob(const UString& senderAddress, SendMessageInfo::TempFileOpening openTempFile);

    // Queues a message written with CMIMEMessage::write (null: a message without data). The
    // recipients are checked first (checkEnvelopeText): a text with CR, LF or NUL, or without an
    // address, raises and nothing is queued.
    virtual void addMessage(const StringList& recipients, CMIMEMessage* message);
    // The same with the data's whole content as the message.
    virtual void addMessage(const StringList& recipients, DataSource& data);
    // Appends the record at the end of the queue.
    virtual void addMessage(std::unique_ptr<SendMessageInfo> message);
    virtual void setSendOption(std::int32_t option) { m_sendOption = option; }

    // ProtocolJob::start, then the first message (the manager is the EMailSender).
    void start(ProtocolJobManager& manager) override;
    // Completes on an empty queue, else starts the first message.
    virtual void sendNextMessage();
    virtual void startMessage(SendMessageInfo& message);
    // The server accepted the first message: it leaves the queue and the next one starts.
    virtual void messageSent(std::int32_t unused);
    virtual void resetDone();
    virtual void commandSent(std::int32_t /*step*/) {}
    // Notes the failure of the message being sent in the queue; never deals with it (false).
    bool handleFailure(const UString& text, const UString& detail) override;

    const UString& senderAddress() const { return m_senderAddress; }
    const std::shared_ptr<EmailSendQueue>& queue() const { return m_queue; }

private:
    std::unique_ptr<SendMessageInfo> newMessage(const StringList& recipients);
    // The first message was accepted: it leaves the queue and the next one starts.
    void messageDone();

    EMailSender* m_sender = nullptr;
    std::shared_ptr<EmailSendQueue> m_queue = std::make_shared<EmailSendQueue>();
    UString m_senderAddress;
    std::int32_t m_sendOption = 0;
    SendMessageInfo::TempFileOpening m_openTempFile;
    bool m_sending = false;
};

} // namespace pelrano
