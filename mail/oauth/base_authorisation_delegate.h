#pragma once

#include <cstdint>

#include "core/text/ustring.h"
#include "core/threads/life_token.h"
#include "settings/oauth/authorisation_delegate.h"

namespace pelrano {

class OAuthRequestors;
class ProtocolTalker;

// The token source of one mail login (XOAUTH2): hands out the account's stored access token,
// asks for a new one when there is none, drops a token the server refused so that the next
// request refreshes it, and gives up after bounded attempts so that the login moves on to its
// other methods. Every decision goes to the owner's protocol log. The subclasses hand the token
// to their protocol (useToken; an empty token: none is coming).
//
// Limits: more than kMaxFetches started requests or more than kMaxRejects cancellations and
// refusals stop requestToken; from the second discardToken on the refresh token goes too; at
// kMaxFetches discards a refused token is no longer dropped, above it a request gives up.
//
// The owner (not owned) is cleared by its protocol before the delegate goes; the manager and the
// requestors must outlive the delegate. Main thread.
class BaseAuthorisationDelegate : public AuthorisationDelegate {
public:
    static constexpr std::int32_t kMaxFetches = 3;
    static constexpr std::int32_t kMaxRejects = 3;
    static constexpr double kCancelReasonSeconds = 1.0;
    static constexpr double kRecentCancelSeconds = 5.0;

    BaseAuthorisationDelegate(AuthorisationManager& manager, OAuthRequestors& requestors,
                              const AuthorisationInfo& account, ProtocolTalker* owner);
    ~BaseAuthorisationDelegate() override;

    void tokenReceived(const UString& token) override;
    void cancelAuthorisation(bool byUser) override;
    // True when a token was handed to useToken during the call or will come later.
    virtual bool requestToken(bool interactive);
    // The server refused the token: true when it was dropped and a new request may refresh it.
    virtual bool tokenRejected();
    virtual bool discardToken(bool clearRefreshToken);
    virtual bool isFetchActive() const;
    virtual bool mustNotAskUser(bool interactive);

    bool cancelledByUser() const { return m_cancelledByUser; }
    std::int32_t rejectCount() const { return m_rejectCount; }
    std::int32_t refreshCount() const { return m_refreshCount; }
    std::int32_t fetchCount() const { return m_fetchCount; }
    bool mayAsk() const { return m_mayAsk; }
    void setOwner(ProtocolTalker* owner);

protected:
    virtual void useToken(const UString& token) = 0;
    // Whether the owner is set and not destroyed.
    bool hasOwner() const;
    void logLine(const char* text) const;
    ProtocolTalker* owner() const { return m_owner; }

private:
    OAuthRequestors& m_requestors;
    bool m_cancelledByUser = false;
    std::int32_t m_rejectCount = 0;
    std::int32_t m_refreshCount = 0;
    std::int32_t m_fetchCount = 0;
    bool m_mayAsk = true;
    ProtocolTalker* m_owner;
    LifeWatch m_ownerLife; // of m_owner, taken when it was set
    double m_createdAt;
    UString m_currentToken;
};

} // namespace pelrano
