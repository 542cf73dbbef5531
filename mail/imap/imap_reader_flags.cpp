#include <algorithm>
#include <iterator>
#include <strings.h>
#include <unordered_set>
#include <utility>

#include "core/text/app_exception.h"
#include "core/threads/mev_callback.h"
#include "core/threads/mev_thread.h"
#include "mail/imap/imap_reader.h"
#include "mail/imap/imap_reply.h"
#include "mail/imap/imap_reply_tables.h"
#include "mail/imap/imap_text.h"
#include "mail/imap/imap_uid_set.h"
#include "mail/reader/email_reader_job.h"

namespace pelrano {

namespace {

constexpr std::size_t kFlagBatchSize = 100;

// One status record per FETCH response of the reply, in reply order.
void appendMessageFlags(List<EMailReaderMessageStatus>& statuses, const IMAPReply& reply)
{
    for (const IMAPFetch& fetch : parseFetchResponses(reply)) {
        auto status = std::make_unique<EMailReaderMessageStatus>();
        if (const IMAPFetchItem* flags = fetch.find("FLAGS"))
            readFetchFlags(flags->text, status->flagBits, status->keywords);
        if (const IMAPFetchItem* uid = fetch.find("UID"))
            status->uid = uid->text.c_str();
        statuses.append(status.release());
    }
}

// Worker thread: the flags of a copy of one chunk's reply. A failure is kept as "error".
void parseFlagsOnWorker(MevThread& job)
{
    DataBuffer* response = job.getDataBuffer("response");
    auto* statuses = dynamic_cast<List<EMailReaderMessageStatus>*>(job.getObject("result"));
    if (response == nullptr || statuses == nullptr)
        return;
    parseIMAPReplyOnWorker(
        job, [&] { appendMessageFlags(*statuses, IMAPReply(*response)); }, [&] { statuses->deleteAll(); });
}

} // namespace

void parseIMAPReplyOnWorker(MevThread& job, const std::function<void()>& parse,
                            const std::function<void()>& drop)
{
    try {
        parse();
    } catch (const CException& failure) {
        drop();
        job.setValue("error", AppException(failure).message);
    } catch (const std::exception& failure) {
        drop();
        job.setValue("error", UString(failure.what()));
    }
}

void IMAPReader::finishWorker(IMAPReader& reader, const UString& error, const std::function<void()>& work)
{
    const LifeWatch life = reader.lifeWatch();
    try {
        if (error.isEmpty()) {
            work();
            return;
        }
        DataBuffer empty;
        reader.handleInvalidResponse(UString("NO"), empty, error, "READER_GENERAL_ERR", true);
    } catch (const AppException& failure) {
        // Outside the reply processing an abort has already ended the chain.
        if (life.alive() && failure.code != kErrAborted)
            reader.handleProcessingError(failure);
    }
}

void IMAPReader::requestGetUnreadEmailUIDs()
{
    sendCommandLine("UID SEARCH NOT SEEN", kUnreadUIDs, kIMAPStrictReplies);
}

void IMAPReader::requestSetUnreadEmailUIDs(CStringList* uids, std::int32_t unread)
{
    const std::string set = uids != nullptr ? formatUIDSet(*uids) : std::string();
    if (set.empty()) {
        completedSetUnreadEmailUIDs();
        return;
    }
    sendCommandLine("UID STORE " + set + (unread != 0 ? " -FLAGS (\\Seen)" : " +FLAGS (\\Seen)"), kSetUnread,
                    kIMAPStrictReplies);
}

void IMAPReader::requestGetFlaggedEmails()
{
    std::string criterion = "OR (OR FLAGGED ANSWERED) NOT SEEN";
    bool keywordUsed = false;
    if (m_flaggedSearchExtended) {
        // The folder's own keywords count as marks too; each wraps what was built before it.
        // A word from the server that is no atom would change the command and is left out.
        for (std::int32_t i = 0; i < m_folderFlags.count(); ++i) {
            const std::string word = m_folderFlags.get(i);
            if (!word.empty() && word[0] != '\\' && isIMAPFlagWord(word)) {
                criterion = "OR (" + criterion + ") KEYWORD " + word;
                keywordUsed = true;
            }
        }
    }
    if (!keywordUsed && m_folderSelected && m_microsoftServer) {
        // Microsoft's service gets two plain searches in one write instead of the combined
        // criterion; the reply ends at the second tag. Unread messages are not part of this form.
        logText("Using Outlook Flagged search");
        std::string text = nextTag() + " UID SEARCH Flagged\r\n";
        text += nextTag() + " UID SEARCH Answered";
        sendTaggedCommand(text, kFlaggedSearch,
                          m_flaggedSearchExtended ? kIMAPAnyStatusReplies : kIMAPStrictReplies);
        return;
    }
    sendCommandLine("UID SEARCH " + criterion, kFlaggedSearch,
                    m_flaggedSearchExtended ? kIMAPAnyStatusReplies : kIMAPStrictReplies);
}

void IMAPReader::handleFlaggedSearchResponse(const UString& status, const IMAPReply& reply)
{
    const std::string word = status.toMultiByteSafe(0);
    if (m_flaggedSearchExtended &&
        (::strncasecmp(word.c_str(), "NO", 2) == 0 || ::strncasecmp(word.c_str(), "BAD", 3) == 0)) {
        // The server refused the keywords: once more, plainly, for the rest of this reader's life.
        m_flaggedSearchExtended = false;
        requestGetFlaggedEmails();
        return;
    }
    const std::string found = parseSearchNumbers(reply);
    m_messageStatuses = std::make_unique<List<EMailReaderMessageStatus>>(true, 10);
    if (found.empty()) {
        completedGetMessageFlags(m_messageStatuses.get());
        return;
    }
    m_pendingFlagUids.clear();
    m_nextFlagUid = 0;
    // The two searches sent to Microsoft's service may both find a message: each UID is then
    // taken once, where it first occurs.
    std::unordered_set<std::string> taken;
    for (std::size_t at = 0; at < found.size();) {
        const std::size_t blank = std::min(found.find(' ', at), found.size());
        if (blank > at) {
            std::string uid = found.substr(at, blank - at);
            if (!m_microsoftServer || taken.insert(uid).second)
                m_pendingFlagUids.push_back(std::move(uid));
        }
        at = blank + 1;
    }
    sendNextFlagBatch();
}

void IMAPReader::sendNextFlagBatch()
{
    std::string set;
    for (std::size_t taken = 0; taken < kFlagBatchSize && m_nextFlagUid < m_pendingFlagUids.size(); ++taken) {
        if (!set.empty())
            set += ',';
        set += m_pendingFlagUids[m_nextFlagUid++];
    }
    sendCommandLine("UID FETCH " + set + " (FLAGS)", kFlagBatch, kIMAPStrictReplies);
}

void IMAPReader::requestGetMessageFlagsByUIDs(CStringList* uids)
{
    m_messageStatuses = std::make_unique<List<EMailReaderMessageStatus>>(true, 10);
    CStringList none;
    chunkUIDs(uids != nullptr ? *uids : none);
    if (m_uidSetChunks.empty() && m_uidSetText.empty()) {
        completedGetMessageFlags(m_messageStatuses.get());
        return;
    }
    sendFlagsByUIDsChunk();
}

void IMAPReader::sendFlagsByUIDsChunk()
{
    sendCommandLine("UID FETCH " + currentChunkSet(true) + " (FLAGS)", kFlagsByUIDs, kIMAPStrictReplies);
}

void IMAPReader::handleFlagsByUIDsResponse(DataSource& response)
{
    auto job = std::make_unique<MevThread>(parseFlagsOnWorker, "IMAPReader_parseMessageFlags");
    job->setValue("response", response);
    job->setValue("result", new List<EMailReaderMessageStatus>(true, 10), true);
    MevThread::start(std::move(job), finishFlagsByUIDs, "IMAPReader_finishMessageFlags", this);
}

void IMAPReader::finishFlagsByUIDs(void* owner, MevCallback& callback)
{
    auto& reader = *static_cast<IMAPReader*>(owner);
    finishWorker(reader, callback.getString("error"), [&] {
        auto* result = dynamic_cast<List<EMailReaderMessageStatus>*>(callback.getObject("result"));
        if (result != nullptr && reader.m_messageStatuses != nullptr)
            reader.m_messageStatuses->takeAll(*result);
        if (!reader.m_uidSetChunks.empty() &&
            reader.m_uidChunkIndex < static_cast<std::int32_t>(reader.m_uidSetChunks.size())) {
            reader.sendFlagsByUIDsChunk();
            return;
        }
        reader.completedGetMessageFlags(reader.m_messageStatuses.get());
    });
}

bool IMAPReader::processMoreResponse(std::int32_t code, const UString& status, DataSource& response)
{
    switch (code) {
    case kFlagsByUIDs:
        handleFlagsByUIDsResponse(response);
        return true;
    case kMessageIdChunk:
    case kMessageIdLast:
        handleMessageIdsResponse(response, code == kMessageIdLast);
        return true;
    case kCopyChunk:
        sendNextCopyChunk();
        return true;
    case kCopyDone:
        completedCopyMessageUIDsToFolder();
        return true;
    case kMoveStoreChunk:
        sendMoveCopy();
        return true;
    case kMoveStoreDone:
        completedMoveMessageUIDsToFolder();
        return true;
    case kChangeFlagsSecond:
        completedChangeFlagsByUID();
        return true;
    case kSetUnread:
        completedSetUnreadEmailUIDs();
        return true;
    case kAppendCommand:
        handleAppendContinuation(status);
        return true;
    case kIdle:
        awaitIdleData();
        getCurrentReaderJob().idleStarted();
        return true;
    default:
        break;
    }
    static const std::int32_t kParsedCodes[] = {kCreateFolder,   kRenameFolder,  kDeleteFolder, kFolderList,
                                                kAppendData,     kMoveCopy,      kIdleDone,     kIdleData,
                                                kUnreadUIDs,     kFlaggedSearch, kFlagBatch,    kChangeFlags,
                                                kCriteriaSearch, kSearchLiteral, kMessageIdUIDs};
    if (std::find(std::begin(kParsedCodes), std::end(kParsedCodes), code) == std::end(kParsedCodes))
        return false;
    const IMAPReply reply(response);
    switch (code) {
    case kCreateFolder:
    case kRenameFolder:
    case kDeleteFolder:
        handleFolderChangeResponse(reply, code);
        return true;
    case kFolderList:
        handleFolderListResponse(reply);
        return true;
    case kAppendData:
        handleAppendResponse(reply);
        return true;
    case kMoveCopy:
        handleMoveCopyResponse(status, reply);
        return true;
    case kIdleDone:
    case kIdleData:
        handleIdleData(reply, code == kIdleDone);
        return true;
    case kUnreadUIDs: {
        CharString numbers(parseSearchNumbers(reply).c_str());
        completedGetUnreadEmailUIDs(numbers);
        return true;
    }
    case kFlaggedSearch:
        handleFlaggedSearchResponse(status, reply);
        return true;
    case kFlagBatch:
        appendMessageFlags(*m_messageStatuses, reply);
        if (m_nextFlagUid < m_pendingFlagUids.size()) {
            sendNextFlagBatch();
            return true;
        }
        completedGetMessageFlags(m_messageStatuses.get());
        m_messageStatuses->deleteAll();
        return true;
    case kChangeFlags:
        handleChangeFlagsResponse(status, reply);
        return true;
    case kCriteriaSearch:
    case kSearchLiteral:
        handleSearchUIDsResponse(status, reply, code);
        return true;
    case kMessageIdUIDs:
        handleMessageIdUIDsResponse(reply);
        return true;
    default:
        return false;
    }
}

} // namespace pelrano
