#include "mail/oauth/oauth_requestor.h"

#include <cmath>
#include <string>

#include "core/crypto/base64.h"
#include "core/crypto/digest.h"
#include "core/lists/hash_table.h"
#include "core/parsers/json_parser.h"
#include "core/parsers/url_utils.h"
#include "core/system/system_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "mail/oauth/oauth_browser.h"
#include "mail/oauth/oauth_connection.h"
#include "mail/oauth/oauth_requestors.h"
#include "mail/oauth/oauth_server.h"
#include "net/http/http_request.h"
#include "net/http/http_response_completion_checker.h"
#include "settings/authorisation_manager.h"

namespace pelrano {

namespace {

constexpr std::int16_t kOutlookKind = 5;
constexpr std::int16_t kYahooKind = 6;

// Base64 in the URL-safe alphabet without padding (RFC 7636's BASE64URL).
UString base64URL(const std::uint8_t* bytes, std::int64_t length)
{
    UString encoded;
    base64EncodeBytes(encoded, bytes, length, nullptr);
    std::string text = encoded.text8();
    std::string out;
    for (char c : text) {
        if (c == '=')
            continue;
        out.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
    }
    return UString(out.c_str());
}

UString randomURLText(std::size_t bytes)
{
    std::uint8_t random[64];
    fillRandomBytes(random, bytes);
    return base64URL(random, static_cast<std::int64_t>(bytes));
}

UString urlEncoded(const UString& text)
{
    UString out;
    return urlEncode(out, text);
}

} // namespace

OAuthRequestor::OAuthRequestor(OAuthRequestors& owner, const AuthorisationInfo& info)
    : m_owner(owner), m_info(info.kind, info.host, info.account),
      m_config(owner.services().config.find(info.kind)), m_createdAt(owner.now())
{
}

OAuthRequestor::~OAuthRequestor()
{
    m_life.end();
    stopListener();
    closeConnection();
    if (m_requestStarted && !m_tokenReceived) {
        try {
            m_owner.services().manager.cancelAuthorisation(m_info, false);
        } catch (const AppException&) {
            // the requestor goes all the same
        }
    }
}

bool OAuthRequestor::obtainToken(AuthorisationHolder& holder)
{
    if (!holder.refreshToken().isEmpty())
        return refreshToken(holder.refreshToken());
    const double now = m_owner.now();
    if (holder.codeReceivedTime != 0 && now - holder.codeReceivedTime < OAuthRequestors::kCodeGateSeconds) {
        UString reason("NewToken cancelled: Dialog auth code received ");
        reason +=
            std::to_string(static_cast<std::int64_t>(std::floor(now - holder.codeReceivedTime))).c_str();
        reason += " seconds ago";
        holder.setCancelReason(reason, now);
        return false;
    }
    return startAuthorisation();
}

bool OAuthRequestor::startAuthorisation()
{
    OAuthRequestors& owner = m_owner;
    const LifeWatch life = m_life.watch();
    if (life.ended())
        return false;
    m_state = State::Idle;
    AuthorisationManager& manager = owner.services().manager;
    const AuthorisationInfo info = m_info;
    auto cancel = [&](const char* reason) {
        if (AuthorisationHolder* holder = manager.findHolder(info))
            holder->setCancelReason(UString(reason), owner.now());
    };

    bool started = false;
    if (m_config == nullptr || (m_info.kind != kOutlookKind && m_info.kind != kYahooKind)) {
        cancel("NewToken cancelled: Unknown auth scope");
    } else {
        // A fresh state and PKCE verifier for every sign-in.
        m_signInState = randomURLText(16);
        m_verifier = randomURLText(32);
        if (!startListener()) {
            // The request has ended and this requestor is gone.
            cancel("NewToken cancelled: !startListener");
            return false;
        }
        OAuthBrowser* browser = owner.services().browser;
        if (browser == nullptr || !browser->openAddress(authorisationAddress())) {
            if (life.ended())
                return false;
            stopListener();
            cancel("NewToken cancelled: no browser to sign in with");
        } else {
            started = true;
        }
    }
    if (life.ended())
        return false;
    m_requestStarted = true;
    if (AuthorisationHolder* holder = manager.findHolder(info))
        holder->lastRequestTime = owner.now();
    if (started) {
        m_state = State::AwaitingCode;
        owner.log("OAuth sign-in opened in the browser");
    }
    return started;
}

bool OAuthRequestor::startListener()
{
    stopListener();
    const OAuthServices& services = m_owner.services();
    for (std::uint32_t port = services.firstPort; port <= services.lastPort; ++port) {
        auto server = std::make_unique<OAuthServer>(m_owner, watched());
        try {
            server->startListening(static_cast<std::uint16_t>(port));
        } catch (const AppException&) {
            continue;
        }
        m_listener = std::move(server);
        m_port = m_listener->listeningPort(); // port 0 (tests): the one the system chose
        std::string line = "OAuthRequestor listening on port " + std::to_string(m_port);
        m_owner.log(line.c_str());
        return true;
    }
    requestFailed(UString("Can't open listener for OAuth"), false);
    return false;
}

UString OAuthRequestor::redirectAddress() const
{
    if (m_info.kind == kYahooKind && m_config != nullptr && !m_config->redirectPage.isEmpty())
        return m_config->redirectPage;
    std::string address = "http://127.0.0.1:" + std::to_string(m_port) + "/";
    return UString(address.c_str());
}

UString OAuthRequestor::authorisationAddress() const
{
    if (m_config == nullptr)
        return UString();
    UString address(m_config->authEndpoint);
    // The scopes are written encoded already.
    address += m_info.kind == kOutlookKind ? "?scope=wl.imap%20wl.offline_access" : "?scope=mail-w";
    SHA256Bytes digest;
    const std::string verifier = m_verifier.text8();
    SHA256Digest(digest, verifier.data(), static_cast<std::int64_t>(verifier.size()));
    address += "&redirect_uri=";
    address += urlEncoded(redirectAddress());
    address += "&response_type=code&client_id=";
    address += urlEncoded(m_config->clientId);
    address += "&login_hint=";
    address += urlEncoded(m_info.account);
    address += "&state=";
    address += urlEncoded(m_signInState);
    address += "&code_challenge=";
    address += urlEncoded(base64URL(digest.data(), static_cast<std::int64_t>(digest.size())));
    address += "&code_challenge_method=S256";
    return address;
}

UString OAuthRequestor::codeExchangeBody(const UString& code) const
{
    UString body("code=");
    body += urlEncoded(code);
    body += "&client_id=";
    body += urlEncoded(m_config->clientId);
    if (!m_config->clientSecret.isEmpty()) {
        body += "&client_secret=";
        body += urlEncoded(m_config->clientSecret);
    }
    body += "&redirect_uri=";
    body += urlEncoded(redirectAddress());
    body += "&grant_type=authorization_code&code_verifier=";
    body += urlEncoded(m_verifier);
    return body;
}

UString OAuthRequestor::refreshBody(const UString& refreshToken) const
{
    UString body("client_id=");
    body += urlEncoded(m_config->clientId);
    if (m_info.kind != kOutlookKind && !m_config->clientSecret.isEmpty()) {
        body += "&client_secret=";
        body += urlEncoded(m_config->clientSecret);
    }
    // The token goes in as a value of its own: no text of the client's is rewritten.
    body += "&refresh_token=";
    body += urlEncoded(refreshToken);
    body += "&grant_type=refresh_token";
    return body;
}

void OAuthRequestor::exchangeCode(const UString& code)
{
    if (m_state != State::AwaitingCode)
        return; // a later redirect: the first code is being exchanged already
    m_state = State::ExchangingCode;
    if (!code.isEmpty())
        if (AuthorisationHolder* holder = m_owner.services().manager.findHolder(m_info))
            holder->markCodeReceived(m_owner.now());
    stopListener();
    sendTokenRequest(codeExchangeBody(code));
}

bool OAuthRequestor::refreshToken(const UString& refreshToken)
{
    m_state = State::Refreshing;
    stopListener();
    m_requestStarted = true;
    sendTokenRequest(refreshBody(refreshToken));
    return true;
}

void OAuthRequestor::sendTokenRequest(const UString& body)
{
    if (!m_config->tokenEndpoint.startsWithIgnoreCase(u"https://")) {
        // Codes and tokens travel only over a verified TLS connection.
        m_state = State::Idle;
        requestFailed(UString("The token endpoint is not an https address"), true);
        return;
    }
    HTTPRequest request;
    request.url = m_config->tokenEndpoint;
    request.setMethod("POST");
    request.body.clear();
    const std::string form = body.text8();
    request.body.appendBytes(form.data(), static_cast<std::int64_t>(form.size()));
    closeConnection();
    auto* connection = new OAuthConnection(m_owner.services().loop, m_owner, watched());
    m_connection = connection;
    // The connection may fail at once and end this requestor: nothing touches it afterwards.
    // The reply is cut at its bound as it arrives, never read whole first.
    auto checker = std::make_unique<HTTPResponseCompletionChecker>();
    checker->setLimits(kMaxReplyBytes, 0, kMaxReplyBytes);
    connection->sendHTTPRequest(request, nullptr, std::move(checker));
}

void OAuthRequestor::parseTokenReply(const std::string& body)
{
    m_state = State::Idle;
    UString access;
    UString refresh;
    if (static_cast<std::int64_t>(body.size()) <= kMaxReplyBytes) {
        UString text;
        text.assignBytes(body.data(), static_cast<std::int64_t>(body.size()), kCodePageUTF8);
        HashTable reply;
        if (JSONParser().parse(reply, text)) {
            reply.getString(access, "access_token");
            reply.getString(refresh, "refresh_token");
        }
    }
    if (access.isEmpty()) {
        requestFailed(UString("Invalid response for OAuth authentication"), true);
        return;
    }
    storeTokens(access, refresh);
}

void OAuthRequestor::storeTokens(const UString& accessToken, const UString& refreshToken)
{
    m_tokenReceived = true;
    OAuthRequestors& owner = m_owner;
    const WatchedPointer<OAuthRequestor> self = watched();
    const AuthorisationInfo info = m_info;
    owner.services().manager.storeTokens(accessToken, refreshToken, info);
    owner.discard(self.get());
}

void OAuthRequestor::requestFailed(const UString& text, bool report)
{
    OAuthRequestors& owner = m_owner;
    const WatchedPointer<OAuthRequestor> self = watched();
    if (!report) {
        owner.discard(self.get());
        return;
    }
    if (m_state == State::Refreshing) {
        // The refresh token was refused: both tokens go and the user signs in again. The
        // connection is inside its own callback and deletes itself when it closes.
        owner.services().manager.invalidate(m_info, true, false);
        if (m_connection != nullptr)
            m_connection->detachRequestor();
        m_connection = nullptr;
        if (startAuthorisation())
            return;
        owner.discard(self.get());
        return;
    }
    UString message;
    m_info.getKindName(message);
    message += " ";
    message += AppLanguage::lookup("SMTP_ERR_530");
    message += "\r\n";
    message += text;
    owner.discard(self.get());
    if (owner.services().alert)
        owner.services().alert(message);
    else
        showAlertMessage(message);
}

void OAuthRequestor::connectionDeleted()
{
    if (m_connection == nullptr)
        return;
    m_connection = nullptr;
    m_owner.discard(this);
}

void OAuthRequestor::closeConnection()
{
    if (m_connection == nullptr)
        return;
    OAuthConnection* connection = m_connection;
    m_connection = nullptr;
    connection->detachRequestor();
    connection->destroy();
}

void OAuthRequestor::stopListener()
{
    if (m_listener == nullptr)
        return;
    m_listener->detachRequestor();
    m_owner.retire(std::move(m_listener));
}

} // namespace pelrano
