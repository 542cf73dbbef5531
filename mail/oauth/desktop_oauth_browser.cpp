#include "mail/oauth/desktop_oauth_browser.h"

#include <string>

#include "framework/loop/framework_hooks.h"
#include "framework/windows/shell_helpers.h"

namespace pelrano {

bool DesktopOAuthBrowser::openAddress(const UString& address)
{
    const std::string text = utf8Of(address);
    if (isServiceMode() || text.rfind("https://", 0) != 0)
        return false;
    return shellOpen(text);
}

} // namespace pelrano
