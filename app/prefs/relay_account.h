#pragma once

#include <cstdint>
#include <string>

#include "core/system/logger.h"
#include "core/text/ustring.h"
#include "settings/email_account_info.h"
#include "settings/network_server.h"

namespace pelrano {

class Preferences;

// The relay kinds of the Print Remotely page's popup, by index (the item number less 1): the
// cloud relay, the three mail providers with fixed servers, a free IMAP or POP account, and a
// WebDAV folder.
enum RelayKind : std::int32_t {
    kRelayKindCloud = 0,
    kRelayKindAOL = 1,
    kRelayKindYahoo = 2,
    kRelayKindGmail = 3,
    kRelayKindIMAP = 4,
    kRelayKindPOP = 5,
    kRelayKindWebDAV = 6,
    kRelayKindCount = 7,
};

// The relay settings the settings dialog edits: a copy of the stored relay mail account, relay
// server, relay switches and check interval. The dialog changes only this copy; SAVE commits it
// (commitTo), CANCEL drops it. The cloud relay identity is not part of it: it lives in the
// settings and is stored as soon as it is made. Main thread.
struct RelayAccountDraft {
    EmailAccountInfo mail;
    NetworkServer server{0};
    bool mailOn = false;
    bool cloudOn = false;
    std::int16_t checkMins = 15;

    void loadFrom(const Preferences& settings);
    void commitTo(Preferences& settings) const;
};

// The provider's built-in IMAP host ("AOL", "Yahoo", "Gmail" of the provider presets); empty
// for any other kind.
UString relayProviderHost(std::int32_t kind);

// The kind the stored relay settings stand for: IMAP on a provider's host (exact, case-sensitive)
// is that provider, any other IMAP host IMAP; POP is POP; otherwise the relay server's kind
// decides (WebDAV for 4, the cloud relay for 40 and anything else).
std::int32_t relayKindOf(const EmailAccountInfo& mail, const NetworkServer& server);

// Writes the kind: the mail protocol and the server kind both 0, then protocol IMAP for the
// providers and IMAP, POP for POP, server kind 40 for the cloud relay, 4 for WebDAV.
void storeRelayKindInto(std::int32_t kind, EmailAccountInfo& mail, NetworkServer& server);

// True when the address ends, in any letter case, with "@" and one of the Gmail service's mail
// domains (gmail.com, googlemail.com).
bool isGmailAddress(const UString& address);

// The account id line of the cloud relay: empty unless the server kind is the cloud relay and
// the identifier is not empty; else the translation of "ACCOUNT_ID", ": " and every second
// character of the identifier.
UString cloudAccountIdLine(std::uint8_t serverKind, const UString& relayIdentifier);

// The "mailto:" address that starts a mail to oneself carrying the account link: the
// translated subject "SUBJECT_EMAIL_SELF" and the body (two line feeds, "PELRANO_CLOUD_CLICK_LINK",
// two, the link, two, "KEEP_TOKEN_SECURE", two), each URL-encoded.
std::string cloudLinkMailAddress(const UString& link);

// A protocol log with the arguments of the log-in commands hidden: on every line the client
// sent ("S: "), the words after LOGIN, PASS, AUTH or AUTHENTICATE (also after an IMAP tag)
// become "***".
UString maskLoginArguments(const UString& log);

// A logger that passes every text on to its target (none: dropped) with maskLoginArguments
// applied. The target is not owned and must outlive it.
class MaskedLoginLog : public Logger {
public:
    explicit MaskedLoginLog(Logger* target) : m_target(target) {}
    using Logger::log;
    void log(const UString& text) override;

private:
    Logger* m_target;
};

} // namespace pelrano
