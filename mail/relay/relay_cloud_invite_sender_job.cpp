/*
 * Passes the news of a stored upload on to the relay manager through a pointer the job does not
 * own, so the manager must outlive it.
 */
#include "mail/relay/relay_cloud_invite_sender_job.h"

#include "mail/relay/relay_print_server_manager.h"

namespace pelrano {

ProxyCloudInviteSenderJob::ProxyCloudInviteSenderJob(const UString& path, DataSource& data,
                                                     ProxyPrintServerManager* manager)
    : SendFileJob(path, data), m_manager(manager)
{
}

void ProxyCloudInviteSenderJob::sent(const FileDetails& /*details*/)
{
    if (m_manager != nullptr)
        m_manager->inviteSent();
}

} // namespace pelrano
