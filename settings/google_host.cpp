#include "settings/google_host.h"

#include "core/text/ustring.h"

namespace pelrano {

bool isGoogleHost(const UString& host)
{
    static const char* const kNames[] = {"gmail.com", "googlemail.com", "google.com", "googleapis.com",
                                         "docs.google"};
    for (const char* name : kNames) {
        if (host.containsIgnoreCase(name))
            return true;
    }
    return false;
}

} // namespace pelrano
