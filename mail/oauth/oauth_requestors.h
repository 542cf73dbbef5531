#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/text/ustring.h"
#include "core/threads/life_token.h"
#include "mail/oauth/oauth_client_config.h"
#include "settings/authorisation_info.h"

namespace pelrano {

class AuthorisationHolder;
class AuthorisationManager;
class EventLoop;
class Logger;
class OAuthBrowser;
class OAuthRequestor;
class OAuthServer;

// What the OAuth requests of the program work with. The references must outlive the
// OAuthRequestors.
struct OAuthServices {
    OAuthServices(AuthorisationManager& manager, EventLoop& loop) : manager(manager), loop(loop) {}

    AuthorisationManager& manager; // the holders, the waiting delegates and the clock
    EventLoop& loop;
    Logger* logger = nullptr;        // the main log (not owned; null: none)
    OAuthBrowser* browser = nullptr; // null: no browser (service mode): a sign-in cannot start
    OAuthClientConfig config;
    // Shows a failure to the user; null: showAlertMessage.
    std::function<void(const UString&)> alert;
    // The loopback listener's ports, tried in order.
    std::uint16_t firstPort = 8085;
    std::uint16_t lastPort = 8099;
};

// The live OAuth token requests, at most one per account, owned here. It is the manager's token
// requester (installed by the constructor, removed by the destructor). The listener, the token
// connection and posted tasks keep a watched pointer to their requestor and reach it only while
// it lives.
//
// Time limits: a request without a token is replaced by a new one after kRequestMaxAgeSeconds;
// no new browser sign-in starts within kCodeGateSeconds of an authorisation code.
// Main thread.
class OAuthRequestors {
public:
    static constexpr double kRequestMaxAgeSeconds = 300;
    static constexpr double kCodeGateSeconds = 20;

    explicit OAuthRequestors(OAuthServices services);
    ~OAuthRequestors();
    OAuthRequestors(const OAuthRequestors&) = delete;
    OAuthRequestors& operator=(const OAuthRequestors&) = delete;

    // Makes sure a request for the holder's account is under way: true when one is, or was
    // started; false when none could start (the holder then has the reason).
    bool requestFor(AuthorisationHolder& holder);
    // The first live requestor of the account, or null.
    OAuthRequestor* find(const AuthorisationInfo& info) const;
    // Whether a request of the account is busy (awaiting a code, exchanging, refreshing).
    bool isRequestActive(const AuthorisationInfo& info) const;
    // Ends the requestor when it is one of the live ones (the pointer is only compared).
    void discard(const OAuthRequestor* requestor);
    // Runs the task on the loop after the current callback, with the requestor when it still
    // lives then.
    void post(const WatchedPointer<OAuthRequestor>& requestor, std::function<void(OAuthRequestor&)> task);
    // Takes a listener whose requestor let it go: it no longer listens, and it is deleted once
    // its last reply went out (at the latest with this object).
    void retire(std::unique_ptr<OAuthServer> listener);
    std::int32_t count() const { return static_cast<std::int32_t>(m_live.size()); }

    OAuthServices& services() { return m_services; }
    double now() const;
    void log(const char* text) const;

private:
    void purgeRetired();

    OAuthServices m_services;
    std::vector<std::unique_ptr<OAuthRequestor>> m_live;
    std::vector<std::unique_ptr<OAuthServer>> m_retired;
};

} // namespace pelrano
