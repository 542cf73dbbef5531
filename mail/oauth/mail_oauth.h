#pragma once

#include <memory>

#include "mail/oauth/desktop_oauth_browser.h"

namespace pelrano {

class EventLoop;
class Logger;
class OAuthLogins;
class OAuthRequestors;
class Preferences;

// The program's OAuth sign-ins for mail accounts: the token requests over the settings'
// authorisations, the desktop's browser (none in service mode, where a sign-in cannot start),
// the client configuration (the settings folder's kOverrideFile when it parses, else the one
// built in), and the mail logins' delegates, installed for the account managers while this
// object lives (the main document keeps it while its services run). The settings, loop and
// logger must outlive it. Main thread.
class MailOAuth {
public:
    static constexpr const char* kOverrideFile = "oauth_clients.json";

    MailOAuth(Preferences& settings, EventLoop& loop, Logger* logger, bool serviceMode);
    ~MailOAuth();
    MailOAuth(const MailOAuth&) = delete;
    MailOAuth& operator=(const MailOAuth&) = delete;

private:
    DesktopOAuthBrowser m_browser;
    std::unique_ptr<OAuthRequestors> m_requestors;
    std::unique_ptr<OAuthLogins> m_logins;
};

} // namespace pelrano
