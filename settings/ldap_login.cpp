// The LDAP login check over OpenLDAP's client library.

#include "settings/ldap_login.h"

#include <ldap.h>
#include <sys/time.h>

#include <string>

#include "core/text/app_language.h"
#include "settings/network_server.h"
#include "settings/secret_text.h"

namespace pelrano {

namespace {

constexpr std::uint16_t kStandardPort = 389;
constexpr std::uint16_t kTlsPort = 636;
constexpr int kInvalidCredentials = 49;

// Releases the handle once, whatever the bind did.
class LdapHandle {
public:
    LdapHandle() = default;
    LdapHandle(const LdapHandle&) = delete;
    LdapHandle& operator=(const LdapHandle&) = delete;
    ~LdapHandle()
    {
        if (m_ld != nullptr)
            ldap_unbind_ext_s(m_ld, nullptr, nullptr);
    }
    LDAP** out() { return &m_ld; }
    LDAP* get() const { return m_ld; }

private:
    LDAP* m_ld = nullptr;
};

bool setUp(LDAP* ld)
{
    const int version = LDAP_VERSION3;
    timeval timeout{kLdapTimeoutSeconds, 0};
    return ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version) == LDAP_OPT_SUCCESS &&
           ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout) == LDAP_OPT_SUCCESS &&
           ldap_set_option(ld, LDAP_OPT_TIMEOUT, &timeout) == LDAP_OPT_SUCCESS &&
           ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) == LDAP_OPT_SUCCESS;
}

// Over ldaps:// the server's certificate must chain to a trusted authority and name the host.
// The handle gets a TLS context of its own, made from the library's authorities (the system's
// store, or what ldap.conf or LDAPTLS_CACERT name), which a new handle does not carry itself.
bool requireCertificate(LDAP* ld)
{
    for (const int option : {LDAP_OPT_X_TLS_CACERTFILE, LDAP_OPT_X_TLS_CACERTDIR}) {
        char* value = nullptr;
        if (ldap_get_option(nullptr, option, &value) == LDAP_OPT_SUCCESS && value != nullptr) {
            const int set = ldap_set_option(ld, option, value);
            ldap_memfree(value);
            if (set != LDAP_OPT_SUCCESS)
                return false;
        }
    }
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    const int clientContext = 0;
    return ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand) == LDAP_OPT_SUCCESS &&
           ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &clientContext) == LDAP_OPT_SUCCESS;
}

} // namespace

UString escapeDNValue(const UString& value)
{
    const std::u16string& text = value.text();
    std::u16string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool special = c == u',' || c == u'+' || c == u'"' || c == u'\\' || c == u'<' || c == u'>' ||
                             c == u';' || c == u'=';
        const bool leading = i == 0 && (c == u'#' || c == u' ');
        const bool trailing = i + 1 == text.size() && c == u' ';
        if (special || leading || trailing)
            out += u'\\';
        out += c;
    }
    UString result;
    result.assignWide(out.c_str(), static_cast<std::int64_t>(out.size()));
    return result;
}

UString ldapBindName(const UString& userName, const UString& format, std::uint8_t kind)
{
    UString name;
    if (kind == kLdapKindUserAtFormat) {
        name = userName;
        name += "@";
        name += format;
        return name;
    }
    name = format;
    name.replaceAll(u"<USER>", escapeDNValue(userName).wideChars(), false);
    return name;
}

int checkLDAPLogin(const UString& userName, const UString& password, const NetworkServer& server,
                   UString& reason, const CheckLog& log)
{
    const UString& address = server.getAddress();
    if (address.isEmpty()) {
        log(UString("LDAP: Invalid server address for authentication"));
        return 0;
    }
    if (password.isEmpty()) {
        reason = AppLanguage::lookup("READER_INVALID_USER_OR_PASSWORD_ERR");
        return 0;
    }
    const bool tls = address.startsWithIgnoreCase(kLdapsPrefix);
    UString host;
    if (tls)
        host.assignWide(address.wideChars() + std::char_traits<char>::length(kLdapsPrefix));
    else
        host = address;
    const std::uint16_t port = server.getPort() != 0 ? server.getPort() : (tls ? kTlsPort : kStandardPort);
    const char* scheme = tls ? kLdapsPrefix : "ldap://";
    UString line("LDAP: Connecting to ");
    line += scheme;
    line += host;
    line += ":";
    line += port;
    line += " format=";
    line += server.getRealm();
    log(line);

    // RFC 4516: an IPv6 address stands in brackets in the URL.
    UString url(scheme);
    const bool ipv6 = host.indexOfChar(u':', 0, host.length()) >= 0 && host.charAt(0) != u'[';
    if (ipv6)
        url += "[";
    url += host;
    if (ipv6)
        url += "]";
    url += ":";
    url += port;
    const std::string urlBytes = url.toMultiByte(kCodePageUTF8);

    LdapHandle ld;
    if (ldap_initialize(ld.out(), urlBytes.c_str()) != LDAP_SUCCESS || ld.get() == nullptr ||
        !setUp(ld.get()) || (tls && !requireCertificate(ld.get()))) {
        reason = AppLanguage::lookup("LDAP_INIT_FAILED");
        return 0;
    }
    const std::string bindName =
        ldapBindName(userName, server.getRealm(), server.getKind()).toMultiByte(kCodePageUTF8);
    SecretBytes secret(password);
    berval credentials{};
    credentials.bv_val = secret.data();
    credentials.bv_len = secret.size();
    const int rc = ldap_sasl_bind_s(ld.get(), bindName.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr,
                                    nullptr, nullptr);
    if (rc == LDAP_SUCCESS)
        return 1;
    if (rc == kInvalidCredentials) {
        reason = AppLanguage::lookup("READER_INVALID_USER_OR_PASSWORD_ERR");
        return 0;
    }
    const char* clientText = ldap_err2string(rc);
    reason = UString(clientText != nullptr ? clientText : "");
    UString error("LDAP: Error in authentication: ");
    error.appendLong(rc);
    error += " ";
    error += reason;
    log(error);
    return 0;
}

} // namespace pelrano
