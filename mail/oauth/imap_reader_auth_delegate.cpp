#include "mail/oauth/imap_reader_auth_delegate.h"

#include <utility>

namespace pelrano {

IMAPReaderAuthDelegate::IMAPReaderAuthDelegate(AuthorisationManager& manager, OAuthRequestors& requestors,
                                               const AuthorisationInfo& account, ProtocolTalker* reader,
                                               Continuation continueLogin)
    : BaseAuthorisationDelegate(manager, requestors, account, reader),
      m_continueLogin(std::move(continueLogin))
{
}

IMAPReaderAuthDelegate::~IMAPReaderAuthDelegate()
{
    setOwner(nullptr);
}

void IMAPReaderAuthDelegate::useToken(const UString& token)
{
    if (hasOwner() && m_continueLogin)
        m_continueLogin(token);
}

} // namespace pelrano
