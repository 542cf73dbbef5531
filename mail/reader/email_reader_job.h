#pragma once

#include <cstdint>

#include "core/text/list.h"
#include "mail/reader/email_reader_records.h"
#include "net/protocol/protocol_job.h"

namespace pelrano {

class CKeyValueList;
class DataBuffer;
class EMailReader;

// A job of a mail reader's chain (email_reader.h). Its steps call the reader's requests; the
// reader answers each through the hook of the same name here. The hooks from
// completedDeleteMessage to completedOtherRequest answer requests a job asks for itself: by
// default they call step(), which fails with kErrUnexpected "ERR_UNEXPECTED", so an answer a job
// did not ask for ends the chain. The others, and the reader's own notices (folder flags, IDLE),
// do nothing by default.
//
// start raises AppException kErrUnexpected when the manager is not an EMailReader.
class EmailReaderJob : public ProtocolJob {
public:
    void start(ProtocolJobManager& manager) override;

    virtual void completedDeleteMessage() { step(); }
    virtual void completedMessageCount(std::int32_t /*count*/) { step(); }
    virtual void completedMessageStatus(std::int32_t /*found*/, std::int32_t /*hasAttachments*/,
                                        std::uint8_t /*flagBits*/, CStringList* /*keywords*/)
    {
        step();
    }
    virtual void completedGetMessage(DataBuffer& /*mail*/, std::uint8_t /*kind*/) { step(); }
    virtual void completedGetMessageUID(const char* /*uid*/, std::int32_t /*found*/) { step(); }
    virtual void completedGetHeader(DataBuffer& /*header*/, std::int32_t /*found*/) { step(); }
    virtual void completedMessagesSince(CharString& /*numbers*/) { step(); }
    virtual void completedMessageUIDsSince(CharString& /*uids*/) { step(); }
    virtual void completedMessageUIDs(CharString& /*uids*/) { step(); }
    virtual void completedGetAllUIDsAndMessageIds(CKeyValueList& /*pairs*/) { step(); }
    virtual void completedFolderList(List<EmailFolderInfo>& /*folders*/) { step(); }
    virtual void completedUploadMessage(CharString& /*uid*/) { step(); }
    virtual void completedMoveMessageUIDsToFolder() { step(); }
    virtual void completedCopyMessageUIDsToFolder() { step(); }
    virtual void completedOtherRequest() { step(); }

    virtual void completedGetMessageSummaries(List<EMailReaderMessageSummary>* /*summaries*/) {}
    virtual void completedCreateFolder() {}
    virtual void completedRenameFolder() {}
    virtual void completedDeleteFolder() {}
    virtual void completedGetUnreadEmailUIDs(CharString& /*uids*/) {}
    virtual void completedSetUnreadEmailUIDs() {}
    virtual void completedGetMessageFlags(List<EMailReaderMessageStatus>* /*statuses*/) {}
    virtual void completedChangeFlagsByUID() {}
    virtual void completedSearchUIDs(CharString& /*uids*/) {}

    // The selected folder's flag words (IMAP SELECT).
    virtual void completedFolderFlags(CStringList& /*flags*/, std::int32_t /*value*/) {}
    // Whether the server offers IDLE, once its capabilities are known.
    virtual void idleSupportKnown(bool /*offered*/) {}
    virtual void idleStarted() {}
    virtual void idleStopped() {}
    // One batch of untagged EXISTS and EXPUNGE numbers read while idling (either may be empty).
    virtual void idleNotification(CStringList& /*exists*/, CStringList& /*expunged*/) {}

    // The reader that started the job; null before start.
    EMailReader* reader() const { return m_reader; }

private:
    EMailReader* m_reader = nullptr;
};

// Logs the reader in; completes when the reader reports itself logged in.
class EmailReaderLoginJob : public EmailReaderJob {
public:
    EmailReaderLoginJob(const char* userName, const char* password)
        : m_userName(userName), m_password(password)
    {
    }
    void start(ProtocolJobManager& manager) override;
    void loggedIn() override { complete(); }

private:
    CharString m_userName;
    CharString m_password;
};

} // namespace pelrano
