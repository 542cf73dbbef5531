#include "mail/accounts/email_account_sender.h"

#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "mail/oauth/oauth_logins.h"
#include "mail/smtp/email_sender_job.h"
#include "mail/smtp/email_sender_login_job.h"
#include "mail/smtp/smtp_sender.h"
#include "net/accounts/file_system_accessor.h"
#include "settings/smtp_account.h"

namespace pelrano {

namespace {

void decideSendFailure(UString& detail, UString& text, AccountErrorKind& kind, const char* key,
                       const char* detailText, AccountErrorKind value)
{
    text = AppLanguage::lookup(key);
    detail = UString(detailText);
    kind = value;
}

} // namespace

EmailAccountSender::EmailAccountSender(EventLoop& loop, SMTPAccount& smtpAccount,
                                       std::unique_ptr<NetworkServerStatusUI> statusUI)
    : EmailAccountManager(std::move(statusUI)), m_loop(loop), m_smtpAccount(smtpAccount)
{
}

EmailAccountSender::~EmailAccountSender() = default;

bool EmailAccountSender::runJob(std::unique_ptr<ProtocolJob> job)
{
    if (job == nullptr || !prepare(m_smtpAccount.getServer(), *job, false))
        return false;
    UString sender;
    if (const auto* sending = dynamic_cast<const EmailSenderJob*>(job.get()))
        sender = sending->senderAddress();
    if (sender.isEmpty())
        sender = m_smtpAccount.getFromAddress();
    if (sender.isEmpty()) {
        // Shown even in a quiet run: no mail can leave without it.
        showAlertMessage(AppLanguage::lookup("EMAIL_SMTP_FROM_INVALID"));
        return false;
    }
    const std::uint8_t options = m_smtpAccount.getOptions();
    SMTPEngineSettings settings;
    settings.host = m_smtpAccount.getServer().text8();
    settings.port = m_smtpAccount.getPort();
    settings.useSSL = (options & SMTPAccount::kOptionSSL) != 0;
    settings.useICS = (options & SMTPAccount::kOptionICS) != 0;
    settings.tlsMode = (options & SMTPAccount::kOptionTLSMode) != 0 ? 1 : 0;
    settings.noPipelining = (options & SMTPAccount::kOptionNoPipelining) != 0;
    settings.noCramMD5 = (options & SMTPAccount::kOptionNoCramMD5) != 0;
    settings.oauthAllowed = true;
    settings.interactive = !isQuiet();
    settings.plainLoginAllowed = (options & SMTPAccount::kOptionPlainLogin) != 0;
    // Built before the engine, so that a failure to build the engine leaves nothing behind.
    UString userName;
    UString password;
    if (m_smtpAccount.usesAuthentication() != 0) {
        userName = m_smtpAccount.getUserName();
        password = m_smtpAccount.getPassword();
    }
    auto chain = std::make_unique<EmailSenderLoginJob>(userName, password, sender);
    job->appendJob(std::make_unique<LogoutJob>(), false);
    chain->setNext(std::move(job));
    std::unique_ptr<ProtocolJobManager> smtp = makeSMTPSender(settings);
    if (smtp != nullptr)
        smtp->setPlainLoginAllowed(settings.plainLoginAllowed);
    auto* sending = dynamic_cast<SMTPSender*>(smtp.get());
    if (OAuthLogins* logins = OAuthLogins::installed(); logins != nullptr && sending != nullptr)
        logins->equip(*sending, userName, UString(settings.host.c_str()));
    setJobManager(std::move(smtp));
    engine()->setCurrentJob(std::move(chain));
    return true;
}

std::unique_ptr<ProtocolJobManager> EmailAccountSender::makeSMTPSender(const SMTPEngineSettings& settings)
{
    return std::make_unique<SMTPSender>(m_loop, &logger(), settings.host.c_str(), settings.port,
                                        settings.useSSL, settings.useICS, settings.tlsMode,
                                        settings.noPipelining, settings.noCramMD5, settings.oauthAllowed,
                                        settings.interactive);
}

AccountErrorKind EmailAccountSender::classifyError(UString& detail, UString& text, const UString& message,
                                                   DataBuffer& log, const AppException* error, bool connected)
{
    AccountErrorKind kind = EmailAccountManager::classifyError(detail, text, message, log, error, connected);
    if (message.containsIgnoreCase("relay") || message.containsIgnoreCase("You must connect from") ||
        (message.containsIgnoreCase("from") && message.containsIgnoreCase("author"))) {
        if (m_smtpAccount.usesAuthentication() != 0)
            decideSendFailure(detail, text, kind, "EMAIL_RELAY_DENIED", "relayDenied", kKindRelayDenied);
        else
            decideSendFailure(detail, text, kind, "EMAIL_RELAY_DENIED_AUTH", "authSMTP",
                              kAccountErrorLoginRefused);
    } else if (message.containsIgnoreCase("From address is not one of your addresses") ||
               message.containsIgnoreCase("SendAsDeniedException")) {
        decideSendFailure(detail, text, kind, "EMAIL_SEND_INVALID_FROM", "wrongFrom", kKindWrongFrom);
    } else if (log.contains("R: 530", 0, log.length()) ||
               message.containsIgnoreCase("No username supplied for outgoing email server")) {
        decideSendFailure(detail, text, kind, "EMAIL_RELAY_DENIED_AUTH", "authSMTP",
                          kAccountErrorLoginRefused);
    }
    return kind;
}

void SettingsAccountSender::runCompleted()
{
    EmailAccountSender::runCompleted();
    m_owner.showTestResult(true);
}

void SettingsAccountSender::runEndedEarly()
{
    EmailAccountSender::runEndedEarly();
    m_owner.showTestResult(false);
}

} // namespace pelrano
