#pragma once

#include "mail/oauth/base_authorisation_delegate.h"
#include "mail/smtp/smtp_reader_auth_delegate.h"

namespace pelrano {

class SMTPSender;

// The token source of an SMTPSender's XOAUTH2 login: the delegate logic, with tokens handed to
// SMTPSender::tokenReady. The sender owns it and detaches itself before deleting it.
class SMTPOAuthDelegate : public BaseAuthorisationDelegate, public SMTPReaderAuthDelegate {
public:
    SMTPOAuthDelegate(AuthorisationManager& manager, OAuthRequestors& requestors,
                      const AuthorisationInfo& account, SMTPSender* sender);
    ~SMTPOAuthDelegate() override;

    const UString& host() const override { return info.host; }
    const UString& userName() const override { return info.account; }
    bool requestToken(bool force) override { return BaseAuthorisationDelegate::requestToken(force); }
    bool tokenRejected() override { return BaseAuthorisationDelegate::tokenRejected(); }
    std::int32_t rejectedTokenCount() const override { return rejectCount(); }
    bool isFetchActive() const override { return BaseAuthorisationDelegate::isFetchActive(); }
    void detachSender() override;

protected:
    void useToken(const UString& token) override;

private:
    SMTPSender* m_sender;
};

} // namespace pelrano
