/*
 * Passes tokens from the shared delegate logic to an SMTP sender for as long as the sender is
 * attached.
 */
#include "mail/oauth/smtp_oauth_delegate.h"

#include "mail/smtp/smtp_sender.h"

namespace pelrano {

SMTPOAuthDelegate::SMTPOAuthDelegate(AuthorisationManager& manager, OAuthRequestors& requestors,
                                     const AuthorisationInfo& account, SMTPSender* sender)
    : BaseAuthorisationDelegate(manager, requestors, account, sender), m_sender(sender)
{
}

SMTPOAuthDelegate::~SMTPOAuthDelegate()
{
    detachSender();
}

void SMTPOAuthDelegate::detachSender()
{
    // The sender is held twice, here and as the base's owner, so both are cleared; useToken then
    // drops tokens.
    m_sender = nullptr;
    setOwner(nullptr);
}

void SMTPOAuthDelegate::useToken(const UString& token)
{
    if (m_sender != nullptr && hasOwner())
        m_sender->tokenReady(token);
}

} // namespace pelrano
