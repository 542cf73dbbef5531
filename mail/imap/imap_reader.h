#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/lists/c_key_value_list.h"
#include "core/text/c_string_list.h"
#include "mail/reader/email_reader.h"

namespace pelrano {

class AuthorisationInfo;
class IMAPLiteralPrefault;
class IMAPReaderAuthDelegate;
class IMAPReply;
class IMAPReplyChecker;
class MevCallback;
class MevThread;
struct IMAPResponse;

// The IMAP client (RFC 3501) of the mail reader interface: it logs in (STARTTLS, CRAM-MD5,
// LOGIN), selects INBOX, counts, searches and lists messages, fetches headers, whole messages,
// a message's text part with its structure, statuses and summaries, marks messages deleted, and
// logs out with CLOSE so that the server removes them.
//
// Every command carries a tag ("xMev" and a base-62 number) and a reply code; the reply is framed
// by IMAPReplyChecker (literals counted), classified by the status word of its last line and
// routed by the code (processResponse). One command, or one pipelined batch, is out at a time.
//
// OAuth (XOAUTH2): tried before CRAM-MD5 and LOGIN when the account allows it, the host is a
// Google mail host or a capability list named OAUTH2, and the authorisation service accepts the
// account (setupAuthorisation). The delegate that the maker builds for it then hands out the
// token (at once or after a sign-in); a refused token is dropped and a new one asked for, until
// the delegate gives up and the ladder goes on.
//
// STARTTLS: offered on a plain connection and allowed, the connection is upgraded in place,
// verifying the server's chain and name; the capabilities seen before are dropped (RFC 3501
// 6.2.1) and asked again. A refusal ends the login with "MAIL_SERVER_REFUSED_TLS"; bytes received
// with or after the server's OK before the handshake, or a failed verification, with
// "ERR_INVALID_CERT"; a handshake the server does not finish within the connection's time-out
// with "NET_ERR_TLS_INCOMPLETE". Nothing else is sent. Not allowed, the ladder goes on in the
// clear after a log line.
//
// Summaries are parsed on a worker thread (MevThread) from a copy of the reply; the result comes
// back through a callback the reader owns, run by the loop's callback runner; the destructor
// withdraws callbacks still pending. A failure of the worker comes back as an error.
//
// Thread: the loop's thread.
class IMAPReader : public EMailReader {
public:
    struct Options : ServerOptions {
        bool startTlsAllowed = true;
        bool oauthAllowed = true;
        bool interactive = true;
        // Literals announced over this many bytes end the request with an error.
        std::int64_t literalCap = 256LL * 1024 * 1024;
        // Replies over this many bytes end the request with an error ("IMAP_REPLY_TOO_LARGE") and
        // close the connection; a message's fetch ends sooner, past the size the server announced.
        std::int64_t replyCap = 256LL * 1024 * 1024;
    };

    // Reply codes (the step each command names).
    enum Code : std::int32_t {
        kGreeting = 1,
        kLogout = 2,
        kLoginReply = 100,
        kPostLogin = 101,
        kSelect = 102,
        kDeleteChunk = 107,
        kDeleteDone = 108,
        kHeader = 109,
        kMessagesSince = 110,
        kUIDsSince = 111,
        kAllUIDs = 112,
        kWholeMessage = 113,
        kBodyStructure = 114,
        kBodyPart = 115,
        kHeaderOnly = 116,
        kMessageUID = 117,
        kMessageStatus = 118,
        kSummaries = 119,
        kCapability = 121,
        kPostLoginCapability = 122,
        kPostLoginList = 123,
        kStartTLS = 142,
        kCramMD5 = 143,
        kCreateFolder = 103,
        kRenameFolder = 104,
        kDeleteFolder = 105,
        kFolderList = 120,
        kAppendCommand = 124,
        kAppendData = 125,
        kMoveCopy = 126,
        kMoveStoreChunk = 127,
        kMoveStoreDone = 128,
        kCopyChunk = 129,
        kCopyDone = 130,
        kIdle = 131,
        kIdleDone = 132,
        kIdleData = 133,
        kUnreadUIDs = 134,
        kSetUnread = 135,
        kFlaggedSearch = 136,
        kFlagBatch = 137,
        kFlagsByUIDs = 138,
        kChangeFlags = 139,
        kChangeFlagsSecond = 140,
        kCriteriaSearch = 141,
        kMessageIdUIDs = 144,
        kMessageIdChunk = 145,
        kMessageIdLast = 146,
        kSearchLiteral = 147,
    };

    IMAPReader(EventLoop& loop, Logger* statusListener, const char* host, std::uint16_t port,
               const Options& options);
    ~IMAPReader() override;

    // The tag text of a number: "xMev", the number in base 62 ("a" 0 ... "9" 61), at least three
    // characters after the prefix ("Z" filled in).
    static std::string formatTag(std::uint32_t number);
    const std::string& nextTag();
    const std::string& currentTag() const { return m_currentTag; }
    // Sends text whose tags are in place (pipelined lines) and CR LF; the reply ends at the
    // line of the current tag, "* BYE", or a form of `accept`.
    void sendTaggedCommand(const std::string& text, std::int32_t code, const ResponseTableEntry* table,
                           unsigned accept = 0, const StringList* secrets = nullptr);
    // nextTag, then sendTaggedCommand of the tag, a blank and the command.
    void sendCommandLine(const std::string& command, std::int32_t code, const ResponseTableEntry* table,
                         unsigned accept = 0, const StringList* secrets = nullptr);

    // --- EMailReader ---------------------------------------------------------------------
    void logout() override;
    bool supportsFeature(std::uint8_t feature) override { return feature >= 1 && feature <= 9; }
    std::uint8_t mailProtocolKind() override { return kProtocolIMAP; }
    void login(const char* userName, const char* password) override;
    void requestMessagesSince(std::int32_t days) override;
    void requestMessageUIDsSince(std::int32_t days) override;
    void requestMessageUIDs() override;
    void requestGetHeader(std::int32_t number) override;
    void requestGetHeaderByUID(const UString& uid) override;
    void requestGetMessageSummariesByUIDs(CStringList* uids) override;
    void requestMessageCount() override;
    void requestGetMessage(std::int32_t number, std::uint8_t mode) override;
    void requestGetMessageByUID(const UString& uid, std::uint8_t mode) override;
    void requestGetMessageUID(std::int32_t number) override;
    void requestMessageStatus(std::int32_t number) override;
    void requestMessageStatusByUID(const UString& uid) override;
    void requestDeleteMessage(std::int32_t number) override;
    void requestDeleteMessageByUID(const CStringList& uids) override;
    // SELECT of the folder; answered by the logged-in notification. The folder already selected
    // is answered at once, without a command.
    void requestChangeFolder(const UString& folder, const UString& second) override;

    // Folders (imap_reader_folders.cpp). The list names the reference's children one level down
    // with their special-use roles. CREATE and RENAME raise AppException kErrInvalidFormat
    // ("IMAP_FOLDER_LEVEL_DELIMITER") inside the call, sending nothing, when a level name holds
    // the server's hierarchy delimiter.
    void requestFolderList(const UString& reference, const UString& pattern) override;
    void requestCreateFolder(const UString& folder, const UString& second) override;
    void requestRenameFolder(const UString& oldPath, const UString& second, const UString& newName) override;
    void requestDeleteFolder(const UString& folder, const UString& second) override;

    // Copy, move, upload and flag changes (imap_reader_changes.cpp). Copies and moves go in
    // chunks of kMaxUIDsPerCommand UIDs, one reply apart; a move flags each chunk \Deleted after
    // its copy and never expunges. An upload over the literal cap, and flags that are no IMAP
    // atoms, raise AppException kErrInvalidFormat inside the call, sending nothing.
    void requestUploadMessage(const UString& folder, const UString& second, DataSource& message,
                              const CStringList& flags) override;
    void requestMoveMessageUIDsToFolder(const CStringList& uids, const UString& folder,
                                        const UString& third) override;
    void requestCopyMessageUIDsToFolder(const CStringList& uids, const UString& folder,
                                        const UString& third) override;
    void requestChangeFlagsByUID(const CharString& uidSet, const CStringList& flagsToRemove,
                                 const CStringList& flagsToAdd) override;

    // Flags and searches (imap_reader_flags.cpp, imap_reader_search.cpp). The flags of a UID
    // list and the Message-ID listing are parsed on a worker thread.
    void requestGetUnreadEmailUIDs() override;
    void requestSetUnreadEmailUIDs(CStringList* uids, std::int32_t unread) override;
    void requestGetFlaggedEmails() override;
    void requestGetMessageFlagsByUIDs(CStringList* uids) override;
    // Search values with CR, LF or non-ASCII characters go as literals; a value with NUL raises
    // AppException kErrInvalidFormat inside the call.
    void requestSearchUIDs(List<SearchField>& criteria, std::int32_t option) override;
    void requestGetAllUIDsAndMessageIds() override;

    // IDLE (RFC 2177, imap_reader_idle.cpp): startIdle sends IDLE; after the continuation the
    // current reader job hears idleStarted, then one idleNotification per batch of untagged lines
    // (the wait for the next batch is armed before the report, so the job may call stopIdle
    // there). stopIdle sends DONE; its reply ends at IDLE's tagged line, any EXISTS or EXPUNGE
    // before it is reported as a last batch, then idleStopped.
    void startIdle();
    void stopIdle();

    // --- Talker --------------------------------------------------------------------------
    const char* protocolName() override { return "IMAP"; }
    void processResponse(std::int32_t code, const UString& status, DataSource& response,
                         bool failed) override;
    // The reply's last line (where its status is).
    void getResponseText(UString& out, DataSource& response) override;
    void getStatusWord(UString& out, const UString& text) override;
    void pickErrorLine(UString& out, const UString& text) override;
    void cleanErrorLine(UString& line) override;
    // Stops the literal's page worker and forgets a token asked for, then the reader's way (a
    // literal cut short is reported as a dropped connection).
    void handleConnectionClosed() override;
    // Tells the literal's page worker how far the reads have come (see reserveLiteral).
    void handleReadProgress(std::int64_t received) override;
    // A reply stays in memory up to its bound (the literal cap and a line, or the reply cap and the
    // read that passes it): a message fetched whole is read into memory anyway, and needs no spool
    // file on the way.
    std::int64_t responseCacheLimit() const override;
    // The checker of a reply under the reader's bounds, for the tag and the forms `accept` names
    // (IMAPReplyChecker).
    std::unique_ptr<IMAPReplyChecker> makeReplyChecker(const std::string& tag, unsigned accept) const;

    // Whether the account can log in with OAuth (XOAUTH2): the authorisation service's answer for
    // the user name, host and protocol, which fills the record when it is yes.
    virtual bool setupAuthorisation(AuthorisationInfo& record);
    // Builds the token delegate of an account that setupAuthorisation accepted; without a maker,
    // or when it gives none, the OAuth rung logs "Unsupported OAuth type". The delegate is owned
    // by the reader and detached before it goes.
    using AuthDelegateMaker =
        std::function<std::unique_ptr<IMAPReaderAuthDelegate>(const AuthorisationInfo&, IMAPReader&)>;
    void setAuthDelegateMaker(AuthDelegateMaker maker) { m_authDelegateMaker = std::move(maker); }
    IMAPReaderAuthDelegate* authDelegate() const { return m_authDelegate.get(); }
    // The delegate's delivery: the token to log in with, or empty when none is coming (the ladder
    // goes on). A delivery without a pending request is ignored.
    void loginWithToken(const UString& token);
    // A time-out while the user is still signing in ends the job without a message.
    void handleError(const AppException& error) override;

    // For tests: the selected folder's state.
    std::int32_t messageCount() const { return m_messageCount; }
    const CStringList& folderFlags() const { return m_folderFlags; }
    const std::string& hierarchyDelimiter() const { return m_hierarchyDelimiter; }
    bool usesListWildcard() const { return m_listWithWildcard; }
    // Seeds the tag counter (tests).
    void setTagCounter(std::uint32_t value) { m_tagCounter = value; }

private:
    // The rungs of the login ladder, tried in this order; a rung that cannot be used, or that the
    // server refuses, passes to the next one, and Exhausted ends the login with a failure.
    enum class LoginStep : std::uint8_t { Start, StartTLS, OAuth, CramMD5, Login, Exhausted };
    // The rung after `step` (Exhausted stays there).
    static LoginStep nextLoginStep(LoginStep step);

    // Login (imap_reader_login.cpp).
    void handleGreeting(const IMAPReply& reply);
    void continueLogin();
    void sendLoginCommand();
    void handleStartTlsReply(const UString& status);
    void handleCramMD5Challenge(const UString& status, const IMAPReply& reply);
    void handleLoginReply(const UString& status, const IMAPReply& reply);
    void sendPostLoginCommands(const IMAPReply& loginReply);
    void handlePostLoginReplies(const IMAPReply& reply);
    void handleCapabilityReply(const IMAPReply& reply);
    void handlePostLoginCapabilityReply(const IMAPReply& reply);
    void handlePostLoginListReply(const IMAPReply& reply);
    void sendFallbackCapability();
    void checkCapabilities(const std::string& text);
    void failFatal(const char* key, const UString& status, DataSource& response);
    void failTLS(const char* detail);
    // The OAuth rung: true when the reader waits for the delegate's token.
    bool requestOAuthToken();
    void handleOAuthChallenge(const IMAPReply& reply);

    // Mailbox (imap_reader_mailbox.cpp).
    void handleSelectResponse(const std::vector<const IMAPResponse*>& lines, const std::string& taggedResult);
    void handleGetMessageUIDResponse(const IMAPReply& reply);
    void handleGetHeaderResponse(const IMAPReply& reply);
    void sendNextDeleteChunk();

    // Messages (imap_reader_messages.cpp).
    void prepareMessageFetch(std::int32_t number, const UString& uid, std::uint8_t mode);
    void refetchWholeMessage();
    bool refetchUnlessOk(const UString& status);
    std::string messageFetchCommand() const;
    void handleWholeMessageResponse(const UString& status, const IMAPReply& reply);
    void handleBodyStructureResponse(const UString& status, const IMAPReply& reply);
    void handleBodyPartResponse(const UString& status, const IMAPReply& reply, bool withPart);
    void handleMessageStatusResponse(const IMAPReply& reply);
    void handleSummariesResponse(const UString& status, DataSource& response);
    static void finishSummaries(void* owner, MevCallback& callback);

    // A literal whose data ends at reply offset `end` (1 MiB or more): room for the reply up to
    // there and a little more, and a worker that brings the room's pages in as the bytes
    // arrive (IMAPLiteralPrefault); it is stopped before the room may move or go.
    void reserveLiteral(std::int64_t end);

    // Folders, changes, flags, searches, listing and IDLE.
    bool processMoreResponse(std::int32_t code, const UString& status, DataSource& response);
    void handleFolderListResponse(const IMAPReply& reply);
    void handleFolderChangeResponse(const IMAPReply& reply, std::int32_t code);
    // Splits a UID list into the sets of its commands: one set text, or chunks of
    // kMaxUIDsPerCommand UIDs from index 0; currentChunkSet then gives them in turn.
    void chunkUIDs(const CStringList& uids);
    const std::string& currentChunkSet(bool advance);
    void sendNextCopyChunk();
    void sendMoveCopy();
    void handleMoveCopyResponse(const UString& status, const IMAPReply& reply);
    void handleAppendContinuation(const UString& status);
    void handleAppendResponse(const IMAPReply& reply);
    void handleChangeFlagsResponse(const UString& status, const IMAPReply& reply);
    void handleFlaggedSearchResponse(const UString& status, const IMAPReply& reply);
    void sendNextFlagBatch();
    void sendFlagsByUIDsChunk();
    void handleFlagsByUIDsResponse(DataSource& response);
    static void finishFlagsByUIDs(void* owner, MevCallback& callback);
    void sendSearchPiece();
    void handleSearchUIDsResponse(const UString& status, const IMAPReply& reply, std::int32_t code);
    void handleMessageIdUIDsResponse(const IMAPReply& reply);
    void requestNextMessageIdChunk();
    void handleMessageIdsResponse(DataSource& response, bool end);
    static void finishMessageIds(void* owner, MevCallback& callback);
    void awaitIdleData();
    void handleIdleData(const IMAPReply& reply, bool stopped);
    // Runs a worker's completion on the loop: an error the worker kept, or a failure of `work`,
    // fails the request at once.
    static void finishWorker(IMAPReader& reader, const UString& error, const std::function<void()>& work);

    Options m_options;
    std::unique_ptr<IMAPLiteralPrefault> m_literalPrefault;
    // The reply offsets where the worker's room starts and where the literal ends.
    std::int64_t m_prefaultFrom = 0;
    std::int64_t m_prefaultEnd = 0;
    std::string m_currentTag;
    std::uint32_t m_tagCounter = 0;
    std::int32_t m_messageCount = -1;
    LoginStep m_loginStep = LoginStep::Start;
    std::string m_hierarchyDelimiter;
    std::string m_capabilityText;
    std::string m_listTag;
    std::string m_selectTag;
    std::string m_capabilityTag;
    UString m_selectedFolder;
    bool m_folderSelected = false;
    bool m_listWithWildcard = false;
    bool m_oauthHost = false;
    AuthDelegateMaker m_authDelegateMaker;
    std::unique_ptr<IMAPReaderAuthDelegate> m_authDelegate;
    // A token was asked for and not yet delivered.
    bool m_tokenRequested = false;
    // Microsoft's consumer mail service, known by its greeting or host: flagged searches take
    // the form it answers.
    bool m_microsoftServer = false;
    CStringList m_folderFlags;
    // The message fetch under way: its UID (empty: by number), number, chosen section and kept
    // body structure.
    std::string m_uidSetText;
    std::int32_t m_bodyPartIndex = 0;
    std::string m_bodySection;
    std::string m_bodyStructureText;
    std::vector<std::string> m_uidSetChunks;
    std::int32_t m_uidChunkIndex = -1;
    // Copy, move and upload under way.
    std::string m_targetFolder;
    DataBuffer m_uploadData;
    std::string m_pendingFlagCommand;
    // Flag searches and fetches.
    std::string m_firstFlagTag;
    bool m_flaggedSearchExtended = true;
    std::vector<std::string> m_pendingFlagUids;
    std::size_t m_nextFlagUid = 0;
    std::unique_ptr<List<EMailReaderMessageStatus>> m_messageStatuses;
    // The criteria search's command cut at its literals; the index of the next piece.
    std::vector<std::string> m_searchSegments;
    std::size_t m_searchSegment = 0;
    // The Message-ID listing: the pairs so far and their UIDs.
    std::unique_ptr<CKeyValueList> m_uidMessageIds;
    std::unordered_set<std::string> m_listedUIDs;
};

// Runs the parse of an IMAP reader's worker job; a failure empties the job's result (`drop`) and
// is kept as its "error" value, which the completion reports.
void parseIMAPReplyOnWorker(MevThread& job, const std::function<void()>& parse,
                            const std::function<void()>& drop);

} // namespace pelrano
