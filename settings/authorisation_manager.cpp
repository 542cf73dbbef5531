#include "settings/authorisation_manager.h"

#include <algorithm>

#include "core/streams/data_stream.h"
#include "core/text/app_exception.h"
#include "core/time/date_time.h"
#include "settings/oauth/authorisation_delegate.h"

namespace pelrano {

AuthorisationManager::AuthorisationManager()
    : m_holders(true, List<AuthorisationHolder>::kDefaultGrowthStep),
      m_clock([] { return nowAbsoluteTime(); })
{
}

AuthorisationManager::~AuthorisationManager() = default;

AuthorisationHolder* AuthorisationManager::findHolder(const AuthorisationInfo& info) const
{
    for (std::int32_t i = 0; i < m_holders.count(); ++i) {
        AuthorisationHolder* holder = m_holders.get(i);
        if (holder->info().sameAccount(info))
            return holder;
    }
    return nullptr;
}

AuthorisationHolder* AuthorisationManager::addHolder(const AuthorisationInfo& info)
{
    return m_holders.appendOwned(
        std::make_unique<AuthorisationHolder>(AuthorisationInfo(info.kind, info.host, info.account)));
}

AuthorisationHolder* AuthorisationManager::holderFor(const AuthorisationInfo& info)
{
    if (AuthorisationHolder* found = findHolder(info))
        return found;
    return addHolder(info);
}

UString AuthorisationManager::getAccessToken(const AuthorisationInfo& info) const
{
    const AuthorisationHolder* holder = findHolder(info);
    return holder != nullptr ? holder->accessToken() : UString();
}

double AuthorisationManager::lastRequestTime(const AuthorisationInfo& info) const
{
    const AuthorisationHolder* holder = findHolder(info);
    return holder != nullptr ? holder->lastRequestTime : 0;
}

double AuthorisationManager::lastCancelTime(const AuthorisationInfo& info) const
{
    const AuthorisationHolder* holder = findHolder(info);
    return holder != nullptr ? holder->lastCancelTime : 0;
}

bool AuthorisationManager::invalidate(const AuthorisationInfo& info, bool all, bool remove)
{
    AuthorisationHolder* holder = findHolder(info);
    if (holder == nullptr)
        return false;
    if (!all) {
        const bool had = !holder->accessToken().isEmpty();
        holder->setAccessToken(UString());
        return had;
    }
    const bool had = !holder->accessToken().isEmpty() || !holder->refreshToken().isEmpty();
    if (remove) {
        m_holders.remove(holder);
        delete holder;
    } else {
        holder->setAccessToken(UString());
        holder->setRefreshToken(UString());
    }
    return had;
}

bool AuthorisationManager::getCancelReason(UString& out, const AuthorisationInfo& info,
                                           double maxAgeSeconds) const
{
    out.clear();
    const AuthorisationHolder* holder = findHolder(info);
    return holder != nullptr && holder->getCancelReason(out, maxAgeSeconds, now());
}

bool AuthorisationManager::requestNewToken(const AuthorisationInfo& info, AuthorisationDelegate* delegate)
{
    if (info.kind == 0)
        return false;
    AuthorisationHolder* holder = holderFor(info);
    if (delegate != nullptr) {
        if (!delegate->info.sameAccount(info))
            delegate->info = AuthorisationInfo(info.kind, info.host, info.account);
        addDelegate(delegate);
    }
    if (!m_requester)
        return false;
    try {
        return m_requester(*holder);
    } catch (const AppException&) {
        return false;
    }
}

void AuthorisationManager::storeTokens(const UString& accessToken, const UString& refreshToken,
                                       const AuthorisationInfo& info)
{
    AuthorisationHolder* holder = holderFor(info);
    holder->setAccessToken(accessToken);
    if (!refreshToken.isEmpty())
        holder->setRefreshToken(refreshToken);
    const UString token = holder->accessToken();
    notifyDelegates(info, [&token](AuthorisationDelegate& delegate) { delegate.tokenReceived(token); });
}

void AuthorisationManager::cancelAuthorisation(const AuthorisationInfo& info, bool byUser)
{
    if (info.isEmpty())
        return;
    notifyDelegates(info,
                    [byUser](AuthorisationDelegate& delegate) { delegate.cancelAuthorisation(byUser); });
}

void AuthorisationManager::notifyDelegates(const AuthorisationInfo& info,
                                           const std::function<void(AuthorisationDelegate&)>& tell)
{
    // Copy the account first: a told delegate may be the owner of info and go away.
    const AuthorisationInfo account(info.kind, info.host, info.account);
    for (std::size_t i = m_delegates.size(); i > 0; --i) {
        if (i > m_delegates.size())
            continue; // delegates left the list while an earlier one was told
        AuthorisationDelegate* delegate = m_delegates[i - 1];
        if (!delegate->info.sameAccount(account))
            continue;
        try {
            tell(*delegate);
        } catch (const AppException&) {
            // one delegate's failure does not keep the others from being told
        }
    }
}

void AuthorisationManager::addDelegate(AuthorisationDelegate* delegate)
{
    if (!isWaiting(delegate))
        m_delegates.push_back(delegate);
}

void AuthorisationManager::removeDelegate(AuthorisationDelegate* delegate)
{
    m_delegates.erase(std::remove(m_delegates.begin(), m_delegates.end(), delegate), m_delegates.end());
}

bool AuthorisationManager::isWaiting(const AuthorisationDelegate* delegate) const
{
    return std::find(m_delegates.begin(), m_delegates.end(), delegate) != m_delegates.end();
}

void AuthorisationManager::write(DataStream& stream) const
{
    stream.writeObjectList(m_holders);
}

void AuthorisationManager::read(DataStream& stream)
{
    stream.readObjectList(m_holders);
}

} // namespace pelrano
