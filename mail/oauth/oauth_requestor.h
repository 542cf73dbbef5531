#pragma once

#include <cstdint>
#include <memory>

#include "core/text/ustring.h"
#include "core/threads/life_token.h"
#include "mail/oauth/oauth_client_config.h"
#include "settings/authorisation_info.h"

namespace pelrano {

class AuthorisationHolder;
class OAuthConnection;
class OAuthRequestors;
class OAuthServer;

// One OAuth 2 token request (authorisation-code grant with PKCE) for one account: a refresh
// with the stored refresh token, or a browser sign-in whose code reaches the loopback listener
// and is exchanged at the provider's token endpoint. Owned by OAuthRequestors, which ends it
// (discard) when tokens were stored or the request failed; its destructor tells the account's
// waiting delegates that the authorisation was cancelled when a started request got no token.
//
// The listener is owned; the token connection deletes itself when it closes. Both reach the
// requestor only through a watched pointer (watched()). Codes, tokens and the verifier never
// reach a log.
// Main thread.
class OAuthRequestor {
public:
    enum class State : std::uint8_t { Idle = 0, AwaitingCode = 1, ExchangingCode = 2, Refreshing = 3 };

    // The largest token reply read; a longer one is invalid.
    static constexpr std::int64_t kMaxReplyBytes = 64 * 1024;

    OAuthRequestor(OAuthRequestors& owner, const AuthorisationInfo& info);
    ~OAuthRequestor();
    OAuthRequestor(const OAuthRequestor&) = delete;
    OAuthRequestor& operator=(const OAuthRequestor&) = delete;

    // Refreshes when the holder has a refresh token; refuses within the code gate; else starts
    // the browser sign-in. False when nothing started (the holder has the reason).
    bool obtainToken(AuthorisationHolder& holder);
    // Opens the listener and shows the sign-in address; false when it could not (the requestor
    // may have been discarded: callers check liveness).
    bool startAuthorisation();
    // A code from the browser's redirect: exchanged when the requestor awaits one.
    void exchangeCode(const UString& code);
    // Sends the refresh; true once sent.
    bool refreshToken(const UString& refreshToken);
    // A token reply of status 200 (the body as received).
    void parseTokenReply(const std::string& body);
    void storeTokens(const UString& accessToken, const UString& refreshToken);
    // Ends the request: report 0 silently; a refused refresh starts a browser sign-in; otherwise
    // an alert (kind name, " ", the translated "SMTP_ERR_530", CR LF, text).
    void requestFailed(const UString& text, bool report);
    // The token connection went away while linked: the request ends silently.
    void connectionDeleted();
    void closeConnection();
    void stopListener();

    // The sign-in address (the listener's port must be set).
    UString authorisationAddress() const;
    UString codeExchangeBody(const UString& code) const;
    UString refreshBody(const UString& refreshToken) const;

    bool isBusy() const { return m_state != State::Idle; }
    State state() const { return m_state; }
    const AuthorisationInfo& authInfo() const { return m_info; }
    // This requestor while it lives: what may outlive it keeps this.
    WatchedPointer<OAuthRequestor> watched() { return WatchedPointer<OAuthRequestor>(this, m_life.watch()); }
    double createdAt() const { return m_createdAt; }
    bool tokenReceived() const { return m_tokenReceived; }
    bool hasConfig() const { return m_config != nullptr; }
    std::uint16_t port() const { return m_port; }
    const UString& signInState() const { return m_signInState; }
    OAuthServer* listener() const { return m_listener.get(); }
    OAuthRequestors& owner() const { return m_owner; }

private:
    bool startListener();
    void sendTokenRequest(const UString& body);
    UString redirectAddress() const;

    OAuthRequestors& m_owner;
    AuthorisationInfo m_info;
    const OAuthProviderConfig* m_config = nullptr;
    std::uint16_t m_port = 0;
    bool m_tokenReceived = false;
    bool m_requestStarted = false;
    State m_state = State::Idle;
    std::unique_ptr<OAuthServer> m_listener;
    OAuthConnection* m_connection = nullptr;
    double m_createdAt;
    // The sign-in's "state" value and PKCE verifier, fresh for each sign-in.
    UString m_signInState;
    UString m_verifier;
    LifeToken m_life;
};

} // namespace pelrano
