#include "mail/oauth/base_authorisation_delegate.h"

#include "mail/oauth/oauth_requestors.h"
#include "net/protocol/protocol_talker.h"
#include "settings/authorisation_manager.h"

namespace pelrano {

BaseAuthorisationDelegate::BaseAuthorisationDelegate(AuthorisationManager& manager,
                                                     OAuthRequestors& requestors,
                                                     const AuthorisationInfo& account, ProtocolTalker* owner)
    : AuthorisationDelegate(manager), m_requestors(requestors), m_owner(owner),
      m_ownerLife(owner != nullptr ? owner->lifeWatch() : LifeWatch()), m_createdAt(manager.now())
{
    info = AuthorisationInfo(account.kind, account.host, account.account);
}

BaseAuthorisationDelegate::~BaseAuthorisationDelegate()
{
    m_owner = nullptr;
}

void BaseAuthorisationDelegate::setOwner(ProtocolTalker* owner)
{
    m_owner = owner;
    m_ownerLife = owner != nullptr ? owner->lifeWatch() : LifeWatch();
}

bool BaseAuthorisationDelegate::hasOwner() const
{
    return m_owner != nullptr && m_ownerLife.alive();
}

void BaseAuthorisationDelegate::logLine(const char* text) const
{
    if (hasOwner())
        m_owner->log(UString(text));
}

bool BaseAuthorisationDelegate::requestToken(bool interactive)
{
    if (!hasOwner())
        return false;
    if (m_fetchCount > kMaxFetches || !m_mayAsk || m_rejectCount > kMaxRejects)
        return false;
    m_currentToken = manager().getAccessToken(info);
    if (m_currentToken.isEmpty()) {
        if (isFetchActive()) {
            manager().addDelegate(this);
            logLine("Duplicate requestToken while fetch process is active");
            return true;
        }
        if (mustNotAskUser(interactive))
            return false;
        if (m_refreshCount > kMaxFetches) {
            m_mayAsk = false;
        } else {
            if (m_fetchCount++ > 0)
                discardToken(false);
            logLine("Fetching new OAuth token");
            if (manager().requestNewToken(info, this))
                return true;
            UString reason;
            if (manager().getCancelReason(reason, info, kCancelReasonSeconds) && hasOwner())
                m_owner->log(reason);
            m_mayAsk = false;
        }
    }
    if (m_currentToken.isEmpty())
        return false;
    const UString token = m_currentToken;
    useToken(token);
    return true;
}

bool BaseAuthorisationDelegate::mustNotAskUser(bool interactive)
{
    if (m_owner == nullptr)
        return false;
    if (manager().lastRequestTime(info) > m_createdAt) {
        logLine("Has already asked user for OAuth with dialog");
        return true;
    }
    if (interactive)
        return false;
    if (manager().now() - manager().lastCancelTime(info) < kRecentCancelSeconds) {
        logLine("User has recently cancelled OAuth dialog");
        return true;
    }
    return false;
}

bool BaseAuthorisationDelegate::tokenRejected()
{
    if (isFetchActive())
        return false;
    const UString stored = manager().getAccessToken(info);
    if (stored.isEmpty() || !stored.equals(m_currentToken))
        return false;
    ++m_rejectCount;
    if (m_refreshCount >= kMaxFetches)
        return false;
    discardToken(false);
    return true;
}

bool BaseAuthorisationDelegate::discardToken(bool clearRefreshToken)
{
    if (m_owner == nullptr)
        return false;
    if (++m_refreshCount >= 2)
        clearRefreshToken = true;
    logLine(clearRefreshToken ? "Clearing refresh token" : "Refreshing token");
    return manager().invalidate(info, clearRefreshToken, false);
}

bool BaseAuthorisationDelegate::isFetchActive() const
{
    return m_requestors.isRequestActive(info);
}

void BaseAuthorisationDelegate::tokenReceived(const UString& token)
{
    manager().removeDelegate(this);
    useToken(token);
}

void BaseAuthorisationDelegate::cancelAuthorisation(bool byUser)
{
    if (!hasOwner())
        return;
    manager().removeDelegate(this);
    if (byUser)
        m_cancelledByUser = true;
    logLine(byUser ? "Cancelled OAuth by user" : "Cancelled OAuth");
    if (byUser)
        m_mayAsk = false;
    ++m_rejectCount;
    useToken(UString());
}

} // namespace pelrano
