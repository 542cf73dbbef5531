#include "settings/authorisation_info.h"

#include <utility>

namespace pelrano {

namespace {

AuthorisationInfo::SetForSeam& setForSeam()
{
    static AuthorisationInfo::SetForSeam seam;
    return seam;
}

} // namespace

UString& AuthorisationInfo::getKindName(UString& out) const
{
    switch (kind) {
    case 1:
        return out = "Gmail";
    case 2:
        return out = "Google Cloud Printing";
    case 3:
        return out = "Google Drive";
    case 5:
        return out = "Outlook";
    case 6:
        return out = "Yahoo";
    case 7:
        return out = "Office365 EWS";
    case 8:
        return out = "Gmail Meta Data";
    default:
        return out;
    }
}

bool AuthorisationInfo::sameAccount(const AuthorisationInfo& other) const
{
    return kind == other.kind && host.equalsIgnoreCase(other.host) && account.equalsIgnoreCase(other.account);
}

bool AuthorisationInfo::setFor(const UString& userName, const UString& serverHost, std::int32_t protocolCode)
{
    if (setForSeam())
        return setForSeam()(*this, userName, serverHost, protocolCode);
    return false;
}

void AuthorisationInfo::setSetForSeam(SetForSeam seam)
{
    setForSeam() = std::move(seam);
}

} // namespace pelrano
