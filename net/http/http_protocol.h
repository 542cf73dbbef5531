#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "core/lists/key_value_list.h"
#include "core/text/ustring.h"
#include "net/http/digest_nonces.h"

namespace pelrano {

class CMIMEField;
class CMIMEHeader;
class ConnectionClock;
class DataBuffer;
class DataSource;
class HTTPRequest;
class HTTPResponse;

// The values of one Digest challenge (RFC 7616 with MD5) with the credentials they are answered
// with. A client keeps one in its HTTPProtocol; the HTTP server keeps its own challenge in one.
struct DigestRecord {
    virtual ~DigestRecord() = default;

    UString nc;  // the nonce count of the last answer made from the record: 8 lowercase hex digits
    UString qop; // client: the challenge's qop as sent; server: "auth"
    UString nonce;
    UString realm;
    UString opaque;
    UString userName;
    UString password;
    // Client: answers made from the record (8 hex digits on the wire: up to 0xffffffff, so it is
    // kept in 64 bits). The server keeps its counts per nonce in `nonces`.
    std::int64_t nonceCount = 0;
    // Server only: the nonces handed out with their counts (`nonce` is the latest), and whether
    // the last refused answer was right but stale (the next challenge then says stale="true").
    DigestNonceTable nonces;
    bool stale = false;
};

// The HTTP protocol object: writes requests and replies, parses incoming requests, keeps the
// cookie jar and the authorization state of one server, follows redirects and, as a server,
// challenges and verifies clients. One object serves one server (host, port, TLS) at a time.
//
// Authorization kinds (authKind): 0 none left, 1 NTLM/Negotiate detected (credentials kept, no
// answer made), 2 Basic, 3 Digest (the default: tried first), 4 Bearer (set, never chosen).
//
// Sound forms built here (where the wire would otherwise be unsafe or wrong):
// - Basic credentials are prepared only when the server offers Basic, and never for a plain
//   http server reached by a redirect from https.
// - followRedirect resolves a relative Location against the request's URL (RFC 3986 section 5)
//   and drops the cookies and the authorization when the target is another host than that URL's
//   or leaves https.
// - Request targets are percent-encoded outside the unreserved characters, "/" and escapes
//   already written (the query keeps every character RFC 3986 allows in it, "+" among them, so
//   its fields keep their meaning).
// - Client nonces and the server's nonce and opaque come from the system's secure random source.
//   The server hands out a fresh nonce with every challenge and counts per nonce
//   (digest_nonces.h): a nonce expires after DigestNonceTable::kLifetime, and its nonce count must
//   grow with every answer. A right answer to an expired or forgotten nonce, or one whose count
//   does not grow (a replay), is refused and the next challenge carries stale="true".
//
// Names: two descriptions of this class name some members differently; the names here are those
// of the operation's own description. getCurrentURL/setCurrentURL read and write pageURL;
// readDigestChallenge is parseDigestChallenge, computeDigestAuthorization is
// buildDigestAuthorization, addRequestHeaders is fillRequestHeaders, buildRequestPath is
// makeRequestPath, writeFormData is encodeFormFields, setWebDAVHeaders is addWebDAVHeaders,
// getRequestURL is makeAbsoluteURL, isAuthorizationFailure is isAuthFailure, getLocation is
// getRedirectLocation, followRedirect is makeRedirectRequest, makeRequest is newRequest,
// appendResponseBody is writeBody, hasCookieValues is hasCookies, hasNoCookieValues is
// noCookieValues, the DigestRecord's nc is nonceCountText; prepareAuthentication is
// handleAuthChallenge, setDigest is setDigestRecord, addAuthenticationChallenges is
// addAuthChallenges, initServerDigest is initDigestChallenge and getStatusCode of a status line is
// getStatusFromLine. Of HTTPRequest, maskedTexts is maskTexts and requestKind is step.
//
// Failures: followRedirect raises AppException kErrHttpRedirect ("ERR_HTTP_REDIRECT") for a reply
// without a Location, and for a target that is not https when setHttpsOnly asked for that; the
// request parsers raise what the body decoder raises (http_message.h). Nothing else fails on its
// own.
//
// Ownership: the object owns its texts, cookies and Digest record. Requests and replies passed in
// stay with the caller, except the requests and replies that the make* operations return, which
// the caller owns. One thread at a time, no lock.
class HTTPProtocol {
public:
    enum AuthKind : std::int32_t {
        AuthNone = 0,
        AuthNegotiate = 1,
        AuthBasic = 2,
        AuthDigest = 3,
        AuthBearer = 4
    };

    HTTPProtocol();
    virtual ~HTTPProtocol();
    HTTPProtocol(const HTTPProtocol&) = delete;
    HTTPProtocol& operator=(const HTTPProtocol&) = delete;

    // Clocks: the monotonic one (server nonce lifetime) and the wall clock of "Date" fields.
    // Neither is owned; the defaults are the program's.
    void setClock(ConnectionClock& clock) { m_clock = &clock; }
    void setWallClock(std::function<std::time_t()> wallClock) { m_wallClock = std::move(wallClock); }

    // --- State and authorization (client).
    virtual void setUseProxy(bool on) { m_useProxy = on; }
    virtual const UString& getCurrentURL() const { return m_pageURL; }
    virtual void setCurrentURL(const UString& url) { m_pageURL = url; }
    virtual void lowerAuthKind();
    virtual void setAuthKind(std::int32_t kind);
    virtual std::int32_t getAuthKind() const { return m_authKind; }
    virtual void setUserAgent(const char* text) { m_userAgent = text; }
    virtual void setAccept(const char* text) { m_accept = text; }
    virtual KeyValueList& getCookies() { return m_cookies; }

    // --- Cookie jar: one entry per name (exact), most recently set last; no domain, path or
    // expiry handling. At most kMaxCookies names: a full jar takes no new name but still updates
    // the names it holds. Of one reply, the name=value pairs (attributes included) after the
    // first kMaxCookies are passed over.
    static constexpr std::int32_t kMaxCookies = 1000;
    virtual void clearCookies();
    virtual void getCookie(UString& out, const char* name);
    virtual std::int32_t hasCookieValues();
    virtual std::int32_t hasNoCookieValues();
    // "a=1; b=2": each ";"-separated item with "=" (trimmed) is stored.
    virtual void setCookies(const UString& text);
    // The name=value pairs of every "Set-Cookie" field (name exactly so) of a raw reply's head;
    // the attributes path, expires, max-age and domain are passed over.
    virtual void storeResponseCookies(DataSource& reply);
    // The same for a head already parsed.
    void storeHeaderCookies(const CMIMEHeader& header);

    virtual std::int32_t hasCredentials();
    // Chooses Digest, Basic or NTLM/Negotiate from a reply that asks for authentication; 1 when
    // the request is to be sent again with the prepared authorization, 0 when there is nothing
    // (more) to try.
    virtual std::int32_t prepareAuthentication(DataSource& reply, const UString& userName,
                                               const UString& password);
    virtual const UString& getAuthorization() const { return m_authorization; }
    virtual void setChallengeOnly(bool on) { m_challengeOnly = on; }
    virtual void setCredentials(const UString& userName, const UString& password);
    virtual void setBearerToken(const UString& token);
    virtual std::int32_t hasUserName() { return m_userName.isEmpty() ? 0 : 1; }
    virtual void getCredentials(UString& userName, UString& password);
    virtual void setBasicAuth(const UString& userName, const UString& password);
    virtual void clearAuthorization();
    virtual void setAuthorization(const UString& text);
    virtual void setDigest(const DigestRecord& record);

    // --- Digest (RFC 7616 with MD5, qop auth, auth-int or none as in RFC 2069).
    virtual void readDigestChallenge(DigestRecord& record, const CMIMEField& field, const UString& userName,
                                     const UString& password);
    // Raises the record's nonce count, makes a client nonce (when qop is set) and the answer.
    virtual void makeDigestAuthorization(UString& out, DigestRecord& record, const UString& uri,
                                         const UString& method, DataSource* body);
    virtual void computeDigestAuthorization(UString& out, const DigestRecord& record, const UString& uri,
                                            const UString& method, DataSource* body, const UString& cnonce,
                                            const UString& nonceCount);

    // --- Server side.
    // 1 when one Authorization field of the raw request is right (Basic, or a Digest answer to
    // one of the record's live nonces with a nonce count above the last one accepted for it),
    // else 0; record.stale then tells whether a Digest answer was right but stale.
    virtual std::int32_t verifyAuthorization(DigestRecord& record, DataSource& request);
    // A fresh nonce for the next challenge: into record.nonce and the record's nonce table.
    void issueServerNonce(DigestRecord& record);
    // Appends the Basic and Digest challenges (nothing without credentials), with record.nonce.
    virtual void addAuthenticationChallenges(CMIMEHeader& header, const DigestRecord& record);
    virtual void initServerDigest(DigestRecord& record, const UString& userName, const UString& password,
                                  const char* realm);

    // --- Redirects.
    virtual std::int32_t getLocation(UString& out, DataSource& reply);
    // The request for the redirect target: `request` itself with its url replaced, or a new one
    // (owned by the caller) when none is given.
    virtual HTTPRequest* followRedirect(DataSource& reply, const char* method, std::int32_t step,
                                        HTTPRequest* request);
    // On: followRedirect refuses a target that is not an https address, raising AppException
    // kErrHttpRedirect "Only https addresses are fetched" (for what is trusted because it came
    // over https).
    void setHttpsOnly(bool on) { m_httpsOnly = on; }
    bool isHttpsOnly() const { return m_httpsOnly; }
    virtual HTTPRequest* makeRequest(const UString& url, const char* method, std::int32_t step,
                                     HTTPRequest* request);
    // A new 302 reply (owned by the caller) with that Location.
    virtual HTTPResponse* makeRedirectResponse(const UString& location);

    // --- HTML form login (a web login page filled in and posted).
    // The end (the ">" of its closing tag, or the page's length) of the first form at or after
    // `start` that has an "action" and, when a name is wanted, exactly that "name"; -1 when
    // there is none. `action` gets the action, `form` the form's text from its "<" up to the end.
    // Tags and attributes are found as findLoginFormTag and loginFormAttribute find them.
    virtual std::int32_t findLoginForm(UString& action, DataBuffer& form, DataSource& page,
                                       std::int32_t start, const char* formName);
    // The POST of the first qualifying form (holding `requiredField` when one is named) of the
    // reply's page, its fields collected: the reply's cookies are stored first and `page`
    // receives the decoded body. An action with a scheme is reduced to its path (the post goes
    // to the current server); a relative one goes under the folder of the last page requested
    // with the remember flag. Raises AppException kErrNoLoginForm "EMAIL_NO_LOGIN_FORM" when no
    // form qualifies or its action is empty.
    virtual std::unique_ptr<HTTPRequest> buildLoginRequest(DataBuffer& page, DataSource& reply,
                                                           std::int32_t step, const char* formName,
                                                           const char* requiredField);
    // Adds the form's hidden, text, password and untyped inputs, and checkboxes and radios whose
    // tag says "checked", as name = URL-decoded value (a repeated name moves to the end). An
    // input without a double-quoted type ends the collection.
    virtual void collectFormFields(HTTPRequest& request, DataSource& form);

    // --- Replies.
    // Appends data, as one chunk when the reply's Transfer-Encoding is exactly "chunked".
    virtual void appendResponseBody(HTTPResponse& reply, DataSource& data);
    // --- Incoming requests.
    // method = first word of the first line, target = second word, path = target percent-decoded
    // (UTF-8). Without a CR LF the outputs stay as they were.
    virtual void parseRequestLine(UString& method, UString& path, UString& target, DataSource& request);
    // parseRequestLine, then the head's fields added to `header`, and the decoded body when asked.
    virtual void parseRequest(UString& method, UString& path, UString& target, CMIMEHeader& header,
                              DataBuffer* body, DataSource& request);

    // --- Request writer.
    virtual void addRequestHeaders(CMIMEHeader& out, HTTPRequest& request, const UString& target,
                                   DataSource* body);
    virtual void writeRequestHead(DataSource& out, HTTPRequest& request, const UString& target,
                                  DataSource* body);
    virtual void getRequestURL(UString& out, const HTTPRequest& request);
    virtual void resolveURL(UString& out, const UString& link);
    virtual void buildRequestPath(UString& out, const HTTPRequest& request, DataSource& formData);
    virtual void writeFormData(DataSource& out, HTTPRequest& request);
    virtual void setWebDAVHeaders(HTTPRequest& request, const char* depth);
    virtual void writeRequest(DataSource& out, HTTPRequest& request, std::int32_t remember);
    virtual std::int32_t isAuthorizationFailure(const UString& status);
    virtual std::int32_t isRedirect(const UString& status);
    virtual void getStatusCode(UString& out, const UString& statusLine);
    virtual void getStatusCode(UString& out, DataSource& reply);
    virtual void writeResponse(DataSource& out, HTTPResponse& reply);
    // What writeResponse writes before the body: out := status line and header (its
    // Content-Length from the body's length). writeResponse = this, then the body appended.
    void writeResponseHead(DataSource& out, HTTPResponse& reply);
    virtual void addConnectionHeaders(CMIMEHeader& header, std::int16_t keepAlive);
    virtual void setServer(const char* host, std::uint16_t port, bool secure);
    virtual void getServerURL(UString& out);

    const UString& getHost() const { return m_host; }
    std::uint16_t getPort() const { return m_port; }
    bool isSecure() const { return m_secure; }
    DigestRecord& getDigest() { return m_digest; }

private:
    void storeCookie(const UString& name, const UString& value);
    std::int64_t nowMillis() const;

    DigestRecord m_digest;
    UString m_authorization;
    UString m_userAgent{"Mozilla/5.0"};
    UString m_pageURL;
    UString m_accept{"*/*"};
    UString m_userName;
    UString m_password;
    KeyValueList m_cookies;
    UString m_host;
    std::uint16_t m_port = 0;
    bool m_secure = false;
    bool m_useProxy = false;
    std::int32_t m_authKind = AuthDigest;
    bool m_challengeOnly = false;
    // Set when a redirect left https for plain http: no Basic credentials go out from then on.
    bool m_leftTLS = false;
    bool m_httpsOnly = false;
    ConnectionClock* m_clock;
    std::function<std::time_t()> m_wallClock;
};

// The value of the auth-param `name` (any case) of a challenge or an Authorization value
// ("Digest a=1, b=\"x, y\""): quoted strings unescaped; empty when absent. Parameters are
// matched as whole names, wherever they stand.
UString digestParameter(const UString& value, const char* name);

// The reference resolved against the absolute base URL (RFC 3986 section 5.2, dot segments
// removed).
UString resolveReference(const UString& base, const UString& reference);

} // namespace pelrano
