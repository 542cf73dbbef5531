#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "net/files/http_job_protocol.h"
#include "net/protocol/file_system_protocol.h"
#include "settings/admin/server_limits.h"

namespace pelrano {

// The remote file system protocol of services reached over HTTP (WebDAV derives from it). It
// adds what every HTTP file service needs: the HTTP job engine that sends, re-sends and
// redirects its requests; the account's credentials and the answer to authentication
// challenges; the system's proxy; and the reply tables.
//
// Proxy: taken from the system (http_proxy, HTTP_PROXY) at construction, replaceable with
// setHTTPProxy before setServer. The connection goes to the proxy; plain http requests carry
// the absolute URL; https goes through a CONNECT tunnel and then TLS to the real host, verified
// against it and named to it by SNI. A proxy that refuses the tunnel fails the request with its
// status.
//
// Challenges: a 401 or 403 is answered with the kind HTTPProtocol::prepareAuthentication
// chooses, each later refusal lowering the kind first (Digest, Basic, NTLM/Negotiate detection),
// one re-send on a new connection each, until nothing can be prepared: the request then fails
// with "READER_INVALID_USER_OR_PASSWORD_ERR".
//
// The account's server: the scheme, host and port given with setServer (not those a redirect
// points at). Credentials go only there: a challenge from another server is not answered (the
// request fails as refused), and a request to another server carries no authorization. A
// redirect to another server holds for that one request: the next request with a path goes to
// the account's server again, with the authorization it had there.
//
// Interim replies (1xx other than 101) before the final reply are passed over.
//
// Thread: the loop's thread of the connection.
class HTTPFileSystemProtocol : public FileSystemProtocol {
public:
    // The file protocols' standard reply table: 200, 201, 207, 301, 302, 401, 403, 456 and 416
    // are processed, anything else fails the request.
    static const ResponseTableEntry kFileRequestResponses[];
    // Failed 401 replies: "READER_INVALID_USER_OR_PASSWORD_ERR"; 404: "HTTP_PAGE_NOT_FOUND".
    static const ErrorTableEntry kHTTPFileErrorTable[];
    static constexpr std::int32_t kTunnelStep = 99;
    // Interim (1xx) replies taken before one final reply; past them the request fails with
    // "The server sent more interim replies than allowed".
    static constexpr std::int32_t kMaxInterimReplies = 10000;

    HTTPFileSystemProtocol(EventLoop& loop, Logger* statusListener);
    ~HTTPFileSystemProtocol() override;

    // The status code: the second field of the status line.
    void getStatusWord(UString& out, const UString& text) override;
    void handleConnectionClosed() override;
    void handleConnected() override;
    // The tunnel's answer opens TLS to the real host; any other reply gets the common handling
    // (cookies, the authorization kept up to date after a challenge, 416 retry, redirect,
    // challenge answered or failed) and, when that left it, the subclass's processFileResponse.
    void processResponse(std::int32_t step, const UString& status, DataSource& response,
                         bool failed) override;
    // Sets the account's server and points the connection at it.
    void setServer(const char* host, std::int32_t port, bool useSSL, bool icsFlag) override;
    // Points the connection at the server of one request (a redirect target), keeping the
    // account's server.
    void setRequestServer(const char* host, std::int32_t port, bool useSSL);
    // Whether the connection points at the account's server (scheme, host and port).
    bool atAccountServer();
    // "http[s]://host[:port]" of the account's server.
    UString accountServerURL() const;
    bool isResponseComplete(DataSource& data) override;
    // A reply cut short at a bound (the job protocol's body limit, the head bounds) fails the
    // request with "The server's reply is larger than allowed" before any of it is read; one
    // after more than kMaxInterimReplies interim replies, with their text.
    void processStep(DataSource& response) override;
    void resumeJob() override { continueCurrentJob(); }

    // An empty host switches the proxy off.
    virtual void setHTTPProxy(const UString& host, std::int32_t port);
    virtual void setCredentials(const UString& userName, const UString& password);
    // True when an authorization was prepared and the request sent again.
    virtual bool addAuthorization(DataSource& response);
    // `expectedSize` -1 keeps the read-progress denominator; 0 lets it be estimated.
    virtual void sendHTTPRequest(std::unique_ptr<HTTPRequest> request, const ResponseTableEntry* table,
                                 std::int64_t expectedSize);

    // The bound on every reply but a file's download (ServerLimits::folderListingBytes).
    void setListingLimit(std::int64_t bytes) { m_listingLimit = bytes; }
    std::int64_t listingLimit() const { return m_listingLimit; }
    // The bound on a file's download (ServerLimits::fileDownloadBytes).
    void setDownloadLimit(std::int64_t bytes) { m_downloadLimit = bytes; }
    std::int64_t downloadLimit() const { return m_downloadLimit; }
    HTTPJobProtocol& jobProtocol() { return m_jobProtocol; }
    const UString& proxyHost() const { return m_proxyHost; }
    std::int32_t proxyPort() const { return m_proxyPort; }

protected:
    // The subclass's reply handling: called with every reply the common handling left.
    virtual bool processFileResponse(std::int32_t step, const UString& status, DataSource& response) = 0;
    // The common handling of processResponse; true when it dealt with the reply.
    bool handleCommonResponse(const UString& status, DataSource& response);
    bool authPending() const { return m_authPending; }
    // Hands a reply's result to the job with the request marked finished, so that a connection
    // closing meanwhile does not fail it; the mark comes back afterwards unless the completion
    // deleted this protocol (also when it raised).
    void completeWhileInactive(const std::function<void()>& completion);
    // The transfer status: while a reply arrives "CON_STATUS_GETTING_FILE" when the current step
    // is `fileStep`, else "CON_STATUS_RECEIVING_RESPONSE"; once a request went out on a new
    // connection "CON_STATUS_SENDING_FILE" for `fileStep`, else "CON_STATUS_SENDING_REQUEST".
    void showReceivingStatus(std::int32_t fileStep);
    void showSendingStatus(std::int32_t fileStep);
    // Bounds the reply of the request about to be sent: a file's download by the download
    // limit, any other reply by the listing limit.
    void boundReply(bool download)
    {
        if (download)
            boundReplyBy(m_downloadLimit, "file-download-bytes");
        else
            boundReplyBy(m_listingLimit, "folder-listing-bytes");
    }
    // Bounds the reply's body by bytes; a body past them fails the request with a text that
    // names the administrator's setting (null for a bound of the protocol's own) and its value.
    void boundReplyBy(std::int64_t bytes, const char* setting)
    {
        m_jobProtocol.setResponseBodyLimit(bytes);
        m_replyBound = bytes;
        m_replyBoundSetting = setting;
    }
    // The body of a file reply, never held twice: a spooled reply's body is a view of the spool
    // file where it lies (shareHTTPBody); any other is decoded into `spooled`, in memory while the
    // reply is under the talker's cache limit and in a spool file of its own beyond. Returns
    // `spooled` (empty at the call). Decoding failures raise as extractHTTPBody does.
    DataFileSource& fileReplyBody(DataFileSource& spooled, DataSource& response);
    const UString& userName() const { return m_userName; }
    const UString& password() const { return m_password; }

private:
    void processTunnelResponse(const UString& status, DataSource& response);

    UString m_userName;
    UString m_password;
    UString m_proxyHost;
    std::int32_t m_proxyPort = 0;
    HTTPJobProtocol m_jobProtocol;
    bool m_authTried = false;
    bool m_authPending = false;
    // https through the proxy: the tunnel is asked for on every new connection.
    bool m_tunnel = false;
    // Interim replies passed over before the reply awaited.
    std::int32_t m_interimReplies = 0;
    UString m_tunnelHost;
    std::int32_t m_tunnelPort = 0;
    UString m_accountHost;
    std::int32_t m_accountPort = 0;
    bool m_accountSecure = false;
    std::int64_t m_listingLimit = ServerLimits().folderListingBytes;
    std::int64_t m_downloadLimit = ServerLimits().fileDownloadBytes;
    // The bound of the reply awaited, and the setting it comes from.
    std::int64_t m_replyBound = 0;
    const char* m_replyBoundSetting = nullptr;
};

} // namespace pelrano
