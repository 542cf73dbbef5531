#include "mail/relay/relay_cloud_invite_sender_job.h"

#include "mail/relay/relay_print_server_manager.h"

namespace pelrano {

RelayCloudInviteSenderJob::RelayCloudInviteSenderJob(const UString& path, DataSource& data,
                                                     RelayPrintServerManager* manager)
    : SendFileJob(path, data), m_manager(manager)
{
}

void RelayCloudInviteSenderJob::sent(const FileDetails& /*details*/)
{
    if (m_manager != nullptr)
        m_manager->inviteSent();
}

} // namespace pelrano
