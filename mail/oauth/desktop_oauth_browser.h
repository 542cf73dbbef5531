#pragma once

#include "mail/oauth/oauth_browser.h"

namespace pelrano {

// The program's browser for sign-ins: the desktop's opener of web addresses (shellOpen: xdg-open
// with an argument vector, no shell). Only https addresses are shown; in service mode nothing is,
// so the sign-in fails to start. Main thread.
class DesktopOAuthBrowser : public OAuthBrowser {
public:
    [[nodiscard]] bool openAddress(const UString& address) override;
};

} // namespace pelrano
