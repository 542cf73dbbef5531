#pragma once

#include <functional>

#include "mail/oauth/base_authorisation_delegate.h"

namespace pelrano {

// The token source of an IMAP reader's XOAUTH2 login: the delegate logic, with tokens handed to
// the reader's login continuation (an empty token: none is coming, the login moves on). The
// reader owns it and clears the owner (setOwner(nullptr)) before deleting it.
class IMAPReaderAuthDelegate : public BaseAuthorisationDelegate {
public:
    using Continuation = std::function<void(const UString& token)>;

    IMAPReaderAuthDelegate(AuthorisationManager& manager, OAuthRequestors& requestors,
                           const AuthorisationInfo& account, ProtocolTalker* reader,
                           Continuation continueLogin);
    ~IMAPReaderAuthDelegate() override;

protected:
    void useToken(const UString& token) override;

private:
    Continuation m_continueLogin;
};

} // namespace pelrano
