#pragma once

#include <cstdint>

#include "core/text/core_class.h"
#include "core/text/ustring.h"

namespace pelrano {

// The account that OAuth tokens belong to: user name, server host and the service kind
// (1 "Gmail", 2 "Google Cloud Printing", 3 "Google Drive", 5 "Outlook", 6 "Yahoo",
// 7 "Office365 EWS", 8 "Gmail Meta Data"; 0 none). A plain value.
class AuthorisationInfo : public CoreClass {
public:
    AuthorisationInfo() = default;
    AuthorisationInfo(std::int16_t kind, const UString& host, const UString& userName)
        : userName(userName), host(host), kind(kind)
    {
    }

    // Appends the service name of the kind; other kinds append nothing.
    UString& kindName(UString& out) const;
    // Same kind, and host and user name equal ignoring case.
    bool sameAccount(const AuthorisationInfo& other) const;

    UString userName;
    UString host;
    std::int16_t kind = 0;
};

} // namespace pelrano
