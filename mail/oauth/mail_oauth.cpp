#include "mail/oauth/mail_oauth.h"

#include "mail/oauth/oauth_logins.h"
#include "mail/oauth/oauth_requestors.h"
#include "settings/preferences.h"
#include "settings/program_folders.h"

namespace pelrano {

MailOAuth::MailOAuth(Preferences& settings, EventLoop& loop, Logger* logger, bool serviceMode)
{
    OAuthServices services(settings.authorisationManager, loop);
    services.logger = logger;
    services.browser = serviceMode ? nullptr : &m_browser;
    UString overridePath = settings.programFolders().getSettingsDirectory();
    if (!overridePath.isEmpty() && !overridePath.endsWith("/"))
        overridePath += "/";
    overridePath += kOverrideFile;
    services.config = OAuthClientConfig::load(overridePath);
    m_requestors = std::make_unique<OAuthRequestors>(std::move(services));
    m_logins = std::make_unique<OAuthLogins>(settings.authorisationManager, *m_requestors);
    OAuthLogins::install(m_logins.get());
}

MailOAuth::~MailOAuth()
{
    if (OAuthLogins::installed() == m_logins.get())
        OAuthLogins::install(nullptr);
}

} // namespace pelrano
