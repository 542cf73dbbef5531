#include "mail/relay/proxy_print_server_manager.h"

namespace pelrano {

// The cloud relay's invitation upload is built beside its scan job; until then queued
// invitations stay queued and are sent when it exists.
void ProxyPrintServerManager::sendCloudInvites()
{
    if (queuedInvites().isEmpty())
        return;
    log(UString("Cloud relay invitations cannot be sent by this program"));
}

} // namespace pelrano
