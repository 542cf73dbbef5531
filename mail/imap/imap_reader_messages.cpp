#include <cstring>
#include <memory>
#include <strings.h>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/threads/mev_thread.h"
#include "mail/imap/imap_body_structure.h"
#include "mail/imap/imap_reader.h"
#include "mail/imap/imap_reply.h"
#include "mail/imap/imap_reply_tables.h"
#include "mail/imap/imap_uid_set.h"
#include "mail/mime/mime_message.h"
#include "net/sockets/tcp_connection.h"

namespace pelrano {

namespace {

constexpr std::int32_t kFetchByUIDTimeoutSeconds = 600;

bool structureHasAttachment(const IMAPFetch& fetch)
{
    const IMAPFetchItem* body = fetch.find("BODY");
    if (body == nullptr || body->kind != IMAPFetchItem::Kind::List)
        return false;
    CMIMEMessage structure;
    parseBodyStructure(structure, body->text);
    return structure.hasAttachment(false);
}

// Worker thread: the summaries of a copy of the reply. A failure is kept as "error" so that the
// completion reports it.
void parseSummariesOnWorker(MevThread& job)
{
    DataBuffer* response = job.getDataBuffer("response");
    auto* summaries = dynamic_cast<List<EMailReaderMessageSummary>*>(job.getObject("result"));
    if (response == nullptr || summaries == nullptr)
        return;
    parseIMAPReplyOnWorker(
        job,
        [&] {
            const IMAPReply reply(*response);
            for (const IMAPFetch& fetch : parseFetchResponses(reply)) {
                const IMAPFetchItem* header = fetch.find("BODY[HEADER]");
                // A FETCH without the header (an unasked flag update) is no summary.
                if (header == nullptr || header->kind != IMAPFetchItem::Kind::Literal)
                    continue;
                auto summary = std::make_unique<EMailReaderMessageSummary>();
                reply.copyLiteral(summary->header, header->literal);
                if (const IMAPFetchItem* uid = fetch.find("UID"))
                    summary->uid = uid->text.c_str();
                if (const IMAPFetchItem* flags = fetch.find("FLAGS"))
                    readFetchFlags(flags->text, summary->flagBits, summary->keywords);
                summary->hasAttachments = structureHasAttachment(fetch) ? 1 : 0;
                summaries->append(summary.release());
            }
        },
        [&] { summaries->deleteAll(); });
}

} // namespace

void IMAPReader::prepareMessageFetch(std::int32_t number, const UString& uid, std::uint8_t /*mode*/)
{
    if (uid.isEmpty()) {
        m_uidSetText.clear();
        m_bodyPartIndex = number;
    } else {
        m_uidSetText = uid.toMultiByteSafe(0);
        m_bodyPartIndex = -1;
    }
}

std::string IMAPReader::messageFetchCommand() const
{
    return m_uidSetText.empty() ? "FETCH " + std::to_string(m_bodyPartIndex) + " "
                                : "UID FETCH " + m_uidSetText + " ";
}

void IMAPReader::requestGetMessage(std::int32_t number, std::uint8_t mode)
{
    prepareMessageFetch(number, UString(), mode);
    if (mode == kMessageRebuilt)
        sendCommandLine(messageFetchCommand() + "(BODY)", kBodyStructure, kIMAPLoggedFailureReplies);
    else
        sendCommandLine(messageFetchCommand() + "(FLAGS RFC822.SIZE BODY.PEEK[])", kWholeMessage,
                        kIMAPLoggedFailureReplies);
}

void IMAPReader::requestGetMessageByUID(const UString& uid, std::uint8_t mode)
{
    prepareMessageFetch(0, uid.isEmpty() ? UString("0") : uid, mode);
    setTimeout(kFetchByUIDTimeoutSeconds);
    if (mode == kMessageRebuilt)
        sendCommandLine(messageFetchCommand() + "(BODY)", kBodyStructure, kIMAPLoggedFailureReplies);
    else
        sendCommandLine(messageFetchCommand() + "(FLAGS RFC822.SIZE BODY.PEEK[])", kWholeMessage,
                        kIMAPLoggedFailureReplies);
}

void IMAPReader::refetchWholeMessage()
{
    if (m_uidSetText.empty())
        requestGetMessage(m_bodyPartIndex, kMessageWhole);
    else
        requestGetMessageByUID(UString(m_uidSetText.c_str()), kMessageWhole);
}

bool IMAPReader::refetchUnlessOk(const UString& status)
{
    if (status.toMultiByteSafe(0) != std::string("OK") &&
        ::strncasecmp(status.toMultiByteSafe(0), "OK", 2) != 0) {
        refetchWholeMessage();
        return true;
    }
    return false;
}

void IMAPReader::handleWholeMessageResponse(const UString& status, const IMAPReply& reply)
{
    DataBuffer mail;
    if (::strncasecmp(status.toMultiByteSafe(0), "BAD", 3) != 0) {
        for (const IMAPFetch& fetch : parseFetchResponses(reply)) {
            const IMAPFetchItem* body = fetch.find("BODY[]");
            if (body != nullptr && body->kind == IMAPFetchItem::Kind::Literal) {
                // The message is most of the reply: its bytes become the mail.
                reply.takeLiteral(mail, body->literal);
                break;
            }
        }
    }
    completedGetMessage(mail, mail.length() == 0 ? kMessageNone : kMessageWhole);
}

void IMAPReader::handleBodyStructureResponse(const UString& status, const IMAPReply& reply)
{
    if (refetchUnlessOk(status))
        return;
    const std::vector<IMAPFetch> fetches = parseFetchResponses(reply);
    const IMAPFetchItem* body = fetches.empty() ? nullptr : fetches.front().find("BODY");
    if (body == nullptr || body->kind != IMAPFetchItem::Kind::List) {
        refetchWholeMessage();
        return;
    }
    m_bodyStructureText = body->text;
    CMIMEMessage structure;
    parseBodyStructure(structure, m_bodyStructureText);
    CMIMEMessage* part = structure.findPart("text/html", false);
    if (part == nullptr)
        part = structure.findPart("text/plain", false);
    if (part != nullptr) {
        m_bodySection = part->partId.toMultiByteSafe(0);
        sendCommandLine(messageFetchCommand() + "(RFC822.SIZE BODY[" + m_bodySection + "] BODY.PEEK[HEADER])",
                        kBodyPart, kIMAPLoggedFailureReplies);
        return;
    }
    if (structure.countAttachments(false) >= 1) {
        sendCommandLine(messageFetchCommand() + "(RFC822.SIZE BODY.PEEK[HEADER])", kHeaderOnly,
                        kIMAPLoggedFailureReplies);
        return;
    }
    refetchWholeMessage();
}

void IMAPReader::handleBodyPartResponse(const UString& status, const IMAPReply& reply, bool withPart)
{
    if (withPart && refetchUnlessOk(status))
        return;
    const std::vector<IMAPFetch> fetches = parseFetchResponses(reply);
    if (fetches.empty()) {
        refetchWholeMessage();
        return;
    }
    const IMAPFetch& fetch = fetches.front();
    CMIMEMessage message;
    parseBodyStructure(message, m_bodyStructureText);
    m_bodyStructureText.clear();
    if (withPart) {
        const IMAPFetchItem* text = fetch.find(("BODY[" + m_bodySection + "]").c_str());
        CMIMEMessage* part = message.findPartById(UString(m_bodySection.c_str()));
        if (part == nullptr || text == nullptr || text->kind != IMAPFetchItem::Kind::Literal) {
            refetchWholeMessage();
            return;
        }
        part->getBody().clear();
        reply.copyLiteral(part->getBody(), text->literal);
    }
    if (const IMAPFetchItem* header = fetch.find("BODY[HEADER]");
        header != nullptr && header->kind == IMAPFetchItem::Kind::Literal) {
        const std::string fields = reply.literalText(header->literal);
        // The fetched fields replace the structure's: a single-part body keeps its own
        // Content-Type and the like in the message header.
        message.getHeader().removeAllFields();
        message.getHeader().parseMail(fields.data(), static_cast<std::int64_t>(fields.size()));
    }
    DataBuffer mail;
    message.write(mail);
    completedGetMessage(mail, kMessageRebuilt);
}

void IMAPReader::requestMessageStatus(std::int32_t number)
{
    sendCommandLine("FETCH " + std::to_string(number) + " (FLAGS BODY)", kMessageStatus, kIMAPStrictReplies);
}

void IMAPReader::requestMessageStatusByUID(const UString& uid)
{
    sendCommandLine(std::string("UID FETCH ") + uid.toMultiByteSafe(0) + " (FLAGS BODY)", kMessageStatus,
                    kIMAPStrictReplies);
}

void IMAPReader::handleMessageStatusResponse(const IMAPReply& reply)
{
    std::int32_t found = 0;
    std::int32_t hasAttachments = 0;
    std::uint8_t bits = 0;
    CStringList keywords;
    const std::vector<IMAPFetch> fetches = parseFetchResponses(reply);
    if (!fetches.empty()) {
        found = 1;
        if (const IMAPFetchItem* flags = fetches.front().find("FLAGS"))
            readFetchFlags(flags->text, bits, keywords);
        hasAttachments = structureHasAttachment(fetches.front()) ? 1 : 0;
    }
    completedMessageStatus(found, hasAttachments, bits, &keywords);
}

void IMAPReader::requestGetMessageSummariesByUIDs(CStringList* uids)
{
    CStringList none;
    sendCommandLine("UID FETCH " + formatUIDSet(uids != nullptr ? *uids : none) +
                        " (FLAGS BODY BODY.PEEK[HEADER])",
                    kSummaries, kIMAPLoggedNoReplies);
}

void IMAPReader::handleSummariesResponse(const UString& status, DataSource& response)
{
    auto job = std::make_unique<MevThread>(parseSummariesOnWorker, "IMAPReader_parseSummaries");
    job->setValue("response", response);
    job->setValue("status", status);
    job->setValue("result", new List<EMailReaderMessageSummary>(true), true);
    MevThread::start(std::move(job), finishSummaries, "IMAPReader_finishSummaries", this);
}

void IMAPReader::finishSummaries(void* owner, MevCallback& callback)
{
    auto* reader = static_cast<IMAPReader*>(owner);
    const LifeWatch life = reader->lifeWatch();
    auto* summaries = dynamic_cast<List<EMailReaderMessageSummary>*>(callback.getObject("result"));
    DataBuffer* response = callback.getDataBuffer("response");
    const UString& status = callback.getString("status");
    const UString& error = callback.getString("error");
    try {
        if (summaries != nullptr && error.isEmpty() &&
            (!summaries->isEmpty() || ::strncmp(status.toMultiByteSafe(0), "OK", 2) == 0)) {
            reader->completedGetMessageSummaries(summaries);
            return;
        }
        DataBuffer empty;
        reader->handleInvalidResponse(status, response != nullptr ? *response : empty,
                                      error.isEmpty() ? reader->getLastCommand() : error,
                                      "READER_GENERAL_ERR", true);
    } catch (const AppException& failure) {
        // Outside the reply processing an abort has already ended the chain.
        if (life.alive() && failure.code != kErrAborted)
            reader->handleProcessingError(failure);
    }
}

} // namespace pelrano
