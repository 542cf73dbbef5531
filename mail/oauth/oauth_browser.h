#pragma once

#include "core/text/ustring.h"

namespace pelrano {

// Shows a provider's sign-in address in the user's default browser. The program's form hands the
// address to the desktop (never to a shell); in service mode there is no user to show it to.
// Main thread.
class OAuthBrowser {
public:
    virtual ~OAuthBrowser() = default;
    // False when the address could not be shown (no desktop, service mode).
    [[nodiscard]] virtual bool openAddress(const UString& address) = 0;
};

} // namespace pelrano
