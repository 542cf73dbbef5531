#include "settings/authorisation_info.h"

namespace pelrano {

UString& AuthorisationInfo::kindName(UString& out) const
{
    switch (kind) {
    case 1:
        return out += "Gmail";
    case 2:
        return out += "Google Cloud Printing";
    case 3:
        return out += "Google Drive";
    case 5:
        return out += "Outlook";
    case 6:
        return out += "Yahoo";
    case 7:
        return out += "Office365 EWS";
    case 8:
        return out += "Gmail Meta Data";
    default:
        return out;
    }
}

bool AuthorisationInfo::sameAccount(const AuthorisationInfo& other) const
{
    return kind == other.kind && host.equalsIgnoreCase(other.host) &&
           userName.equalsIgnoreCase(other.userName);
}

} // namespace pelrano
