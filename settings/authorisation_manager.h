#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/text/list.h"
#include "settings/authorisation_holder.h"

namespace pelrano {

class AuthorisationDelegate;
class DataStream;

// The stored OAuth authorisations: the holders, one per account, owned by the manager, and the
// delegates of mail logins that wait for a token (not owned). Of the manager only the holders
// are stored: an object list of AuthorisationHolder records, which the settings file places
// behind its own object version (kStoredVersion). The token requests themselves live with the
// mail code, which installs them as the token requester. Main thread.
class AuthorisationManager : public CoreClass {
public:
    static constexpr std::int16_t kStoredVersion = 1;

    // Starts or joins a token request for the holder's account; true when one is under way.
    using TokenRequester = std::function<bool(AuthorisationHolder&)>;
    // Seconds of the clock that stamps the holders' times.
    using Clock = std::function<double()>;

    AuthorisationManager();
    ~AuthorisationManager() override;
    AuthorisationManager(const AuthorisationManager&) = delete;
    AuthorisationManager& operator=(const AuthorisationManager&) = delete;

    // The first holder of the same kind whose host and user name equal the info's ignoring case,
    // or null.
    AuthorisationHolder* findHolder(const AuthorisationInfo& info) const;
    // A new holder for a copy of the info, appended (no look-up first).
    AuthorisationHolder* addHolder(const AuthorisationInfo& info);
    // findHolder, else addHolder.
    AuthorisationHolder* holderFor(const AuthorisationInfo& info);

    List<AuthorisationHolder>& holders() { return m_holders; }
    const List<AuthorisationHolder>& holders() const { return m_holders; }

    // The holder's values; empty and 0 without a holder.
    UString getAccessToken(const AuthorisationInfo& info) const;
    double lastRequestTime(const AuthorisationInfo& info) const;
    double lastCancelTime(const AuthorisationInfo& info) const;
    // Empties the access token (all: both tokens; remove: deletes the holder instead). True when
    // a token that was emptied had a value; false without a holder.
    bool invalidate(const AuthorisationInfo& info, bool all, bool remove);
    // The holder's cancel reason when at most maxAgeSeconds old; out is emptied first.
    bool getCancelReason(UString& out, const AuthorisationInfo& info, double maxAgeSeconds) const;

    // Registers the delegate for the account (its info set to it) and starts or joins a token
    // request through the requester. False for kind 0, without a requester, or when the request
    // could not start (an exception of the requester included).
    bool requestNewToken(const AuthorisationInfo& info, AuthorisationDelegate* delegate);
    // Stores the tokens (an empty refresh token keeps the stored one) and tells the account's
    // waiting delegates the access token.
    void storeTokens(const UString& accessToken, const UString& refreshToken, const AuthorisationInfo& info);
    // Tells the account's waiting delegates that the request ended without a token.
    void cancelAuthorisation(const AuthorisationInfo& info, bool byUser);
    void addDelegate(AuthorisationDelegate* delegate);
    void removeDelegate(AuthorisationDelegate* delegate);
    bool isWaiting(const AuthorisationDelegate* delegate) const;

    void setTokenRequester(TokenRequester requester) { m_requester = std::move(requester); }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    double now() const { return m_clock(); }

    // The holders as an object list; reading replaces them (the stream's factory must build
    // class code 0x626F).
    void write(DataStream& stream) const;
    void read(DataStream& stream);

private:
    // Calls each waiting delegate of the account, from the last to the first (a delegate leaves
    // the list while it is told); an exception of one does not stop the walk.
    void notifyDelegates(const AuthorisationInfo& info,
                         const std::function<void(AuthorisationDelegate&)>& tell);

    List<AuthorisationHolder> m_holders;
    std::vector<AuthorisationDelegate*> m_delegates;
    TokenRequester m_requester;
    Clock m_clock;
};

} // namespace pelrano
