#pragma once

#include <cstdint>

namespace pelrano {

class EmailAccountInfo;
class SMTPAccount;
class UString;

// The servers of the large mail providers whose accounts are set up by picking the provider, and
// the default ports of the incoming protocols for accounts set up by hand.

// One provider's servers; all use IMAP over TLS on 993 in and SMTP over TLS on 465 out.
struct MailProviderPreset {
    const char* provider;
    const char* incomingHost;
    const char* outgoingHost;
};

// The presets in the order they are matched (Gmail, AOL, Yahoo); `count` receives their number.
const MailProviderPreset* mailProviderPresets(std::int32_t& count);

// 995 (SSL) or 110 for POP; 993 (SSL) or 143 for IMAP and every other protocol.
std::int32_t defaultMailPort(bool useSSL, std::uint8_t protocol);

// The account's server becomes the host text and its SSL goes off; a host that equals a
// preset's incoming host (whole text, any letter case) sets IMAP, port 993 and SSL on.
void applyIncomingServerPreset(EmailAccountInfo& account, const UString& host);

// applyOutgoingServerPreset with the account's outgoing account, server, user name and password.
void applyProviderPreset(EmailAccountInfo& account);

// Clears the outgoing SSL, TLS-mode, no-pipelining and no-CRAM-MD5 bits; a preset's incoming
// host sets its outgoing host, port 465, authentication and SSL. An outgoing account that uses
// authentication then takes the incoming user name (unless it starts with "@") and password where
// its own are empty, and an empty sender address becomes the incoming user name when that is an
// address (an "@" after its start).
void applyOutgoingServerPreset(SMTPAccount& outgoing, const UString& incomingHost, const UString& userName,
                               const UString& password);

} // namespace pelrano
