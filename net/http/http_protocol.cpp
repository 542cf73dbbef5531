#include "net/http/http_protocol.h"

#include "core/bytes/data_buffer.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_message.h"
#include "net/sockets/connection_clock.h"

namespace pelrano {

HTTPProtocol::HTTPProtocol()
    : m_clock(&systemConnectionClock()), m_wallClock([] { return std::time(nullptr); })
{
}

HTTPProtocol::~HTTPProtocol() = default;

std::int64_t HTTPProtocol::nowMillis() const
{
    return m_clock->nowMillis();
}

void HTTPProtocol::lowerAuthKind()
{
    if (m_authKind > AuthNone)
        setAuthKind(m_authKind - 1);
}

void HTTPProtocol::setAuthKind(std::int32_t kind)
{
    if (kind != m_authKind)
        clearAuthorization();
    m_authKind = kind;
}

std::int32_t HTTPProtocol::hasCredentials()
{
    return m_authorization.isEmpty() ? hasUserName() : 1;
}

void HTTPProtocol::setCredentials(const UString& userName, const UString& password)
{
    m_userName = userName;
    m_password = password;
}

void HTTPProtocol::getCredentials(UString& userName, UString& password)
{
    userName = m_userName;
    password = m_password;
}

void HTTPProtocol::setBearerToken(const UString& token)
{
    if (token.isEmpty()) {
        setAuthorization(UString());
        return;
    }
    m_authKind = AuthBearer;
    UString text("Bearer ");
    text += token;
    setAuthorization(text);
}

void HTTPProtocol::setBasicAuth(const UString& userName, const UString& password)
{
    UString text;
    setAuthorization(makeBasicAuthorization(text, userName, password));
}

void HTTPProtocol::clearAuthorization()
{
    m_authorization.clear();
    m_userName.clear();
    m_password.clear();
}

void HTTPProtocol::setAuthorization(const UString& text)
{
    m_authorization = text;
    m_userName.clear();
    m_password.clear();
}

void HTTPProtocol::setDigest(const DigestRecord& record)
{
    m_digest.qop = record.qop;
    m_digest.nonce = record.nonce;
    m_digest.realm = record.realm;
    m_digest.opaque = record.opaque;
    m_digest.userName = record.userName;
    m_digest.password = record.password;
    m_digest.nonceCount = record.nonceCount;
    m_authorization = "Digest <params>";
}

std::int32_t HTTPProtocol::prepareAuthentication(DataSource& reply, const UString& userName,
                                                 const UString& password)
{
    UString status;
    getStatusCode(status, reply);
    clearAuthorization();
    if (userName.isEmpty() && password.isEmpty())
        return 0;
    CMIMEHeader header;
    parseHTTPHeader(header, reply);
    const bool is401 = status == "401";

    for (std::int32_t k = m_authKind; k > AuthNone; --k) {
        if (k == AuthDigest) {
            if (const CMIMEField* offer = header.findWWWAuthenticate("Digest")) {
                DigestRecord record;
                readDigestChallenge(record, *offer, userName, password);
                setDigest(record);
                m_authKind = k;
                return 1;
            }
            if (m_authKind == AuthDigest && !is401) {
                m_authorization = "Digest <params>";
                return 1;
            }
        } else if (k == AuthBasic) {
            // Basic sends the password itself: only to a server that asks for it, and never to a
            // plain http server that a redirect from https led to.
            const bool offered = header.findWWWAuthenticate("Basic") != nullptr;
            const bool allowed = !(m_leftTLS && !m_secure);
            if (allowed && (offered || (m_authKind == AuthBasic && !is401))) {
                setBasicAuth(userName, password);
                m_authKind = k;
                return 1;
            }
        } else if (k == AuthNegotiate && m_challengeOnly) {
            if ((m_authKind == AuthNegotiate && !is401) || header.findWWWAuthenticate("NTLM") != nullptr ||
                header.findWWWAuthenticate("Negotiate") != nullptr) {
                setCredentials(userName, password);
                m_authKind = k;
                return 1;
            }
        }
    }
    return 0;
}

} // namespace pelrano
