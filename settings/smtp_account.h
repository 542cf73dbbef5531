#pragma once

#include <cstdint>

#include "core/streams/streamable_object.h"
#include "core/text/list.h"
#include "core/text/ustring.h"
#include "settings/email_address_alias.h"

namespace pelrano {

class StringList;

// out = the name, as a quoted string when it holds ",", "@", a double quote or a backslash (the
// last two escaped with a backslash); otherwise unchanged.
UString& quoteDisplayName(UString& out, const UString& name);

// 465 with SSL, else 25.
inline std::int32_t defaultSMTPPort(bool ssl)
{
    return ssl ? 465 : 25;
}

// The outgoing half of the relay mail account: server, sender name and address, login, port,
// an option byte and further sender addresses (aliases, owned). It has no version or class code
// of its own in the settings file: EmailAccountInfo writes its fields inside its own record and
// reads them under that record's version. Secrets (login and password) are protected texts and
// never appear in describe. Main thread.
class SMTPAccount : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 0x75;
    static constexpr std::uint8_t kOptionSSL = 0x01;
    static constexpr std::uint8_t kOptionICS = 0x04;
    static constexpr std::uint8_t kOptionTLSMode = 0x08;
    static constexpr std::uint8_t kOptionEWS = 0x10;
    static constexpr std::uint8_t kOptionNoPipelining = 0x20;
    static constexpr std::uint8_t kOptionNoCramMD5 = 0x40;
    // The server may receive the login in clear when it offers no TLS.
    static constexpr std::uint8_t kOptionPlainLogin = 0x80;

    SMTPAccount();
    SMTPAccount(const SMTPAccount&) = delete;
    SMTPAccount& operator=(const SMTPAccount&) = delete;

    // fromAddress or an alias's address equals it ignoring case.
    bool isOwnAddress(const UString& address) const;
    // 1 for a non-empty fromAddress, plus the aliases.
    std::int32_t addressCount() const;
    // out = the first own address (fromAddress, then the aliases) the list holds ignoring case;
    // out unchanged when none.
    void findOwnAddressIn(UString& out, const StringList& list) const;
    UString& formatFrom(UString& out) const { return formatSender(out, m_fromAddress); }
    // "name <address>" (name quoted when needed), or the address alone without a name.
    UString& formatSender(UString& out, const UString& address) const;
    // The extra text of the first alias of the address that has one (never for fromAddress);
    // else an empty text. The reference stays valid while the account is unchanged.
    const UString& extraTextFor(const UString& address) const;
    // fromName for fromAddress; else the first alias of the address with a display name; else
    // fromName.
    const UString& displayNameFor(const UString& address) const;

    const UString& getServer() const { return m_server; }
    void setServer(const UString& server) { m_server = server; }
    void setServer(const char* server) { m_server = UString(server); }
    const UString& getFromAddress() const { return m_fromAddress; }
    void setFromAddress(const UString& address) { m_fromAddress = address; }
    void setFromAddress(const char* address) { m_fromAddress = UString(address); }
    const UString& getFromName() const { return m_fromName; }
    void setFromName(const UString& name) { m_fromName = name; }
    const UString& getUserName() const { return m_userName; }
    void setUserName(const UString& name) { m_userName = name; }
    const UString& getPassword() const { return m_password; }
    void setPassword(const UString& password) { m_password = password; }
    void setUseAuthentication(std::int32_t on) { m_useAuthentication = on; }
    std::int32_t usesAuthentication() const { return m_useAuthentication; }
    void setPort(std::int32_t port) { m_port = port; }
    std::int32_t getPort() const { return m_port; }
    // Replaced by the log text: "SMTP: " (or "EWSOUT: "), server:port, SSL and ICS; with full the
    // sender and the login, the password shown only as "****" or "<no password>".
    using CoreClass::describe;
    UString& describe(UString& out, bool full) const;
    std::uint8_t fixedCode() const { return 7; }

    bool testOption(std::uint8_t mask) const { return (m_options & mask) != 0; }
    // 0 when the mask's state (any bit set) already equals on; else sets or clears its bits: 1.
    int setOption(std::uint8_t mask, bool on, std::int32_t unused = 0);
    void setOptions(std::uint8_t options) { m_options = options; }
    std::uint8_t getOptions() const { return m_options; }
    // No authentication, port 25, options 0.
    void resetValues();
    // resetValues, empty texts, no aliases.
    void clear();
    // Server, names, address, login, port and options; the aliases stay.
    void copyFrom(const SMTPAccount& other);

    List<EmailAddressAlias>& aliases() { return m_aliases; }
    const List<EmailAddressAlias>& aliases() const { return m_aliases; }

    // Fields in the order of the settings file; read gates on the enclosing record's version
    // (kSecretsProtectedFrom, kFromNameFrom, kAliasTextsFrom, kAliasObjectsFrom).
    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

    static constexpr std::int16_t kSecretsProtectedFrom = 12;
    static constexpr std::int16_t kFromNameFrom = 13;
    static constexpr std::int16_t kAliasTextsFrom = 42;
    static constexpr std::int16_t kAliasObjectsFrom = 102;

private:
    UString m_server;
    UString m_fromName;
    UString m_fromAddress;
    std::int32_t m_useAuthentication = 0;
    UString m_userName;
    UString m_password;
    std::int32_t m_port = 25;
    std::uint8_t m_options = 0;
    List<EmailAddressAlias> m_aliases;
};

} // namespace pelrano
