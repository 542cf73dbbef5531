#include "mail/oauth/oauth_logins.h"

#include <memory>

#include "mail/imap/imap_reader.h"
#include "mail/oauth/imap_reader_auth_delegate.h"
#include "mail/oauth/smtp_oauth_delegate.h"
#include "mail/smtp/smtp_sender.h"
#include "settings/authorisation_info.h"

namespace pelrano {

namespace {

OAuthLogins*& installedLogins()
{
    static OAuthLogins* logins = nullptr;
    return logins;
}

} // namespace

void OAuthLogins::equip(IMAPReader& reader) const
{
    reader.setAuthDelegateMaker([this](const AuthorisationInfo& account, IMAPReader& owner) {
        return std::make_unique<IMAPReaderAuthDelegate>(
            m_manager, m_requestors, account, &owner,
            [&owner](const UString& token) { owner.loginWithToken(token); });
    });
}

void OAuthLogins::equip(SMTPSender& sender, const UString& userName, const UString& host) const
{
    AuthorisationInfo account;
    if (account.setFor(userName, host, kProtocolSMTP))
        sender.setAuthDelegate(
            std::make_unique<SMTPOAuthDelegate>(m_manager, m_requestors, account, &sender));
}

void OAuthLogins::install(OAuthLogins* logins)
{
    installedLogins() = logins;
}

OAuthLogins* OAuthLogins::installed()
{
    return installedLogins();
}

} // namespace pelrano
