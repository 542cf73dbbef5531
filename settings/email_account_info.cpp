#include "settings/email_account_info.h"

#include "core/crypto/digest.h"
#include "core/streams/data_stream.h"
#include "core/time/date_text.h"
#include "settings/mail_hosts.h"

namespace pelrano {

namespace {

constexpr std::int16_t kResourceFrom = 15;
constexpr std::int16_t kDomainUserFrom = 43;
constexpr std::int16_t kOptions32From = 50;
constexpr std::int16_t kFlagsFrom = 86;
constexpr std::int16_t kOptions64From = 95;
constexpr std::int16_t kOption10000ClearedFrom = 140;

// A fetch limit changes from old to new: lifted (to 0) or widened.
template <class T> bool widens(T oldValue, T newValue)
{
    return (newValue == 0 && oldValue != 0) || (newValue != 0 && newValue > oldValue);
}

} // namespace

UString& accountIdFor(UString& out, const UString& userName, const UString& server, const UString& domainUser,
                      std::uint8_t protocol, bool withDigest)
{
    UString user(userName);
    user += domainUser;
    user.toLowerCase();
    UString host(server);
    host.toLowerCase();
    UString text;
    if (withDigest) {
        user.md5Hex(text);
        text += ".";
    }
    text += static_cast<std::int64_t>(user.length());
    text += ".";
    text += user.md5DigitSum();
    text += ".";
    text += host;
    if (protocol != 0) {
        text += ".";
        text += static_cast<std::int32_t>(protocol);
    }
    return SHA256HexOfUString(out, text);
}

UString& mailProtocolName(UString& out, std::uint8_t protocol)
{
    switch (protocol) {
    case 1:
        out = "IMAP";
        break;
    case 2:
        out = "POP";
        break;
    case 3:
        out = "OWA";
        break;
    default:
        out = static_cast<std::int32_t>(protocol);
        break;
    }
    return out;
}

UString& formatOptionalDate(UString& out, double time, bool withTime, std::uint32_t flags)
{
    out.clear();
    if (time == 0.0)
        return out;
    return dateTimeText(out, time, withTime ? (flags | 0x12) : flags);
}

void EmailAccountInfo::resetValues()
{
    m_protocol = 0;
    m_options = 0;
    m_flags = 0;
    m_port = 0;
    m_ssl = 0;
    m_filterSinceDays = 0;
    m_maxMessages = 0;
    m_lastAuthMethod = 0;
}

void EmailAccountInfo::clear()
{
    resetValues();
    m_accountId.clear();
    m_name.clear();
    m_server.clear();
    m_userName.clear();
    m_password.clear();
    m_resource.clear();
    m_domainUser.clear();
    m_outgoing.clear();
}

void EmailAccountInfo::copyFrom(const EmailAccountInfo& other)
{
    resetValues();
    setName(other.m_name);
    setOptions(other.m_options);
    setServer(other.m_server);
    setUserName(other.m_userName);
    setPassword(other.m_password);
    setPort(other.m_port);
    setProtocol(other.getProtocol());
    setSSL(other.m_ssl);
    setFilterSinceDays(other.m_filterSinceDays);
    setMaxMessages(other.m_maxMessages);
    setResource(other.m_resource);
    m_lastAuthMethod = other.m_lastAuthMethod;
    m_outgoing.copyFrom(other.m_outgoing);
}

bool EmailAccountInfo::isEmpty() const
{
    return m_server.isEmpty() && m_userName.isEmpty() && m_password.isEmpty();
}

bool EmailAccountInfo::testFlag(std::uint64_t mask) const
{
    return (static_cast<std::uint64_t>(static_cast<std::int64_t>(m_flags)) & mask) != 0;
}

void EmailAccountInfo::setFlag(std::uint64_t mask, bool on)
{
    const auto bits = static_cast<std::uint32_t>(mask);
    if (on)
        m_flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_flags) | bits);
    else if (testFlag(mask))
        m_flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_flags) & ~bits);
}

bool EmailAccountInfo::testOption(std::uint64_t mask) const
{
    if (mask == 0x40 || mask == 0x80)
        return false;
    return (m_options & mask) != 0;
}

int EmailAccountInfo::setOption(std::uint64_t mask, bool on, std::int32_t /*unused*/)
{
    if (((m_options & mask) != 0) == on)
        return 0;
    if (on)
        m_options |= mask;
    else
        m_options &= ~mask;
    if (mask == kOptionDigestId)
        m_accountId.clear();
    return 1;
}

void EmailAccountInfo::setServer(const UString& server)
{
    if (!m_server.equals(server)) {
        m_server = server;
        m_accountId.clear();
    }
}

void EmailAccountInfo::setDomainUser(const UString& user)
{
    if (!m_domainUser.equals(user)) {
        m_domainUser = user;
        m_accountId.clear();
    }
}

void EmailAccountInfo::setUserName(const UString& user)
{
    if (!m_userName.equals(user)) {
        m_userName = user;
        m_accountId.clear();
    }
}

bool EmailAccountInfo::matchesAccountId(const UString& text)
{
    return text.length() >= 5 && getAccountId().startsWith(text);
}

const UString& EmailAccountInfo::getAccountId()
{
    if (m_accountId.isEmpty())
        accountIdFor(m_accountId, m_userName, m_server, m_domainUser, getProtocol(),
                     testOption(kOptionDigestId));
    return m_accountId;
}

UString& EmailAccountInfo::buildAlternateAccountId(UString& out) const
{
    return accountIdFor(out, m_userName, m_server, m_domainUser, getProtocol(), !testOption(kOptionDigestId));
}

bool EmailAccountInfo::isSupportedProtocol() const
{
    const std::uint8_t protocol = getProtocol();
    return protocol == 1 || protocol == 2 || protocol == 3 || protocol == 5;
}

bool EmailAccountInfo::isGoogleIMAPServer() const
{
    return getProtocol() == kProtocolIMAP && isGoogleHost(m_server);
}

void EmailAccountInfo::changePassword(const UString& password)
{
    if (!password.equals(m_password) && m_outgoing.usesAuthentication() != 0) {
        if (m_password.equals(m_outgoing.getPassword()) || m_outgoing.getPassword().isEmpty() ||
            m_userName.equals(m_outgoing.getUserName()))
            m_outgoing.setPassword(password);
    }
    m_password = password;
}

bool EmailAccountInfo::supportsOAuth() const
{
    return getProtocol() == kProtocolIMAP && isGoogleHost(getServer());
}

bool EmailAccountInfo::usesPassword() const
{
    return !supportsOAuth() || testOption(kOptionDisableOAuth);
}

bool EmailAccountInfo::isConfigured() const
{
    return (!m_server.isEmpty() || getProtocol() == kProtocolEWS) && hasCredentials();
}

bool EmailAccountInfo::hasCredentials() const
{
    if (m_userName.isEmpty() || m_userName.startsWith("@"))
        return false;
    if (!m_password.isEmpty())
        return true;
    return supportsOAuth() && !testOption(kOptionDisableOAuth);
}

void EmailAccountInfo::setFilterSinceDays(std::int32_t days, std::int32_t /*unused*/)
{
    if (widens(m_filterSinceDays, days))
        setFlag(kFlagRestart, true);
    m_filterSinceDays = days;
}

void EmailAccountInfo::setMaxMessages(std::int16_t count, std::int32_t /*unused*/)
{
    if (widens(m_maxMessages, count))
        setFlag(kFlagRestart, true);
    m_maxMessages = count;
}

UString& EmailAccountInfo::describe(UString& out, bool full) const
{
    UString protocol;
    mailProtocolName(protocol, getProtocol());
    out = "Account: ";
    if (protocol.isAllDigits())
        out += "Protocol=";
    out += protocol;
    out += " ";
    if (full && !m_name.isEmpty()) {
        out += "\"";
        out += m_name;
        out += "\" ";
    }
    out += m_server;
    if (m_port != 0) {
        out += ":";
        out += m_port;
    }
    out += " SSL=";
    out += static_cast<std::int32_t>(m_ssl);
    out += " ICS=";
    out += testOption(kOptionICS) ? "1" : "0";
    if (testOption(kOptionExchange2013))
        out += " Exchange2013";
    if (!m_domainUser.isEmpty()) {
        out += " domainUser=";
        out += m_domainUser;
    }
    if (!m_resource.isEmpty()) {
        out += " resource=";
        out += m_resource;
    }
    if (m_filterSinceDays != 0) {
        out += " filterSinceDays=";
        out += m_filterSinceDays;
    }
    if (m_maxMessages != 0) {
        out += " maxMessages=";
        out += m_maxMessages;
    }
    if (full) {
        out += " Auth: ";
        out += m_userName;
        out += "/";
        out += m_password.isEmpty() ? "<no password>" : "****";
        if (supportsOAuth())
            out += " SupportsOAuth";
        if (testOption(kOptionDisableOAuth))
            out += " DisableOAuth";
        out += " lastAuthMethod=";
        out += m_lastAuthMethod;
    }
    UString outgoing;
    out += " Outgoing{ ";
    out += m_outgoing.describe(outgoing, full);
    out += " } ";
    return out;
}

void EmailAccountInfo::write(DataStream& stream) const
{
    stream.writeString(m_name);
    stream.writeString(m_server);
    stream.writeProtectedString(m_userName);
    stream.writeProtectedString(m_password);
    stream.writeUInt16(m_port);
    stream.writeInt32(m_protocol);
    stream.writeInt64(static_cast<std::int64_t>(m_options));
    stream.writeUInt8(m_ssl);
    stream.writeInt32(m_filterSinceDays);
    stream.writeInt16(m_maxMessages);
    m_outgoing.write(stream);
    stream.writeString(m_resource);
    stream.writeString(m_domainUser);
    stream.writeInt32(m_flags);
}

void EmailAccountInfo::read(DataStream& stream)
{
    const std::int16_t version = stream.currentVersion();
    stream.readString(&m_name);
    stream.readString(&m_server);
    stream.readProtectedString(&m_userName);
    stream.readProtectedString(&m_password);
    stream.readUInt16(&m_port);
    stream.readInt32(&m_protocol);
    if (version < kOptions32From) {
        std::int16_t options = 0;
        stream.readInt16(&options);
        m_options = static_cast<std::uint64_t>(static_cast<std::int64_t>(options));
    } else if (version < kOptions64From) {
        std::int32_t options = 0;
        stream.readInt32(&options);
        m_options = static_cast<std::uint64_t>(static_cast<std::int64_t>(options));
        if (version < kFlagsFrom) {
            // Older records kept these flags among the options.
            static constexpr std::uint64_t kMoved[][2] = {
                {0x1, 0x2}, {0x2, 0x4000}, {0x4, 0x40000}, {0x8, 0x10000}};
            for (const auto& [flag, option] : kMoved) {
                setFlag(flag, testOption(option));
                setOption(option, false);
            }
        }
    } else {
        std::int64_t options = 0;
        stream.readInt64(&options);
        m_options = static_cast<std::uint64_t>(options);
    }
    stream.readUInt8(&m_ssl);
    stream.readInt32(&m_filterSinceDays);
    stream.readInt16(&m_maxMessages);
    m_outgoing.read(stream);
    if (version >= kResourceFrom)
        stream.readString(&m_resource);
    if (version >= kDomainUserFrom)
        stream.readString(&m_domainUser);
    if (version >= kFlagsFrom)
        stream.readInt32(&m_flags);
    if (version < kOption10000ClearedFrom)
        setOption(0x10000, false);
}

} // namespace pelrano
