#include "settings/smtp_account.h"

#include "core/streams/data_stream.h"
#include "core/text/string_list.h"

namespace pelrano {

namespace {

const UString& emptyText()
{
    static const UString empty;
    return empty;
}

} // namespace

UString& quoteDisplayName(UString& out, const UString& name)
{
    // A quoted string (RFC 5322 3.2.4): a quote or backslash inside is escaped, and either one
    // also needs the quotes, since neither may stand bare in a phrase.
    out = name;
    if (!name.contains(",") && !name.contains("@") && !name.contains("\"") && !name.contains("\\"))
        return out;
    out.replaceAll("\\", "\\\\", false);
    out.replaceAll("\"", "\\\"", false);
    out.enclose("\"");
    return out;
}

SMTPAccount::SMTPAccount() : m_aliases(true, List<EmailAddressAlias>::kDefaultGrowthStep)
{
}

bool SMTPAccount::isOwnAddress(const UString& address) const
{
    if (m_fromAddress.equalsIgnoreCase(address))
        return true;
    for (std::int32_t i = 0; i < m_aliases.count(); ++i) {
        if (m_aliases.get(i)->address().equalsIgnoreCase(address))
            return true;
    }
    return false;
}

std::int32_t SMTPAccount::addressCount() const
{
    return (m_fromAddress.isEmpty() ? 0 : 1) + m_aliases.count();
}

void SMTPAccount::findOwnAddressIn(UString& out, const StringList& list) const
{
    if (list.indexOfIgnoreCase(m_fromAddress) != -1) {
        out = m_fromAddress;
        return;
    }
    for (std::int32_t i = 0; i < m_aliases.count(); ++i) {
        if (list.indexOfIgnoreCase(m_aliases.get(i)->address()) != -1) {
            out = m_aliases.get(i)->address();
            return;
        }
    }
}

UString& SMTPAccount::formatSender(UString& out, const UString& address) const
{
    quoteDisplayName(out, displayNameFor(address));
    if (out.isEmpty()) {
        out = address;
        return out;
    }
    out += " <";
    out += address;
    out += ">";
    return out;
}

const UString& SMTPAccount::extraTextFor(const UString& address) const
{
    if (address.equalsIgnoreCase(m_fromAddress))
        return emptyText();
    for (std::int32_t i = 0; i < m_aliases.count(); ++i) {
        const EmailAddressAlias* alias = m_aliases.get(i);
        if (!alias->extraText().isEmpty() && alias->address().equalsIgnoreCase(address))
            return alias->extraText();
    }
    return emptyText();
}

const UString& SMTPAccount::displayNameFor(const UString& address) const
{
    if (address.equalsIgnoreCase(m_fromAddress))
        return m_fromName;
    for (std::int32_t i = 0; i < m_aliases.count(); ++i) {
        const EmailAddressAlias* alias = m_aliases.get(i);
        if (!alias->displayName().isEmpty() && alias->address().equalsIgnoreCase(address))
            return alias->displayName();
    }
    return m_fromName;
}

UString& SMTPAccount::describe(UString& out, bool full) const
{
    out = testOption(kOptionEWS) ? "EWSOUT: " : "SMTP: ";
    out += m_server;
    out += ":";
    out += m_port;
    out += " SSL=";
    out += testOption(kOptionSSL) ? "1" : "0";
    out += " ICS=";
    out += testOption(kOptionICS) ? "1" : "0";
    if (full) {
        out += " from: \"";
        out += m_fromName;
        out += "\" <";
        out += m_fromAddress;
        out += ">";
        if (m_useAuthentication != 0) {
            out += " Auth: ";
            out += m_userName;
            out += "/";
            out += m_password.isEmpty() ? "<no password>" : "****";
        } else {
            out += " <noAuth>";
        }
    }
    return out;
}

int SMTPAccount::setOption(std::uint8_t mask, bool on, std::int32_t /*unused*/)
{
    if (testOption(mask) == on)
        return 0;
    if (on)
        m_options = static_cast<std::uint8_t>(m_options | mask);
    else
        m_options = static_cast<std::uint8_t>(m_options & ~mask);
    return 1;
}

void SMTPAccount::resetValues()
{
    m_useAuthentication = 0;
    m_port = 25;
    m_options = 0;
}

void SMTPAccount::clear()
{
    resetValues();
    m_server.clear();
    m_fromName.clear();
    m_fromAddress.clear();
    m_userName.clear();
    m_password.clear();
    m_aliases.clear();
}

void SMTPAccount::copyFrom(const SMTPAccount& other)
{
    setServer(other.m_server);
    setFromName(other.m_fromName);
    setFromAddress(other.m_fromAddress);
    setUseAuthentication(other.m_useAuthentication);
    setUserName(other.m_userName);
    setPassword(other.m_password);
    setPort(other.m_port);
    setOptions(other.m_options);
}

void SMTPAccount::write(DataStream& stream) const
{
    stream.writeString(m_server);
    stream.writeString(m_fromAddress);
    stream.writeInt8(static_cast<std::int8_t>(m_useAuthentication));
    stream.writeProtectedString(m_userName);
    stream.writeProtectedString(m_password);
    stream.writeUInt8(m_options);
    stream.writeInt32(m_port);
    stream.writeString(m_fromName);
    stream.writeObjectList(m_aliases);
}

void SMTPAccount::read(DataStream& stream)
{
    const std::int16_t version = stream.currentVersion();
    stream.readString(&m_server);
    stream.readString(&m_fromAddress);
    std::uint8_t authentication = 0;
    stream.readUInt8(&authentication);
    m_useAuthentication = authentication;
    if (version < kSecretsProtectedFrom) {
        stream.readString(&m_userName);
        stream.readString(&m_password);
    } else {
        stream.readProtectedString(&m_userName);
        stream.readProtectedString(&m_password);
    }
    stream.readUInt8(&m_options);
    stream.readInt32(&m_port);
    if (version >= kFromNameFrom)
        stream.readString(&m_fromName);
    if (version >= kAliasObjectsFrom) {
        stream.readObjectList(m_aliases);
    } else if (version >= kAliasTextsFrom) {
        StringList addresses;
        stream.readStringList(addresses);
        m_aliases.clear();
        for (std::int32_t i = 0; i < addresses.count(); ++i)
            m_aliases.appendOwned(std::make_unique<EmailAddressAlias>(*addresses.get(i)));
    }
}

} // namespace pelrano
