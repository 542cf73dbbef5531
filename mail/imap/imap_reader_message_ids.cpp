#include "core/text/app_exception.h"
#include "core/threads/mev_callback.h"
#include "core/threads/mev_thread.h"
#include "mail/imap/imap_reader.h"
#include "mail/imap/imap_reply.h"
#include "mail/imap/imap_reply_tables.h"
#include "mail/imap/imap_uid_set.h"

namespace pelrano {

namespace {

// The Message-ID of a fetched header field: the text after the field name, unfolded and trimmed.
std::string messageIdOf(const std::string& field)
{
    const std::size_t colon = field.find(':');
    if (colon == std::string::npos)
        return std::string();
    std::string value;
    for (std::size_t i = colon + 1; i < field.size(); ++i) {
        if (field[i] != '\r' && field[i] != '\n')
            value.push_back(field[i]);
    }
    const std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// Worker thread: the UID and Message-ID pairs of a copy of one chunk's reply, in reply order.
void parseMessageIdsOnWorker(MevThread& job)
{
    DataBuffer* response = job.getDataBuffer("response");
    auto* pairs = dynamic_cast<CKeyValueList*>(job.getObject("idList"));
    if (response == nullptr || pairs == nullptr)
        return;
    parseIMAPReplyOnWorker(
        job,
        [&] {
            const IMAPReply reply(*response);
            for (const IMAPFetch& fetch : parseFetchResponses(reply)) {
                const IMAPFetchItem* uid = fetch.find("UID");
                // Servers write the field list in their own way ("(MESSAGE-ID)", "(\"Message-ID\")").
                const IMAPFetchItem* field = nullptr;
                for (const IMAPFetchItem& item : fetch.items) {
                    if (item.name.compare(0, 18, "BODY[HEADER.FIELDS") == 0)
                        field = &item;
                }
                // A FETCH without the field (an unasked flag update) names no pair.
                if (uid == nullptr || field == nullptr)
                    continue;
                std::string text = field->kind == IMAPFetchItem::Kind::Literal
                                       ? reply.literalText(field->literal)
                                       : field->text;
                pairs->append(new CKeyValue(uid->text.c_str(), messageIdOf(text).c_str()));
            }
        },
        [&] { pairs->deleteAll(); });
}

} // namespace

void IMAPReader::requestGetAllUIDsAndMessageIds()
{
    m_uidMessageIds = std::make_unique<CKeyValueList>();
    m_listedUIDs.clear();
    sendCommandLine("UID SEARCH NOT DELETED", kMessageIdUIDs, kIMAPStrictReplies);
}

void IMAPReader::handleMessageIdUIDsResponse(const IMAPReply& reply)
{
    CStringList uids;
    uids.appendSplit(parseSearchNumbers(reply).c_str(), ' ', nullptr);
    if (uids.isEmpty()) {
        completedGetAllUIDsAndMessageIds(*m_uidMessageIds);
        return;
    }
    chunkUIDs(uids);
    requestNextMessageIdChunk();
}

void IMAPReader::requestNextMessageIdChunk()
{
    const std::string& set = currentChunkSet(true);
    const bool more =
        !m_uidSetChunks.empty() && m_uidChunkIndex < static_cast<std::int32_t>(m_uidSetChunks.size());
    sendCommandLine("UID FETCH " + set + " (UID BODY.PEEK[HEADER.FIELDS (Message-ID)])",
                    more ? kMessageIdChunk : kMessageIdLast, kIMAPStrictReplies);
}

void IMAPReader::handleMessageIdsResponse(DataSource& response, bool end)
{
    auto job = std::make_unique<MevThread>(parseMessageIdsOnWorker, "IMAPReader_parseMessageIds");
    job->setValue("response", response);
    job->setValue("end", end);
    job->setValue("idList", new CKeyValueList(), true);
    MevThread::start(std::move(job), finishMessageIds, "IMAPReader_finishMessageIds", this);
}

void IMAPReader::finishMessageIds(void* owner, MevCallback& callback)
{
    auto& reader = *static_cast<IMAPReader*>(owner);
    finishWorker(reader, callback.getString("error"), [&] {
        auto* pairs = dynamic_cast<CKeyValueList*>(callback.getObject("idList"));
        if (pairs != nullptr && reader.m_uidMessageIds != nullptr) {
            // The first value found for a UID stays; the pairs move over without a copy.
            std::vector<CKeyValue*> repeated;
            for (std::int32_t i = 0; i < pairs->count(); ++i) {
                CKeyValue* pair = pairs->get(i);
                if (reader.m_listedUIDs.insert(pair->key.c_str()).second)
                    reader.m_uidMessageIds->append(pair);
                else
                    repeated.push_back(pair);
            }
            pairs->removeAll();
            for (CKeyValue* pair : repeated)
                delete pair;
        }
        if (callback.getBool("end"))
            reader.completedGetAllUIDsAndMessageIds(*reader.m_uidMessageIds);
        else
            reader.requestNextMessageIdChunk();
    });
}

} // namespace pelrano
