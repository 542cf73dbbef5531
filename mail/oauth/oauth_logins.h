#pragma once

#include "core/text/ustring.h"

namespace pelrano {

class AuthorisationManager;
class IMAPReader;
class OAuthRequestors;
class SMTPSender;

// Gives the mail logins their OAuth delegates: an IMAP reader the maker of the delegate for an
// account the authorisation service accepts (it asks when it reaches its OAuth rung), an SMTP
// sender the delegate of its account at once when the service accepts it (protocol 7).
//
// The program makes one at the top and installs it while it lives; the account managers that
// build the readers and senders equip them through the installed one (none installed: no
// delegates, the logins log "Unsupported OAuth type"). The manager and the requestors must
// outlive it, and every reader and sender it equipped. Main thread.
class OAuthLogins {
public:
    static constexpr std::int32_t kProtocolSMTP = 7;

    OAuthLogins(AuthorisationManager& manager, OAuthRequestors& requestors)
        : m_manager(manager), m_requestors(requestors)
    {
    }

    void equip(IMAPReader& reader) const;
    void equip(SMTPSender& sender, const UString& userName, const UString& host) const;

    // The program's instance (null: none); set and cleared by its owner on the main thread.
    static void install(OAuthLogins* logins);
    static OAuthLogins* installed();

private:
    AuthorisationManager& m_manager;
    OAuthRequestors& m_requestors;
};

} // namespace pelrano
