#pragma once

#include "net/protocol/file_system_jobs.h"

namespace pelrano {

class ProxyPrintServerManager;

// Uploads one invitation's info file to the cloud relay folder and, once it is stored, tells the
// relay manager (inviteSent), which publishes its first queued invitation. The manager's
// sending chains one job per queued invitation, in queue order. A failed upload tells no one.
// Without a manager, no one is told. The data is copied when the job is made. Main thread.
class ProxyCloudInviteSenderJob : public SendFileJob {
public:
    ProxyCloudInviteSenderJob(const UString& path, DataSource& data, ProxyPrintServerManager* manager);
    void sent(const FileDetails& details) override;

private:
    ProxyPrintServerManager* m_manager;
};

} // namespace pelrano
