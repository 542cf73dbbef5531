#pragma once

#include <cstdint>

#include "core/streams/streamable_object.h"
#include "core/text/ustring.h"
#include "settings/smtp_account.h"

namespace pelrano {

// out = the identifier of a mail account: the lowercase SHA-256 hex of a text built from the
// lower-cased user name + domain user (its length, ".", the MD5 digit sum), ".", the lower-cased
// server and, for a protocol other than 0, "." and the protocol; withDigest puts the MD5 hex of
// the user part and "." in front.
UString& accountIdFor(UString& out, const UString& userName, const UString& server, const UString& domainUser,
                      std::uint8_t protocol, bool withDigest);
// out = "IMAP" (1), "POP" (2), "OWA" (3), else the code in decimal.
UString& mailProtocolName(UString& out, std::uint8_t protocol);
// out = the date (and with withTime the time) of an absolute time; empty for exactly 0.
UString& formatOptionalDate(UString& out, double time, bool withTime, std::uint32_t flags);

// The relay mail account: the incoming server with its protocol and login, limits of what is
// fetched, a 64-bit option word, a 32-bit flag word, and the outgoing account it contains. The
// settings file writes it behind its own object version (kVersion, 160) and reads versions 0 to
// 160 (older versions hold fewer fields; see read). The login and password are protected texts
// and describe never shows the password. Owned by the settings object; main thread.
class EmailAccountInfo : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 0x43;
    static constexpr std::int16_t kVersion = 160;

    static constexpr std::uint8_t kProtocolNone = 0;
    static constexpr std::uint8_t kProtocolIMAP = 1;
    static constexpr std::uint8_t kProtocolPOP = 2;
    static constexpr std::uint8_t kProtocolOWA = 3;
    static constexpr std::uint8_t kProtocolEWS = 5;

    static constexpr std::uint64_t kOptionICS = 0x8;
    static constexpr std::uint64_t kOptionIdle = 0x200;
    static constexpr std::uint64_t kOptionNoGoogleOAuth = 0x20000;
    static constexpr std::uint64_t kOptionDisableOAuth = 0x80000;
    static constexpr std::uint64_t kOptionExchange2013 = 0x80000000000ULL;
    static constexpr std::uint64_t kOptionDigestId = 0x200000000000ULL;
    // The incoming server may receive the login in clear when it offers no TLS.
    static constexpr std::uint64_t kOptionPlainLogin = 0x1000000000000ULL;
    // Restart the account's message state (set when a fetch limit widens).
    static constexpr std::uint64_t kFlagRestart = 0x1;

    EmailAccountInfo() = default;
    EmailAccountInfo(const EmailAccountInfo&) = delete;
    EmailAccountInfo& operator=(const EmailAccountInfo&) = delete;

    // Every number 0, every text empty, the outgoing account cleared.
    void clear();
    void resetValues();
    // See copyFrom in the source: the domain user and the flag word are not copied.
    void copyFrom(const EmailAccountInfo& other);
    // Server, user name and password all empty.
    bool isEmpty() const;
    bool testFlag(std::uint64_t mask) const;
    void setFlag(std::uint64_t mask, bool on);
    std::int32_t getFlags() const { return m_flags; }
    // False for exactly 0x40 and 0x80 (retired bits).
    bool testOption(std::uint64_t mask) const;
    // 0 when the mask's state already equals on; else changes it (the mask exactly bit 45 drops
    // the cached identifier) and answers 1.
    int setOption(std::uint64_t mask, bool on, std::int32_t unused = 0);
    void setOptions(std::uint64_t options) { m_options = options; }
    std::uint64_t getOptions() const { return m_options; }
    bool isSpecial() const { return false; }

    const UString& getServer() const { return m_server; }
    // A different text (exact comparison) is stored and drops the cached identifier.
    void setServer(const UString& server);
    void setServer(const char* server) { setServer(UString(server)); }
    // The identifier starts with the text, which has at least 5 characters.
    bool matchesAccountId(const UString& text);
    const UString& getAccountId();
    UString& buildAlternateAccountId(UString& out) const;
    void clearAccountId() { m_accountId.clear(); }
    std::uint8_t getProtocol() const { return static_cast<std::uint8_t>(m_protocol); }
    void setProtocol(std::uint8_t protocol) { m_protocol = protocol; }
    bool isSupportedProtocol() const;
    bool isGoogleIMAPServer() const;
    void setName(const UString& name) { m_name = name; }
    const UString& getName() const { return m_name; }
    void setDomainUser(const UString& user);
    const UString& getDomainUser() const { return m_domainUser; }
    void setUserName(const UString& user);
    void setUserName(const char* user) { setUserName(UString(user)); }
    const UString& getUserName() const { return m_userName; }
    void setPassword(const UString& password) { m_password = password; }
    // Stores the password, and also sets it on the outgoing account when that uses a login that
    // shared the old password, has none, or has the same user name.
    void changePassword(const UString& password);
    const UString& getPassword() const { return m_password; }
    bool supportsOAuth() const;
    bool usesPassword() const;
    bool isConfigured() const;
    bool hasCredentials() const;
    bool isFlag2Set() const { return testFlag(0x2); }
    void setPort(std::uint16_t port) { m_port = port; }
    std::uint16_t getPort() const { return m_port; }
    void setSSL(std::uint8_t ssl) { m_ssl = ssl; }
    std::uint8_t getSSL() const { return m_ssl; }
    // Sets kFlagRestart when the limit is lifted (to 0) or widened, then stores it.
    void setFilterSinceDays(std::int32_t days, std::int32_t unused = 0);
    std::int16_t getFilterSinceDays(std::int32_t /*unused*/ = 0) const
    {
        return static_cast<std::int16_t>(m_filterSinceDays);
    }
    void setMaxMessages(std::int16_t count, std::int32_t unused = 0);
    std::int16_t getMaxMessages(std::int32_t /*unused*/ = 0) const { return m_maxMessages; }
    void setResource(const UString& resource) { m_resource = resource; }
    const UString& getResource() const { return m_resource; }
    void setLastAuthMethod(std::int16_t method) { m_lastAuthMethod = method; }
    std::int16_t getLastAuthMethod() const { return m_lastAuthMethod; }
    // out is replaced by the log line "Account: ..." (the password never, only "****").
    using CoreClass::describe;
    UString& describe(UString& out, bool full) const;
    SMTPAccount& getOutgoing() { return m_outgoing; }
    const SMTPAccount& getOutgoing() const { return m_outgoing; }

    // The record's fields (the settings file writes kVersion in front and reads it back before
    // read, which gates on DataStream::currentVersion).
    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

private:
    UString m_accountId;
    UString m_name;
    std::uint64_t m_options = 0;
    std::int32_t m_flags = 0;
    SMTPAccount m_outgoing;
    std::int32_t m_protocol = 0;
    UString m_server;
    UString m_userName;
    UString m_password;
    std::uint16_t m_port = 0;
    std::uint8_t m_ssl = 0;
    std::int32_t m_filterSinceDays = 0;
    std::int16_t m_maxMessages = 0;
    UString m_resource;
    UString m_domainUser;
    std::int16_t m_lastAuthMethod = 0;
};

} // namespace pelrano
