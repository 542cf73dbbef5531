#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mail/accounts/email_account_manager.h"

namespace pelrano {

class AccountTestDialog;
class EventLoop;
class SMTPAccount;

// What the sender builds an SMTP engine from: the account's server and port and its option bits.
struct SMTPEngineSettings {
    std::string host;
    std::int32_t port = 0;
    bool useSSL = false;
    bool useICS = false;
    std::uint8_t tlsMode = 0;
    bool noPipelining = false;
    bool noCramMD5 = false;
    bool oauthAllowed = true;
    bool interactive = true;
    bool plainLoginAllowed = false;
};

// The account manager that sends through an outgoing SMTP account. Every runJob builds a new
// SMTP engine (an engine still running is replaced and deleted when its chain ends) and runs the
// caller's chain between an EmailSenderLoginJob (the account's login when it asks for one, and
// the sender address: the job's own, else the account's) and a LogoutJob. A missing sender
// address shows "EMAIL_SMTP_FROM_INVALID" even in a quiet run. classifyError words relay
// refusals, a refused sender address and a server that wants a login.
//
// Every failed runJob deletes the chain it was given. The SMTP account is not owned and must
// outlive the sender. Main thread.
class EmailAccountSender : public EmailAccountManager {
public:
    static constexpr AccountErrorKind kKindWrongFrom = 8;
    static constexpr AccountErrorKind kKindRelayDenied = 9;

    EmailAccountSender(EventLoop& loop, SMTPAccount& smtpAccount,
                       std::unique_ptr<NetworkServerStatusUI> statusUI);
    ~EmailAccountSender() override;

    bool runJob(std::unique_ptr<ProtocolJob> job) override;
    AccountErrorKind classifyError(UString& detail, UString& text, const UString& message, DataBuffer& log,
                                   const AppException* error, bool connected) override;
    SMTPAccount& smtpAccount() { return m_smtpAccount; }

protected:
    EventLoop& loop() { return m_loop; }
    // The engine, built on the manager's log.
    virtual std::unique_ptr<ProtocolJobManager> makeSMTPSender(const SMTPEngineSettings& settings);

private:
    EventLoop& m_loop;
    SMTPAccount& m_smtpAccount;
};

// The sender with which the settings dialog tests an outgoing account: the dialog shows whether
// the run completed. The dialog is not owned and must outlive the sender.
class SettingsAccountSender : public EmailAccountSender {
public:
    SettingsAccountSender(EventLoop& loop, SMTPAccount& smtpAccount,
                          std::unique_ptr<NetworkServerStatusUI> statusUI, AccountTestDialog& owner)
        : EmailAccountSender(loop, smtpAccount, std::move(statusUI)), m_owner(owner)
    {
    }
    void runCompleted() override;
    void runEndedEarly() override;

private:
    AccountTestDialog& m_owner;
};

} // namespace pelrano
