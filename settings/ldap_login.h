#pragma once

#include "core/text/ustring.h"
#include "settings/account_checker.h"

namespace pelrano {

class NetworkServer;

// The bind-name kind that joins user name and format with "@"; any other kind treats the
// format as a pattern holding "<USER>".
inline constexpr std::uint8_t kLdapKindUserAtFormat = 28;
// The network time-out of a check, in seconds.
inline constexpr int kLdapTimeoutSeconds = 10;

// The user name as one value of a distinguished name (RFC 4514 section 2.4): a backslash before
// each of , + " \ < > ; = and before a leading "#" or blank and a trailing blank.
UString escapeDNValue(const UString& value);

// The bind name: kind 28 "user@format"; otherwise the format with every "<USER>" (upper case,
// exactly) replaced by the escaped user name, so a user name cannot change the name's structure.
UString ldapBindName(const UString& userName, const UString& format, std::uint8_t kind);

// The address prefix that makes a check bind over TLS.
inline constexpr char kLdapsPrefix[] = "ldaps://";

// Checks a user name and password by a simple bind (LDAP version 3, texts in UTF-8) to the
// directory of the record: address, port (0 = 389, or 636 over TLS), realm (the bind-name
// format) and kind. An address that begins with "ldaps://" (any case) binds over TLS and
// demands a certificate that chains to a trusted authority and names the host; any other
// address is a host name or IP address, reached in clear.
// 1 when the bind was accepted, else 0 with the reason:
//  - empty address: no reason; logs "LDAP: Invalid server address for authentication";
//  - empty password: the translated "READER_INVALID_USER_OR_PASSWORD_ERR", no bind made (a
//    simple bind without password is an anonymous bind, which directories accept);
//  - the client cannot be set up: the translated "LDAP_INIT_FAILED";
//  - invalid credentials (49): the translated "READER_INVALID_USER_OR_PASSWORD_ERR";
//  - any other result: the client's text for it, also logged as "LDAP: Error in
//    authentication: " code text.
// Every check that reaches the server logs "LDAP: Connecting to ldap://host:port format=..."
// (ldaps:// over TLS).
// The connection is opened and released within the call; the network time-out is 10 s. Blocks:
// call it on a worker thread. Thread-safe.
int checkLDAPLogin(const UString& userName, const UString& password, const NetworkServer& server,
                   UString& reason, const CheckLog& log);

} // namespace pelrano
