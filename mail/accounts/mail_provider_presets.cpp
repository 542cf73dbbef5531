#include "mail/accounts/mail_provider_presets.h"

#include "core/text/ustring.h"
#include "settings/email_account_info.h"
#include "settings/smtp_account.h"

namespace pelrano {

namespace {

const MailProviderPreset kMailProviderPresets[] = {
    {"Gmail", "imap.gmail.com", "smtp.gmail.com"},
    {"AOL", "imap.aol.com", "smtp.aol.com"},
    {"Yahoo", "imap.mail.yahoo.com", "smtp.mail.yahoo.com"},
};

constexpr std::uint16_t kPresetIncomingPort = 993;
constexpr std::int32_t kPresetOutgoingPort = 465;

const MailProviderPreset* findMailProviderPreset(const UString& host)
{
    for (const MailProviderPreset& preset : kMailProviderPresets) {
        if (host.equalsIgnoreCase(preset.incomingHost))
            return &preset;
    }
    return nullptr;
}

} // namespace

const MailProviderPreset* mailProviderPresets(std::int32_t& count)
{
    count = static_cast<std::int32_t>(sizeof kMailProviderPresets / sizeof kMailProviderPresets[0]);
    return kMailProviderPresets;
}

std::int32_t defaultMailPort(bool useSSL, std::uint8_t protocol)
{
    if (protocol == EmailAccountInfo::kProtocolPOP)
        return useSSL ? 995 : 110;
    return useSSL ? 993 : 143;
}

void applyIncomingServerPreset(EmailAccountInfo& account, const UString& host)
{
    account.setServer(host);
    account.setSSL(0);
    if (findMailProviderPreset(host) == nullptr)
        return;
    account.setProtocol(EmailAccountInfo::kProtocolIMAP);
    account.setPort(kPresetIncomingPort);
    account.setSSL(1);
}

void applyProviderPreset(EmailAccountInfo& account)
{
    applyOutgoingServerPreset(account.getOutgoing(), account.getServer(), account.getUserName(),
                              account.getPassword());
}

void applyOutgoingServerPreset(SMTPAccount& outgoing, const UString& incomingHost, const UString& userName,
                               const UString& password)
{
    outgoing.setOptions(static_cast<std::uint8_t>(
        outgoing.getOptions() & ~(SMTPAccount::kOptionSSL | SMTPAccount::kOptionTLSMode |
                                  SMTPAccount::kOptionNoPipelining | SMTPAccount::kOptionNoCramMD5)));
    if (const MailProviderPreset* preset = findMailProviderPreset(incomingHost)) {
        outgoing.setServer(preset->outgoingHost);
        outgoing.setPort(kPresetOutgoingPort);
        outgoing.setUseAuthentication(1);
        outgoing.setOption(SMTPAccount::kOptionSSL, true);
    }
    const bool address = userName.indexOf("@") > 0;
    if (outgoing.usesAuthentication() != 0) {
        if (outgoing.getUserName().isEmpty() && !userName.startsWith("@"))
            outgoing.setUserName(userName);
        if (outgoing.getPassword().isEmpty())
            outgoing.setPassword(password);
    }
    if (outgoing.getFromAddress().isEmpty() && address)
        outgoing.setFromAddress(userName);
}

} // namespace pelrano
