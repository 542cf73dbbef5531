/*
 * Runs a folder walk as a chain of requests and answers: start() selects the folder, loggedIn()
 * asks for a listing, and the callbacks for the listing store it and call nextMessage(), which
 * leads to requestForMessage() in the subclass. m_listing, m_position and m_totalCount carry the
 * walk from one answer to the next. Fetching headers and deleting plug in through
 * requestForMessage(), and the answer to their request either moves the walk on or ends the job.
 */
#include "mail/reader/email_walk_jobs.h"

#include <cstdlib>
#include <cstring>

#include "core/bytes/data_buffer.h"
#include "mail/reader/email_reader.h"

namespace pelrano {

EmailIterateIdsJob::EmailIterateIdsJob(const UString& folderName) : m_folderName(folderName)
{
}

EmailIterateIdsJob::~EmailIterateIdsJob() = default;

void EmailIterateIdsJob::setUncountedIds(const CStringList& ids)
{
    m_uncountedIds.clear();
    m_uncountedIds.appendAll(ids);
}

void EmailIterateIdsJob::start(ProtocolJobManager& manager)
{
    EmailReaderJob::start(manager);
    selectFolderOrBegin();
}

void EmailIterateIdsJob::selectFolderOrBegin()
{
    if (!m_folderChangeAsked && !m_folderName.isEmpty() &&
        reader()->supportsFeature(EMailReader::kFeatureFolders)) {
        // Set before the request, so that a second call goes on to loggedIn() rather than asking
        // for the folder again.
        m_folderChangeAsked = true;
        reader()->requestChangeFolder(m_folderName, UString());
        return;
    }
    loggedIn();
}

void EmailIterateIdsJob::loggedIn()
{
    EMailReader& mail = *reader();
    if (m_sinceDays > 0 && mail.supportsFeature(EMailReader::kFeatureSinceSearch)) {
        mail.requestMessageUIDsSince(m_sinceDays);
    } else if (mail.supportsFeature(EMailReader::kFeatureAllUIDs)) {
        // Tells handleFailure() that a failure now concerns this listing. The other two requests
        // do not set it, so their failures are not taken over there.
        m_awaitingAllUIDs = true;
        mail.requestMessageUIDs();
    } else {
        mail.requestMessageCount();
    }
}

bool EmailIterateIdsJob::handleFailure(const UString& /*text*/, const UString& /*detail*/)
{
    // A POP server without UIDL for all messages is walked by number; the reader then finds each
    // message's UID itself.
    if (!m_awaitingAllUIDs || !isPOPReader())
        return false;
    // Cleared first, so that a failure of the count request is returned as unhandled instead of
    // asking for the count again.
    m_awaitingAllUIDs = false;
    reader()->requestMessageCount();
    return true;
}

bool EmailIterateIdsJob::isPOPReader() const
{
    return reader() != nullptr && reader()->mailProtocolKind() == EMailReader::kProtocolPOP;
}

void EmailIterateIdsJob::dropListing()
{
    m_messageNumbers.clear();
    m_messageNumbers.shrink_to_fit();
    m_uidList.reset();
    m_listing = Listing::None;
}

// The start position lies one step before the first message, because nextMessage() moves before it
// looks. A count of 5 starts at 5 and steps to 4, which is number 5; a count of -1 starts at 0 and
// steps up to 1. A count of 0 steps to -1, which has no number, and finishes.
void EmailIterateIdsJob::completedMessageCount(std::int32_t count)
{
    dropListing();
    m_totalCount = count;
    if (count > 0) {
        m_listing = Listing::Count;
        m_position = count;
    } else {
        m_position = 0;
    }
    nextMessage();
}

// The numbers are walked from the back: "3 7 9" is stored as 3, 7, 9 and yields 9 first.
void EmailIterateIdsJob::completedMessagesSince(CharString& numbers)
{
    dropListing();
    m_listing = Listing::Numbers;
    // Without this test an empty answer would leave one entry, as strtol turns empty text into 0.
    if (!numbers.isEmpty()) {
        const char* text = numbers.c_str();
        for (const char* field = text;;) {
            m_messageNumbers.push_back(static_cast<std::int32_t>(std::strtol(field, nullptr, 10)));
            const char* space = std::strchr(field, ' ');
            if (space == nullptr)
                break;
            field = space + 1;
        }
    }
    m_totalCount = static_cast<std::int32_t>(m_messageNumbers.size());
    m_position = m_totalCount;
    nextMessage();
}

void EmailIterateIdsJob::takeUIDListing(CharString& text)
{
    m_awaitingAllUIDs = false;
    dropListing();
    m_uidList = std::make_unique<CStringList>();
    if (isPOPReader())
        m_uidList->appendSplit(text.c_str(), '\n', "\r");
    else
        m_uidList->appendSplit(text.c_str(), ' ', nullptr);
    m_listing = Listing::UIDs;
    m_totalCount = m_uidList->count();
    m_position = m_totalCount;
    nextMessage();
}

void EmailIterateIdsJob::completedMessageUIDs(CharString& uids)
{
    takeUIDListing(uids);
}

void EmailIterateIdsJob::completedMessageUIDsSince(CharString& uids)
{
    takeUIDListing(uids);
}

// Depends on the walk position, not on the last answer, so it gives the same number until the next
// step; the UID and header callbacks rely on that. Position 4 is number 5 in a count listing and
// the fifth entry in a number listing. A POP line "12 abc" gives 12.
std::int32_t EmailIterateIdsJob::currentMessageNumber() const
{
    if (m_listing != Listing::UIDs) {
        if (m_totalCount == -1)
            return m_position;
        if (m_position < 0 || m_position >= m_totalCount)
            return -1;
        if (m_listing == Listing::Count)
            return m_position + 1;
        if (m_listing == Listing::Numbers)
            return m_messageNumbers[static_cast<std::size_t>(m_position)];
        return -1;
    }
    if (!isPOPReader() || m_position < 0 || m_position >= m_uidList->count())
        return -1;
    const char* line = m_uidList->get(m_position);
    const char* space = std::strchr(line, ' ');
    if (space == nullptr || space == line)
        return -1;
    const auto number = static_cast<std::int32_t>(std::strtol(line, nullptr, 10));
    return number != 0 ? number : -1;
}

void EmailIterateIdsJob::nextMessage()
{
    m_awaitingAllUIDs = false;
    if (m_listing == Listing::UIDs) {
        walkUIDs();
        return;
    }
    if (m_totalCount < 0) {
        ++m_position;
        if (m_maxMessages > 0 && m_position > m_maxMessages) {
            complete();
            return;
        }
    } else {
        --m_position;
        // The difference is the messages reached so far, this one included. With 5 messages and a
        // limit of 2, positions 4 and 3 pass, then position 2 gives 3 and ends the walk.
        if (m_maxMessages > 0 && m_totalCount - m_position > m_maxMessages) {
            complete();
            return;
        }
    }
    const std::int32_t number = currentMessageNumber();
    if (number > 0)
        reader()->requestGetMessageUID(number);
    else
        finish();
}

// Skipped messages are passed over in this loop, not by calling nextMessage() again, so a long run
// of them does not deepen the call stack.
void EmailIterateIdsJob::walkUIDs()
{
    if (m_position <= 0 || m_position > m_uidList->count()) {
        complete();
        return;
    }
    for (;;) {
        if (m_position <= 0) {
            finish();
            return;
        }
        if (m_maxMessages > 0 && m_countedMessages >= m_maxMessages) {
            complete();
            return;
        }
        --m_position;
        const char* entry = m_uidList->get(m_position);
        if (isPOPReader()) {
            // A POP line is "number uid"; a line without a space has no UID.
            const char* space = std::strchr(entry, ' ');
            entry = space != nullptr ? space + 1 : "";
        }
        const CharString uid(entry);
        // Counted before the request: a reader may answer inside the call, and the answer may
        // end (and delete) the job.
        ++m_countedMessages;
        if (requestForMessage(uid.c_str(), currentMessageNumber()) == 0)
            return;
        // A skipped message gives its place back if its UID is listed as uncounted; a requested
        // one keeps it. With a limit of 2 and UIDs a b c d, where d is uncounted and skipped, c
        // and b are handled and a is not reached.
        if (m_maxMessages <= 0 || m_uncountedIds.contains(uid.c_str()))
            --m_countedMessages;
    }
}

void EmailIterateIdsJob::completedGetMessageUID(const char* uid, std::int32_t found)
{
    if (found == 0) {
        complete();
        return;
    }
    if (requestForMessage(uid, currentMessageNumber()) != 0)
        nextMessage();
}

EmailFetchAllHeadersJob::EmailFetchAllHeadersJob(const CStringList* skipUIDs, const UString& folderName)
    : EmailIterateIdsJob(folderName)
{
    setSkipUIDs(skipUIDs);
}

EmailFetchAllHeadersJob::~EmailFetchAllHeadersJob() = default;

void EmailFetchAllHeadersJob::setSkipUIDs(const CStringList* uids)
{
    if (uids == nullptr)
        return;
    m_skipUIDs.clear();
    m_skipUIDs.appendAll(*uids);
}

bool EmailFetchAllHeadersJob::isSkippedUID(const char* uid) const
{
    return !m_skipUIDs.isEmpty() && m_skipUIDs.contains(uid);
}

// The UID is kept for headerFetched(), because the answer with the header does not carry it. An
// empty UID, as from a POP line without one, is skipped.
std::int32_t EmailFetchAllHeadersJob::requestForMessage(const char* uid, std::int32_t number)
{
    if (uid == nullptr || *uid == '\0' || isSkippedUID(uid))
        return 1;
    m_currentUID = uid;
    if (number > 0)
        reader()->requestGetHeader(number);
    else
        reader()->requestGetHeaderByUID(UString(m_currentUID.c_str()));
    return 0;
}

void EmailFetchAllHeadersJob::completedGetHeader(DataBuffer& header, std::int32_t found)
{
    if (header.length() == 0) {
        nextMessage();
        return;
    }
    if (headerFetched(currentMessageNumber(), m_currentUID, header, found) != 0)
        nextMessage();
}

EmailDeleteJob::EmailDeleteJob(std::int32_t messageNumber, const UString& folderName)
    : EmailIterateIdsJob(folderName), m_messageNumber(messageNumber)
{
}

EmailDeleteJob::~EmailDeleteJob() = default;

// There are three ways in. A known message number is deleted at once, without a listing. A reader
// that deletes by UID needs no listing either, so loggedIn() sends the whole UID list. Otherwise
// the base class walks the folder and requestForMessage() looks for a UID on the list.
void EmailDeleteJob::start(ProtocolJobManager& manager)
{
    if (m_messageNumber != 0) {
        EmailReaderJob::start(manager);
        reader()->requestDeleteMessage(m_messageNumber);
        return;
    }
    auto* mail = dynamic_cast<EMailReader*>(&manager);
    if (mail != nullptr && mail->supportsFeature(EMailReader::kFeatureDeleteByUID)) {
        EmailReaderJob::start(manager);
        if (folderName().isEmpty())
            loggedIn();
        else
            reader()->requestChangeFolder(folderName(), UString());
        return;
    }
    EmailIterateIdsJob::start(manager);
}

void EmailDeleteJob::loggedIn()
{
    if (!m_deleteUIDs.isEmpty() && reader()->supportsFeature(EMailReader::kFeatureDeleteByUID)) {
        reader()->requestDeleteMessageByUID(m_deleteUIDs);
        return;
    }
    EmailIterateIdsJob::loggedIn();
}

std::int32_t EmailDeleteJob::requestForMessage(const char* uid, std::int32_t number)
{
    if (!m_deleteUIDs.contains(uid))
        return 1;
    if (number > 0) {
        reader()->requestDeleteMessage(number);
    } else {
        CStringList one;
        one.append(uid);
        reader()->requestDeleteMessageByUID(one);
    }
    return 0;
}

} // namespace pelrano
