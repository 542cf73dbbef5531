#pragma once

#include <cstdint>
#include <functional>

#include "core/text/core_class.h"
#include "core/text/ustring.h"

namespace pelrano {

// The account that OAuth tokens belong to: user name, server host and the service kind
// (1 "Gmail", 2 "Google Cloud Printing", 3 "Google Drive", 5 "Outlook", 6 "Yahoo",
// 7 "Office365 EWS", 8 "Gmail Meta Data"; 0 none). A plain value.
class AuthorisationInfo : public CoreClass {
public:
    // The answer that replaces setFor's in tests: (info to fill, user name, host, protocol code).
    using SetForSeam = std::function<bool(AuthorisationInfo&, const UString&, const UString&, std::int32_t)>;

    AuthorisationInfo() = default;
    AuthorisationInfo(std::int16_t kind, const UString& host, const UString& account)
        : account(account), host(host), kind(kind)
    {
    }

    // Assigns the service name of the kind to out; other kinds (0, 4, unknown) leave out as it was.
    UString& getKindName(UString& out) const;
    // Same kind, and host and user name equal ignoring case.
    bool sameAccount(const AuthorisationInfo& other) const;
    // Kind 0 with neither host nor account.
    bool isEmpty() const { return kind == 0 && host.isEmpty() && account.isEmpty(); }

    // Whether a mail login (protocol code 1 IMAP, 7 SMTP) of the account uses OAuth, filling this
    // description when it does. No mail account is set up for OAuth: false, the description
    // unchanged, unless a test installed a seam.
    bool setFor(const UString& userName, const UString& serverHost, std::int32_t protocolCode);
    // Replaces setFor's answer (tests only); an empty function restores it.
    static void setSetForSeam(SetForSeam seam);

    UString account;
    UString host;
    std::int16_t kind = 0;
};

} // namespace pelrano
