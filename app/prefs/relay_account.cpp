/*
 * Holds the rules for relay accounts that need no dialog: copying the settings to an editable
 * draft and back, translating between a relay kind and the stored protocol and server kind, and
 * producing the texts shown, mailed or logged. loadFrom and commitTo enclose an edit, and between
 * them only the draft changes. relayKindOf and storeRelayKindInto are counterparts and must be
 * changed together. The logger at the end masks login commands before it hands a text on.
 */
#include "app/prefs/relay_account.h"

#include <array>
#include <cctype>
#include <string_view>

#include "core/parsers/url_utils.h"
#include "core/text/app_language.h"
#include "mail/accounts/mail_provider_presets.h"
#include "mail/cloud/cloud_account_link.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// The Gmail service's mail domains.
constexpr std::array<const char*, 2> kGmailDomains = {"@gmail.com", "@googlemail.com"};

// The commands whose arguments carry a login.
constexpr std::array<std::string_view, 4> kLoginCommands = {"LOGIN", "PASS", "AUTH", "AUTHENTICATE"};

// Compares whole words without regard to letter case: "login" matches LOGIN, while "LOGINS" fails
// on its length. The table must stay in capitals, because only the word is converted.
bool isLoginCommand(std::string_view word)
{
    for (std::string_view command : kLoginCommands) {
        if (word.size() != command.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(word[i])) == command[i];
        if (same)
            return true;
    }
    return false;
}

// The end of the word that starts at `from` (a blank or the line's end).
std::size_t wordEnd(const std::string& line, std::size_t from)
{
    const std::size_t end = line.find(' ', from);
    return end == std::string::npos ? line.size() : end;
}

// For "S: a1 LOGIN bob pw" the search starts at 3, "a1" is no command, the next word starts at 6
// and matches up to 11, so the result is "S: a1 LOGIN ***". A line without the marker comes back
// unchanged.
std::string maskedLine(const std::string& line)
{
    constexpr std::string_view kSent = "S: ";
    // Searched for in the whole line, so text in front of the marker does not prevent masking.
    const std::size_t sent = line.find(kSent);
    if (sent == std::string::npos)
        return line;
    // The command is the first word, or the second after an IMAP tag.
    std::size_t start = sent + kSent.size();
    for (int word = 0; word < 2 && start < line.size(); ++word) {
        const std::size_t end = wordEnd(line, start);
        if (isLoginCommand(std::string_view(line).substr(start, end - start))) {
            // A command without arguments has nothing to hide and gets no stars.
            if (end >= line.size())
                return line;
            return line.substr(0, end) + " ***";
        }
        // After the last word this lies one past the line's end; the loop condition then stops
        // before it is used.
        start = end + 1;
    }
    return line;
}

} // namespace

void RelayAccountDraft::loadFrom(const Preferences& settings)
{
    mail.copyFrom(settings.relayMailAccount);
    server.copyFrom(settings.cloudRelayServer);
    // Set on its own after the copy, so the draft's kind matches the settings without relying on
    // copyFrom to carry it; commitTo does the same.
    server.setKind(settings.cloudRelayServer.getKind());
    mailOn = settings.testFlag(PreferencesFlag::proxyEmail) != 0;
    cloudOn = settings.testFlag(PreferencesFlag::proxyCloud) != 0;
    checkMins = settings.proxyCheckMins;
}

void RelayAccountDraft::commitTo(Preferences& settings) const
{
    // The account's flag word is the relays' own state, which the dialog never edits.
    EmailAccountInfo& stored = settings.relayMailAccount;
    // Read before copyFrom, which may replace it. With a stored word of 5 and 2 in the draft,
    // clearing all bits and then setting those of 5 leaves 5.
    const auto flagWord = static_cast<std::uint32_t>(stored.getFlags());
    stored.copyFrom(mail);
    stored.setFlag(0xFFFFFFFFu, false);
    stored.setFlag(flagWord, true);
    settings.cloudRelayServer.copyFrom(server);
    settings.cloudRelayServer.setKind(server.getKind());
    settings.setFlag(PreferencesFlag::proxyEmail, mailOn ? 1 : 0);
    settings.setFlag(PreferencesFlag::proxyCloud, cloudOn ? 1 : 0);
    settings.proxyCheckMins = checkMins;
}

// Also empty when the presets contain no entry with the provider's name.
UString relayProviderHost(std::int32_t kind)
{
    const char* provider = nullptr;
    switch (kind) {
    case kRelayKindAOL:
        provider = "AOL";
        break;
    case kRelayKindYahoo:
        provider = "Yahoo";
        break;
    case kRelayKindGmail:
        provider = "Gmail";
        break;
    default:
        return UString();
    }
    std::int32_t count = 0;
    const MailProviderPreset* presets = mailProviderPresets(count);
    for (std::int32_t i = 0; i < count; ++i) {
        // Wrapping one side in a string_view compares the characters; two plain pointers would
        // compare addresses.
        if (std::string_view(presets[i].provider) == provider)
            return UString(presets[i].incomingHost);
    }
    return UString();
}

// The mail protocol is looked at first, so the server's kind counts only when the protocol is
// neither IMAP nor POP.
std::int32_t relayKindOf(const EmailAccountInfo& mail, const NetworkServer& server)
{
    if (mail.getProtocol() == EmailAccountInfo::kProtocolIMAP) {
        for (std::int32_t kind : {kRelayKindAOL, kRelayKindYahoo, kRelayKindGmail}) {
            if (mail.getServer() == relayProviderHost(kind))
                return kind;
        }
        return kRelayKindIMAP;
    }
    if (mail.getProtocol() == EmailAccountInfo::kProtocolPOP)
        return kRelayKindPOP;
    return server.getKind() == NetworkServer::kKindWebDAV ? kRelayKindWebDAV : kRelayKindCloud;
}

void storeRelayKindInto(std::int32_t kind, EmailAccountInfo& mail, NetworkServer& server)
{
    // Both are cleared first, because a protocol left from an earlier kind would win in
    // relayKindOf. A kind outside the list, such as the -1 of an empty popup, therefore leaves
    // both at 0, which reads back as the cloud relay.
    mail.setProtocol(EmailAccountInfo::kProtocolNone);
    server.setKind(0);
    switch (kind) {
    case kRelayKindCloud:
        server.setKind(NetworkServer::kKindCloudRelay);
        return;
    case kRelayKindAOL:
    case kRelayKindYahoo:
    case kRelayKindGmail:
    case kRelayKindIMAP:
        mail.setProtocol(EmailAccountInfo::kProtocolIMAP);
        return;
    case kRelayKindPOP:
        mail.setProtocol(EmailAccountInfo::kProtocolPOP);
        return;
    case kRelayKindWebDAV:
        server.setKind(NetworkServer::kKindWebDAV);
        return;
    default:
        return;
    }
}

bool isGmailAddress(const UString& address)
{
    for (const char* domain : kGmailDomains) {
        if (address.endsWithIgnoreCase(domain) && address.length() > UString(domain).length())
            return true;
    }
    return false;
}

UString cloudAccountIdLine(std::uint8_t serverKind, const UString& relayIdentifier)
{
    if (serverKind != NetworkServer::kKindCloudRelay)
        return UString();
    // What is shown is a shortened form of the identifier, not the value the relay account logs in
    // with.
    const UString id = everySecondCharacter(relayIdentifier);
    if (id.isEmpty())
        return UString();
    UString line = AppLanguage::lookup("ACCOUNT_ID");
    line += ": ";
    line += id;
    return line;
}

std::string cloudLinkMailAddress(const UString& link)
{
    const UString paragraph("\n\n");
    UString body = paragraph;
    body += AppLanguage::lookup("PELRANO_CLOUD_CLICK_LINK");
    body += paragraph;
    body += link;
    body += paragraph;
    body += AppLanguage::lookup("KEEP_TOKEN_SECURE");
    body += paragraph;
    UString subject;
    // Encoding keeps line feeds and any "&" of the translated texts or the link from breaking the
    // address or ending a field early.
    urlEncode(subject, AppLanguage::lookup("SUBJECT_EMAIL_SELF"));
    UString encodedBody;
    urlEncode(encodedBody, body);
    return "mailto:?subject=" + utf8Of(subject) + "&body=" + utf8Of(encodedBody);
}

UString maskLoginArguments(const UString& log)
{
    // Working on UTF-8 bytes is sound here, as the blank, the line ends and the command letters
    // are ASCII and never occur inside a longer character.
    const std::string text = utf8Of(log);
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // "Less or equal" lets a text that ends in a line feed finish with one empty line, so "a\n"
    // comes out as "a\n". An empty text passes through once and stays empty.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Taken off before masking and put back after it; otherwise it would be cut away with the
        // arguments, or stick to a bare command.
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr)
            line.pop_back();
        out += maskedLine(line);
        if (cr)
            out += '\r';
        if (last)
            break;
        out += '\n';
        start = end + 1;
    }
    UString masked;
    masked.assign(out.c_str(), kCodePageUTF8);
    return masked;
}

void MaskedLoginLog::log(const UString& text)
{
    if (m_target != nullptr)
        m_target->log(maskLoginArguments(text));
}

} // namespace pelrano
