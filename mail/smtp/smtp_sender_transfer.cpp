// The mail transfer of SMTPSender: the envelope (one command at a time or as one pipelined
// batch), the data streamed and dot-stuffed, the end of data, RSET.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "mail/smtp/smtp_address.h"
#include "mail/smtp/smtp_replies.h"
#include "mail/smtp/smtp_sender.h"
#include "net/protocol/completion_checkers.h"
#include "net/sockets/tcp_connection_impl.h"

namespace pelrano {

namespace {

// A batch reply is whole once `lines` lines have come, or as soon as a line is neither a 250
// nor (with DATA in the batch) a 354: a refusal ends the wait early.
std::unique_ptr<DataCompletionChecker> batchChecker(std::int32_t lines, bool withData)
{
    auto checker = std::make_unique<FindDifferentLastLineCompletionChecker>("250 ");
    if (withData)
        checker->addPrefix("354 ");
    checker->appendChecker(std::make_unique<MultiLineCompletionChecker>(lines));
    return checker;
}

// The translation key of a reply code, null when the code has none.
const char* smtpReplyKey(const UString& code)
{
    for (const ErrorTableEntry* entry = smtpReplyKeys; entry->pattern != nullptr; ++entry) {
        if (code == entry->pattern)
            return entry->messageKey;
    }
    return nullptr;
}

} // namespace

void SMTPSender::sendMessage(const StringList& recipients, DataSource& data, std::int32_t /*option*/)
{
    // Nothing of a message with a text that could break a command line is sent.
    for (std::int32_t i = 0; i < recipients.count(); ++i)
        checkEnvelopeText(*recipients.get(i), true);
    stopData();
    m_data = &data;
    m_recipients.clear();
    for (std::int32_t i = 0; i < recipients.count(); ++i)
        m_recipients.add(*recipients.get(i));
    m_nextRecipient = 0;
    startTransfer();
}

void SMTPSender::startTransfer()
{
    std::string line = std::string("Pipelining:") + (m_pipelining ? "TRUE" : "FALSE") +
                       ", allowed=" + (m_disablePipelining ? "FALSE" : "TRUE");
    logText(line.c_str());
    UString sender;
    envelopeArgument(sender, m_senderAddress);
    if (!m_pipelining) {
        sendCommand("MAIL FROM", sender.text8(), kSMTPMailFrom, smtpMailReplies, nullptr, nullptr);
        return;
    }
    UString batch = "MAIL FROM";
    batch += sender;
    std::int32_t lines = 1;
    for (std::int32_t i = 0; i < m_recipients.count(); ++i) {
        UString recipient;
        envelopeArgument(recipient, *m_recipients.get(i));
        batch += "\r\nRCPT TO";
        batch += recipient;
        ++lines;
    }
    const bool withData = m_data != nullptr && m_data->length() > 0;
    if (withData) {
        batch += "\r\nDATA";
        ++lines;
    }
    m_batchLines = lines;
    m_batchReplyCount = 0;
    m_batchDataAccepted = false;
    sendCommand(batch.text8(), nullptr, kSMTPPipelinedBatch, smtpBatchReplies, batchChecker(lines, withData),
                nullptr);
}

void SMTPSender::handleEnvelopeReply()
{
    if (m_nextRecipient < m_recipients.count()) {
        UString recipient;
        envelopeArgument(recipient, *m_recipients.get(m_nextRecipient++));
        sendCommand("RCPT TO", recipient.text8(), kSMTPRcptTo, smtpRcptReplies, nullptr, nullptr);
        return;
    }
    sendDataOrReset();
}

void SMTPSender::sendDataOrReset()
{
    if (m_data != nullptr && m_data->length() > 0)
        sendCommand("DATA", nullptr, kSMTPData, smtpDataReplies, nullptr, nullptr);
    else
        sendCommand("RSET", nullptr, kSMTPReset, smtpFinalReplies, nullptr, nullptr);
}

void SMTPSender::handleBatchReply(DataSource& response)
{
    UString text;
    text.assignFromSource(response, 0, response.length(), 0);
    if (text.indexOf("\r") >= 0)
        text.replaceAll(UString("\n"), UString(), false);
    else
        text.replaceAll(UString("\n"), UString("\r"), false);
    StringList lines;
    text.splitInto(lines, u'\r');
    for (std::int32_t i = 0; i < lines.count(); ++i) {
        UString line = *lines.get(i);
        line.trim();
        if (line.isEmpty())
            continue;
        ++m_batchReplyCount;
        UString word;
        line.getField(word, u' ', 0);
        if (word == "354") {
            m_batchDataAccepted = true;
        } else if (word != "250") {
            UString code;
            getStatusWord(code, word);
            handleInvalidResponse(code, response, getLastCommand(), smtpReplyKey(code), true);
            return;
        }
    }
    const bool withData = m_data != nullptr && m_data->length() > 0;
    if (!withData && m_batchReplyCount >= m_batchLines) {
        sendCommand("RSET", nullptr, kSMTPReset, smtpFinalReplies, nullptr, nullptr);
    } else if (withData && m_batchDataAccepted) {
        sendMessageData();
    } else if (m_batchReplyCount >= m_batchLines) {
        handleInvalidResponse(UString(), response, getLastCommand(), nullptr, true);
    } else {
        // Part of the batch's replies: the rest is awaited under a checker of its own.
        expectResponse(kSMTPPipelinedBatch, smtpBatchReplies,
                       batchChecker(m_batchLines - m_batchReplyCount, withData));
    }
}

void SMTPSender::sendMessageData()
{
    // The end-of-data reply is awaited from now on: a server that refuses while the data is
    // still streaming ends the transfer at once.
    expectResponse(kSMTPEndOfData, smtpFinalReplies, nullptr);
    setResponsePending(true);
    std::string line =
        "<message data, " + std::to_string(m_data != nullptr ? m_data->length() : 0) + " bytes>";
    logLine(line.c_str(), "S: ");
    m_stuffer.reset();
    m_dataOffset = 0;
    m_pumping = true;
    pumpData();
}

void SMTPSender::pumpData()
{
    const LifeWatch life = lifeWatch();
    if (m_inPump)
        return;
    m_inPump = true;
    try {
        while (m_pumping) {
            TCPConnection* connection = getConnection();
            if (connection == nullptr || !isConnectionOpen()) {
                stopData();
                break;
            }
            // The queue is refilled when it has been written out (handleWriteComplete): at most one
            // chunk of the message is in memory at a time.
            if (connection->hasPendingWrite())
                break;
            const std::int64_t length = m_data->length();
            const std::int64_t count = std::min(kDataChunk, length - m_dataOffset);
            DataBuffer stuffed;
            if (count > 0) {
                m_chunk.resize(static_cast<std::size_t>(count));
                m_data->read(m_chunk.data(), m_dataOffset, count);
                m_dataOffset += count;
                stuffed.ensureCapacity(count + count / 32 + 16);
                m_stuffer.append(stuffed, m_chunk.data(), count);
            }
            // The end-of-data line goes in the same write as the last chunk: a small write of its
            // own would wait for the acknowledgement of the chunk (Nagle), a delayed one.
            const bool last = m_dataOffset >= length;
            if (last) {
                const char* terminator = m_stuffer.terminator();
                stuffed.appendBytes(terminator, static_cast<std::int64_t>(std::strlen(terminator)));
                stopData();
                logLine(".", "S: ");
            }
            m_inPump = !last;
            sendDataSource(stuffed);
            if (life.ended())
                return;
            if (last) {
                commandSent(kSMTPEndOfData);
                return;
            }
        }
    } catch (...) {
        if (!life.ended())
            m_inPump = false;
        throw;
    }
    m_inPump = false;
}

void SMTPSender::handleWriteComplete()
{
    const LifeWatch life = lifeWatch();
    EMailSender::handleWriteComplete();
    if (!m_pumping)
        return;
    pumpData();
    if (life.ended())
        return;
    // Queued from inside the connection's write loop: written as soon as the loop is back, not
    // at the next tick.
    if (auto* connection = dynamic_cast<TCPConnectionImpl*>(getConnection());
        connection != nullptr && connection->hasPendingWrite())
        connection->postWrite();
}

void SMTPSender::stopData()
{
    m_pumping = false;
    m_data = nullptr;
}

} // namespace pelrano
