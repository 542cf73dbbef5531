#include <ctime>
#include <strings.h>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "mail/imap/imap_reader.h"
#include "mail/imap/imap_reply.h"
#include "mail/imap/imap_reply_tables.h"
#include "mail/imap/imap_text.h"
#include "mail/imap/imap_uid_set.h"
#include "mail/reader/email_reader_job.h"

namespace pelrano {

namespace {

// The words of a flag list, each once, appended to the list.
void appendFlagWords(CStringList& flags, const std::string& text)
{
    IMAPTokens tokens(text);
    std::string word;
    while (tokens.readToken(word))
        flags.addIfAbsent(word.c_str());
}

} // namespace

void IMAPReader::handleSelectResponse(const std::vector<const IMAPResponse*>& lines,
                                      const std::string& taggedResult)
{
    const LifeWatch life = lifeWatch();
    m_messageCount = 0;
    if (taggedResult.compare(0, 2, "NO") == 0 || taggedResult.compare(0, 3, "BAD") == 0) {
        UString text;
        text.assignBytes(taggedResult.data(), static_cast<std::int64_t>(taggedResult.size()), 0);
        fail(text, UString());
        if (life.ended())
            return;
    }
    m_folderFlags.clear();
    bool permanentSeen = false;
    for (const IMAPResponse* response : lines) {
        const std::string& line = response->text;
        if (line.size() > 2 && line[0] == '*') {
            IMAPTokens tokens(line, 1);
            std::string number;
            std::string keyword;
            if (tokens.readToken(number) && tokens.readToken(keyword) &&
                ::strcasecmp(keyword.c_str(), "EXISTS") == 0) {
                m_messageCount = static_cast<std::int32_t>(std::strtol(number.c_str(), nullptr, 10));
                continue;
            }
        }
        std::string rest = line.size() > 2 && line[0] == '*' ? line.substr(2) : line;
        std::string list;
        if (!permanentSeen && ::strncasecmp(rest.c_str(), "FLAGS ", 6) == 0) {
            if (textBetween(list, rest, "(", ")"))
                appendFlagWords(m_folderFlags, list);
        } else if (rest.find("PERMANENTFLAGS") != std::string::npos) {
            m_folderFlags.clear();
            if (textBetween(list, rest, "(", ")"))
                appendFlagWords(m_folderFlags, list);
            permanentSeen = true;
        }
    }
    if (m_selectedFolder.equalsIgnoreCase("INBOX") && (permanentSeen || !m_folderFlags.isEmpty()))
        getCurrentReaderJob().completedFolderFlags(m_folderFlags, 0);
    loggedIn(true);
}

void IMAPReader::requestMessageCount()
{
    completedMessageCount(m_messageCount);
}

void IMAPReader::requestMessagesSince(std::int32_t days)
{
    sendCommandLine("SEARCH " + sinceCriterion(days, std::time(nullptr)), kMessagesSince, kIMAPStrictReplies);
}

void IMAPReader::requestMessageUIDsSince(std::int32_t days)
{
    sendCommandLine("UID SEARCH " + sinceCriterion(days, std::time(nullptr)), kUIDsSince, kIMAPStrictReplies);
}

void IMAPReader::requestMessageUIDs()
{
    sendCommandLine("UID SEARCH NOT DELETED", kAllUIDs, kIMAPStrictReplies);
}

void IMAPReader::requestGetMessageUID(std::int32_t number)
{
    sendCommandLine("FETCH " + std::to_string(number) + " (UID FLAGS)", kMessageUID, kIMAPStrictReplies);
}

void IMAPReader::requestGetHeader(std::int32_t number)
{
    sendCommandLine("FETCH " + std::to_string(number) + " (RFC822.SIZE BODY.PEEK[HEADER])", kHeader,
                    kIMAPStrictReplies);
}

void IMAPReader::requestGetHeaderByUID(const UString& uid)
{
    sendCommandLine(std::string("UID FETCH ") + uid.toMultiByteSafe(0) + " (RFC822.SIZE BODY.PEEK[HEADER])",
                    kHeader, kIMAPStrictReplies);
}

void IMAPReader::requestDeleteMessage(std::int32_t number)
{
    sendCommandLine("STORE " + std::to_string(number) + " +FLAGS (\\Deleted)", kDeleteDone,
                    kIMAPStrictReplies);
}

void IMAPReader::requestDeleteMessageByUID(const CStringList& uids)
{
    chunkUIDs(uids);
    if (!m_uidSetChunks.empty()) {
        sendNextDeleteChunk();
        return;
    }
    sendCommandLine("UID STORE " + m_uidSetText + " +FLAGS (\\Deleted)", kDeleteDone, kIMAPStrictReplies);
}

void IMAPReader::sendNextDeleteChunk()
{
    if (m_uidChunkIndex < 0 || m_uidChunkIndex >= static_cast<std::int32_t>(m_uidSetChunks.size()))
        throwAppException(AppException(kErrUnexpected, "sendNextDeleteChunk", "sendNextDeleteChunk"));
    const std::string& set = m_uidSetChunks[static_cast<std::size_t>(m_uidChunkIndex++)];
    const bool last = m_uidChunkIndex >= static_cast<std::int32_t>(m_uidSetChunks.size());
    sendCommandLine("UID STORE " + set + " +FLAGS (\\Deleted)", last ? kDeleteDone : kDeleteChunk,
                    kIMAPStrictReplies);
}

void IMAPReader::handleGetMessageUIDResponse(const IMAPReply& reply)
{
    const std::vector<IMAPFetch> fetches = parseFetchResponses(reply);
    if (fetches.empty()) {
        UString text;
        const std::string untagged = untaggedText(reply);
        text.assignBytes(untagged.data(), static_cast<std::int64_t>(untagged.size()), 0);
        log(text);
        throwAppException(
            AppException(kErrUnexpected, "handleGetMessageUIDResponse", "handleGetMessageUIDResponse"));
    }
    const IMAPFetch& fetch = fetches.front();
    std::string uid;
    const IMAPFetchItem* flags = fetch.find("FLAGS");
    bool deleted = false;
    if (flags != nullptr) {
        IMAPTokens tokens(flags->text);
        std::string word;
        while (tokens.readToken(word))
            deleted = deleted || ::strcasecmp(word.c_str(), "\\Deleted") == 0;
    }
    if (const IMAPFetchItem* item = fetch.find("UID"); item != nullptr && !deleted)
        uid = item->text;
    completedGetMessageUID(uid.c_str(), 1);
}

void IMAPReader::handleGetHeaderResponse(const IMAPReply& reply)
{
    DataBuffer header;
    for (const IMAPFetch& fetch : parseFetchResponses(reply)) {
        const IMAPFetchItem* item = fetch.find("BODY[HEADER]");
        if (item != nullptr && item->kind == IMAPFetchItem::Kind::Literal) {
            reply.copyLiteral(header, item->literal);
            break;
        }
        if (item != nullptr && item->kind == IMAPFetchItem::Kind::Quoted) {
            header.appendBytes(item->text.data(), static_cast<std::int64_t>(item->text.size()));
            break;
        }
    }
    completedGetHeader(header, 1);
}

} // namespace pelrano
