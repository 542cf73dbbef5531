#include "core/bytes/data_buffer.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "core/time/date_time.h"
#include "mail/cloud/relay_file_name.h"
#include "mail/relay/relay_cloud_invite_sender_job.h"
#include "mail/relay/relay_print_server_manager.h"
#include "net/accounts/file_system_accessor.h"
#include "settings/preferences.h"

namespace pelrano {

// One info file per queued invitation, uploaded in queue order on the cloud accessor; each stored
// file publishes the first queued invitation (inviteSent). A failure to start leaves them queued
// for the next check's sending.
void ProxyPrintServerManager::sendCloudInvites()
{
    if (m_queuedInvites.isEmpty())
        return;
    try {
        FileSystemAccessor* accessor = ensureCloudAccessor(m_sendErrorText);
        if (accessor == nullptr)
            return;
        UString line("Sending messages: ");
        line += m_queuedInvites.count();
        log(line);
        UString folder("/");
        folder += kCloudFolderName;
        folder += "/";
        std::unique_ptr<ProtocolJob> chain;
        for (std::int32_t i = 0; i < m_queuedInvites.count(); ++i) {
            ProxyInvite& invite = *m_queuedInvites.get(i);
            DataBuffer payload;
            buildPrinterListData(payload, invite);
            UString path = folder;
            path += makeRelayFileName(settings().relaySenderNumber, invite.code(), true, now());
            auto job = std::make_unique<ProxyCloudInviteSenderJob>(path, payload, this);
            if (chain)
                chain->appendJob(std::move(job), false);
            else
                chain = std::move(job);
        }
        if (hasInactiveInvite())
            chain->appendJob(makeSendCompletedJob(), false);
        m_sendErrorText.clear();
        accessor->runJob(std::move(chain));
    } catch (const AppException& e) {
        if (m_services.logger != nullptr)
            m_services.logger->logException("Error sending the cloud relay invitations", e);
    }
}

} // namespace pelrano
