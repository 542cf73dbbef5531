#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mail/reader/email_reader_job.h"

namespace pelrano {

// Walks the messages of one folder newest first. It selects the folder (when it names one and
// the reader has folders), asks for a listing, then hands each listed message to
// requestForMessage, one request out at a time:
//
// - With a since-filter and a reader that can search by date: the UIDs of the last N days.
// - Else, with a reader that lists all UIDs at once: every UID (a POP reader's lines are
//   "number uid"; any other reader's UIDs are separated by spaces).
// - Else the message count: numbers count down to 1; for a count of -1 (the reader has none)
//   numbers go up from 1 until the reader reports a UID not found.
//
// A number walk asks the reader for each message's UID first (requestGetMessageUID). At most
// maxMessages messages are walked when it is above 0; in a UID walk skipped messages count too,
// except those listed by setUncountedIds. A POP server that refuses the UID listing is walked
// by number instead (handleFailure).
//
// Nothing of the job is touched after complete() or finish(): both delete it.
class EmailIterateIdsJob : public EmailReaderJob {
public:
    explicit EmailIterateIdsJob(const UString& folderName);
    ~EmailIterateIdsJob() override;

    void setSinceDays(std::int32_t days) { m_sinceDays = days; }
    void setMaxMessages(std::int32_t count) { m_maxMessages = count; }
    std::int32_t maxMessages() const { return m_maxMessages; }
    void setUncountedIds(const CStringList& ids);

    void start(ProtocolJobManager& manager) override;
    // Asks for the folder once when it has one and the reader has folders; else begins at once.
    virtual void selectFolderOrBegin();
    // Asks for the listing.
    void loggedIn() override;
    bool handleFailure(const UString& text, const UString& detail) override;

    void completedGetMessageUID(const char* uid, std::int32_t found) override;
    void completedMessageCount(std::int32_t count) override;
    void completedMessagesSince(CharString& numbers) override;
    void completedMessageUIDsSince(CharString& uids) override;
    void completedMessageUIDs(CharString& uids) override;

    // The message number at the walk position, -1 when there is none (a UID walk of any
    // reader but POP addresses messages by UID only).
    virtual std::int32_t currentMessageNumber() const;
    virtual void finish() { complete(); }
    // The walk step.
    virtual void nextMessage();
    bool isPOPReader() const;
    // The subclass's decision on one message (number -1: none): 0 when it asked the reader for
    // something and goes on from that answer, nonzero when it skips the message.
    virtual std::int32_t requestForMessage(const char* uid, std::int32_t number) = 0;

    const UString& folderName() const { return m_folderName; }
    std::int32_t totalCount() const { return m_totalCount; }

private:
    enum class Listing { None, Count, Numbers, UIDs };
    void dropListing();
    void takeUIDListing(CharString& text);
    void walkUIDs();

    std::int32_t m_totalCount = 0;
    std::int32_t m_position = -1;
    std::int32_t m_countedMessages = 0;
    Listing m_listing = Listing::None;
    // A count listing is 1 .. count and keeps no array.
    std::vector<std::int32_t> m_messageNumbers;
    std::unique_ptr<CStringList> m_uidList;
    bool m_awaitingAllUIDs = false;
    std::int32_t m_maxMessages = 0;
    std::int32_t m_sinceDays = 0;
    bool m_folderChangeAsked = false;
    UString m_folderName;
    CStringList m_uncountedIds;
};

// Fetches the header of each walked message whose UID is not on the skip list and hands it to
// headerFetched.
class EmailFetchAllHeadersJob : public EmailIterateIdsJob {
public:
    // The skip list (may be null) is copied.
    EmailFetchAllHeadersJob(const CStringList* skipUIDs, const UString& folderName);
    ~EmailFetchAllHeadersJob() override;

    // With a list: replaces the skip list by a copy of it; null changes nothing.
    void setSkipUIDs(const CStringList* uids);
    void addSkipUID(const UString& uid) { m_skipUIDs.appendUString(uid); }
    void addSkipUID(const char* uid) { m_skipUIDs.append(uid); }
    std::int32_t skipUIDCount() const { return m_skipUIDs.count(); }
    bool isSkippedUID(const char* uid) const;

    std::int32_t requestForMessage(const char* uid, std::int32_t number) override;
    // An empty header moves on without headerFetched.
    void completedGetHeader(DataBuffer& header, std::int32_t found) override;
    // Nonzero goes on with the next message; 0 when the subclass started something of its own
    // and calls nextMessage itself. The header is valid during the call.
    virtual std::int32_t headerFetched(std::int32_t number, const CharString& uid, DataBuffer& header,
                                       std::int32_t found) = 0;

private:
    CStringList m_skipUIDs;
    CharString m_currentUID;
};

// Deletes one message by number, or the messages of a UID list: in one request where the reader
// deletes by UID, else the first listed message found in the list, newest first (one deletion
// per job). Completes when the deletion is answered.
class EmailDeleteJob : public EmailIterateIdsJob {
public:
    EmailDeleteJob(std::int32_t messageNumber, const UString& folderName);
    explicit EmailDeleteJob(const UString& folderName) : EmailDeleteJob(0, folderName) {}
    ~EmailDeleteJob() override;

    void addUID(const UString& uid) { m_deleteUIDs.appendUString(uid); }
    bool containsUID(const UString& uid) const { return m_deleteUIDs.containsUString(uid); }

    void start(ProtocolJobManager& manager) override;
    void loggedIn() override;
    std::int32_t requestForMessage(const char* uid, std::int32_t number) override;
    void completedDeleteMessage() override { complete(); }

private:
    std::int32_t m_messageNumber;
    CStringList m_deleteUIDs;
};

} // namespace pelrano
