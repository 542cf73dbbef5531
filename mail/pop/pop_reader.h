#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "core/bytes/data_buffer.h"
#include "mail/reader/email_reader.h"

namespace pelrano {

// The POP3 client (RFC 1939, STLS of RFC 2595, APOP) of the mail reader interface. One command is
// out at a time; replies are framed by POPReplyChecker (multi-line replies end at ".", a refusal
// at its status line), judged by the status line and routed by the step each command names.
//
// POP has no search and no requests by UID: those raise kErrNotImplementedOperation (not
// implemented) and the reader jobs walk by message number, after the UIDL listing or the STAT
// count.
//
// Login ladder: STLS (on a plain connection when allowed), then APOP when the greeting holds a
// timestamp (RFC 1939 7), else USER and PASS. STLS accepted, the same connection is upgraded,
// verifying the server's chain and name; a refusal ends the login with "ERROR_CONNECTING", and a
// failed upgrade, or bytes received after the +OK before the handshake, with "ERR_INVALID_CERT".
// Nothing goes in the clear after a refused STLS. After the upgrade the reader asks CAPA (RFC 2595
// 4) and sends credentials only once its answer came over the verified connection. A refused APOP costs one
// new connection, on which USER and PASS are used.
//
// Caches: the last message fetched whole (RETR) and the last header (TOP), each with its
// message number, answer repeated header, message, id and status requests without a command. A
// refused TOP switches the reader to RETR for good.
//
// Failures that differ from a bare reading of the protocol: a refused DELE, and a refused QUIT
// (the server did not commit the deletions), end the request with an error; a reply over the
// reply cap or a status line over 1 MiB ends it before memory grows; a mail's long lines are
// kept within the reply cap.
//
// Thread: the loop's thread.
class POPReader : public EMailReader {
public:
    struct Options : ServerOptions {
        bool stlsAllowed = true;
        // RETR and TOP replies over this many bytes end the request with an error.
        std::int64_t replyCap = 256LL * 1024 * 1024;
    };

    // Steps (each command's step number, written to the protocol log).
    enum Step : std::int32_t {
        kGreeting = 1,
        kQuit = 2,
        kAPOP = 100,
        kUser = 101,
        kPass = 102,
        kSTLS = 103,
        kDelete = 104,
        kStat = 105,
        kRetrieve = 106,
        kUIDOne = 107,
        kUIDAll = 108,
        kHeader = 109,
        kIdTop = 110,
        kIdRetrieve = 111,
        kStatusRetrieve = 112,
        kStatusTop = 113,
        kCapabilities = 114,
    };

    // What a delivered header or message holds (completedGetHeader, completedGetMessage).
    static constexpr std::uint8_t kHoldsHeader = 1;
    static constexpr std::uint8_t kHoldsHeaderAndBody = 3;

    POPReader(EventLoop& loop, Logger* statusListener, const char* host, std::uint16_t port,
              const Options& options);
    ~POPReader() override;

    // --- EMailReader ---------------------------------------------------------------------
    void logout() override;
    bool supportsFeature(std::uint8_t feature) override { return feature == kFeatureAllUIDs || feature == 9; }
    std::uint8_t mailProtocolKind() override { return kProtocolPOP; }
    void login(const char* userName, const char* password) override;
    void requestMessagesSince(std::int32_t days) override;
    void requestMessageUIDsSince(std::int32_t days) override;
    // UIDL: "number uid" lines, each ending in CR LF.
    void requestMessageUIDs() override;
    void requestGetHeader(std::int32_t number) override;
    void requestGetHeaderByUID(const UString& uid) override;
    void requestMessageCount() override;
    void requestGetMessage(std::int32_t number, std::uint8_t mode) override;
    void requestGetMessageByUID(const UString& uid, std::uint8_t mode) override;
    void requestGetMessageUID(std::int32_t number) override;
    void requestMessageStatus(std::int32_t number) override;
    void requestMessageStatusByUID(const UString& uid) override;
    void requestDeleteMessage(std::int32_t number) override;
    void requestDeleteMessageByUID(const CStringList& uids) override;

    // --- Talker --------------------------------------------------------------------------
    const char* protocolName() override { return "POP"; }
    void processResponse(std::int32_t step, const UString& status, DataSource& response,
                         bool refused) override;
    // The whole status line: the tables look for their words anywhere in it.
    void getStatusWord(UString& out, const UString& text) override;

    // For tests.
    const std::string& apopTimestamp() const { return m_apopTimestamp; }
    bool topUsable() const { return m_topUsable; }

private:
    void handleGreeting(DataSource& response);
    void nextAuthenticationMethod();
    void sendAPOP();
    void handleSTLSReply();
    void connectAndGreet();
    void sendLine(const std::string& line, std::int32_t step, const ResponseTableEntry* table, bool multiLine,
                  const std::string& secret = std::string());
    // TOP n 0 while TOP is usable (the header cache renumbered), else RETR n (the message cache).
    void sendHeaderFetch(std::int32_t number, std::int32_t topStep, std::int32_t retrieveStep);
    void sendRetrieve(std::int32_t number, std::int32_t step);
    void handleHeaderReply(const UString& status, DataSource& response);
    void handleOneUIDReply(const UString& status, DataSource& response);
    void deliverDerivedUID(DataSource& message);
    void deliverStatus(DataSource& message);
    static bool isRefusal(const UString& status);

    Options m_options;
    DataBuffer m_messageCache;
    std::int32_t m_messageCacheNumber = -1;
    DataBuffer m_headerCache;
    std::int32_t m_headerCacheNumber = -1;
    std::int32_t m_idRequestNumber = -1;
    std::int32_t m_headerRequestNumber = -1;
    std::int32_t m_statusRequestNumber = -1;
    std::int32_t m_deleteRequestNumber = -1;
    std::set<std::int32_t> m_deleted;
    bool m_topUsable = true;
    // 4 before the greeting, 3 STLS, 2 APOP, 1 USER; it only goes down.
    std::int32_t m_authStage = 4;
    std::string m_apopTimestamp;
    // The server answered STLS with -ERR (no TLS on offer); kept for the reconnection after APOP.
    bool m_stlsRefused = false;
};

} // namespace pelrano
