#pragma once

#include <cstdint>
#include <string>

#include "core/text/list.h"
#include "mail/reader/email_reader_records.h"
#include "net/protocol/protocol_job_manager.h"

namespace pelrano {

class CKeyValueList;
class DataBuffer;
class EmailReaderJob;
class SearchField;

// The common base of the mail-reading clients (IMAP, POP). A reader is a job manager: reader jobs
// (email_reader_job.h) sit in its chain and drive it through the request operations below. A
// request never answers at once: the reader sends its commands and, once the reply is handled,
// calls the completion of the same stem (requestMessageUIDs -> completedMessageUIDs), whose
// default hands the result to the reader job that is current at that moment.
//
// Requests a reader cannot do raise AppException kErrNotImplementedOperation ("NOT_IMPLEMENTED" +
// ": " + the request's name) inside the caller's call; nothing is sent and no completion follows.
// A completion while no reader job is current raises kErrUnexpected "ERR_UNEXPECTED".
//
// Folder paths that cross this interface use "/" between levels and the program's own text; a
// reader turns them into its server's form.
//
// Thread: the loop's thread, like the job manager.
class EMailReader : public ProtocolJobManager {
public:
    // How a reader reaches its server; each reader's options add their own fields.
    struct ServerOptions {
        bool useSSL = false;
        bool useICS = false;
    };
    // A reply's reads time out after this long (setTimeout) unless a reader changes it.
    static constexpr std::int32_t kTimeoutSeconds = 120;

    // Features asked with supportsFeature.
    static constexpr std::uint8_t kFeatureSinceSearch = 1; // requestMessagesSince, requestMessageUIDsSince
    static constexpr std::uint8_t kFeatureAllUIDs = 2;     // requestMessageUIDs in one reply
    static constexpr std::uint8_t kFeatureDeleteByUID = 3; // requestDeleteMessageByUID
    static constexpr std::uint8_t kFeatureFolders = 6;     // folders other than the inbox

    // What a fetched message is (completedGetMessage).
    static constexpr std::uint8_t kMessageNone = 0;    // no data
    static constexpr std::uint8_t kMessageRebuilt = 2; // rebuilt from structure, header and one text part
    static constexpr std::uint8_t kMessageWhole = 3;   // the whole message as the server sent it

    // mailProtocolKind
    static constexpr std::uint8_t kProtocolIMAP = 1;
    static constexpr std::uint8_t kProtocolPOP = 2;

    // The fallback table pairs status words with error keys for a reply table's catch-all row
    // (the talker's error table); not owned, must outlive the reader. The reader makes its own
    // connection.
    EMailReader(EventLoop& loop, Logger* statusListener, const ErrorTableEntry* fallbackTable);
    // The same, for the server at host and port (null: none) reached as `server` says, with
    // kTimeoutSeconds as the reply time-out.
    EMailReader(EventLoop& loop, Logger* statusListener, const ErrorTableEntry* fallbackTable,
                const char* host, std::uint16_t port, const ServerOptions& server);
    ~EMailReader() override;

    // --- Control and queries --------------------------------------------------------------
    // The protocol's log-out exchange; a LogoutJob asks for it through requestLogout.
    virtual void logout() = 0;
    void requestLogout() override { logout(); }
    // False for every feature here; each reader names its own.
    virtual bool supportsFeature(std::uint8_t /*feature*/) { return false; }
    // The current job as a reader job; kErrUnexpected "ERR_UNEXPECTED" when there is none or it
    // is another kind of job.
    virtual EmailReaderJob& getCurrentReaderJob();
    virtual std::uint8_t mailProtocolKind() = 0;
    // A refused server certificate (-9807, or named in the text of the write that failed) is
    // reported as "ERR_INVALID_CERT"; every error then goes the job manager's way.
    void handleError(const AppException& error) override;
    // A close in the middle of a reply (a message cut short) is reported as a dropped connection,
    // over TLS and in the clear alike; then the job manager's way.
    void handleConnectionClosed() override;

    // --- Completions: each default calls the current reader job's hook of the same name -----
    // Data passed by reference or pointer belongs to the reader and is valid during the call; a
    // job may take the items of a list (List::takeAll) or the bytes of a buffer.
    virtual void completedDeleteMessage();
    virtual void completedMessageCount(std::int32_t count);
    virtual void completedMessageStatus(std::int32_t found, std::int32_t hasAttachments,
                                        std::uint8_t flagBits, CStringList* keywords);
    virtual void completedGetMessage(DataBuffer& mail, std::uint8_t kind);
    virtual void completedGetMessageUID(const char* uid, std::int32_t found);
    virtual void completedGetHeader(DataBuffer& header, std::int32_t found);
    virtual void completedMessagesSince(CharString& numbers);
    virtual void completedMessageUIDsSince(CharString& uids);
    virtual void completedMessageUIDs(CharString& uids);
    virtual void completedGetAllUIDsAndMessageIds(CKeyValueList& pairs);
    virtual void completedFolderList(List<EmailFolderInfo>& folders);
    virtual void completedUploadMessage(CharString& uid);
    virtual void completedMoveMessageUIDsToFolder();
    virtual void completedCopyMessageUIDsToFolder();
    virtual void completedOtherRequest();
    virtual void completedGetMessageSummaries(List<EMailReaderMessageSummary>* summaries);
    virtual void completedCreateFolder();
    virtual void completedRenameFolder();
    virtual void completedDeleteFolder();
    virtual void completedGetUnreadEmailUIDs(CharString& uids);
    virtual void completedSetUnreadEmailUIDs();
    virtual void completedGetMessageFlags(List<EMailReaderMessageStatus>* statuses);
    virtual void completedChangeFlagsByUID();
    virtual void completedSearchUIDs(CharString& uids);

    // --- Requests --------------------------------------------------------------------------
    // Connects and logs in; answered by the manager's loggedIn (the current job's loggedIn).
    virtual void login(const char* userName, const char* password) = 0;
    virtual void requestMessagesSince(std::int32_t days) = 0;
    virtual void requestMessageUIDsSince(std::int32_t days) = 0;
    virtual void requestMessageUIDs() = 0;
    virtual void requestGetHeader(std::int32_t number) = 0;
    virtual void requestGetHeaderByUID(const UString& uid) = 0;
    virtual void requestGetMessageSummariesByUIDs(CStringList* uids);
    virtual void requestGetAllUIDsAndMessageIds();
    virtual void requestMessageCount() = 0;
    virtual void requestGetMessage(std::int32_t number, std::uint8_t mode) = 0;
    virtual void requestGetMessageByUID(const UString& uid, std::uint8_t mode) = 0;
    virtual void requestGetMessageUID(std::int32_t number) = 0;
    virtual void requestMessageStatus(std::int32_t number) = 0;
    virtual void requestMessageStatusByUID(const UString& uid) = 0;
    virtual void requestDeleteMessage(std::int32_t number) = 0;
    virtual void requestDeleteMessageByUID(const CStringList& uids) = 0;
    // Reports an empty folder list before it returns.
    virtual void requestFolderList(const UString& reference, const UString& pattern);
    // "INBOX" (any case) goes on as if it were selected (loggedIn without a status text); any
    // other folder is not implemented ("requestChangeFolder " + the folder).
    virtual void requestChangeFolder(const UString& folder, const UString& second);
    virtual void requestCreateFolder(const UString& folder, const UString& second);
    virtual void requestRenameFolder(const UString& oldPath, const UString& second, const UString& newName);
    virtual void requestDeleteFolder(const UString& folder, const UString& second);
    virtual void requestUploadMessage(const UString& folder, const UString& second, DataSource& message,
                                      const CStringList& flags);
    virtual void requestMoveMessageUIDsToFolder(const CStringList& uids, const UString& folder,
                                                const UString& third);
    virtual void requestCopyMessageUIDsToFolder(const CStringList& uids, const UString& folder,
                                                const UString& third);
    virtual void requestGetUnreadEmailUIDs();
    virtual void requestSetUnreadEmailUIDs(CStringList* uids, std::int32_t unread);
    virtual void requestGetFlaggedEmails();
    virtual void requestChangeFlagsByUID(const CharString& uidSet, const CStringList& flagsToRemove,
                                         const CStringList& flagsToAdd);
    virtual void requestGetMessageFlagsByUIDs(CStringList* uids);
    virtual void requestSearchUIDs(List<SearchField>& criteria, std::int32_t option);

    const UString& userName() const { return m_userName; }
    const UString& password() const { return m_password; }
    const std::string& serverHost() const { return m_host; }

protected:
    // The login request keeps the account texts here.
    void setCredentials(const char* userName, const char* password);

private:
    std::string m_host;
    UString m_userName;
    UString m_password;
};

} // namespace pelrano
