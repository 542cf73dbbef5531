#pragma once

#include <cstdint>

#include "net/protocol/protocol_job_manager.h"

namespace pelrano {

class DataSource;
class EmailSenderJob;
class StringList;

// The client that sends mail over one connection to an outgoing mail server: a job manager whose
// chain is a login job, a sending job (EmailSenderJob) and a log-out job. The sending job hands
// it one message at a time (sendMessage); it tells the job what became of each message through
// the notifications below, which do nothing while the current job is not a sending job.
//
// Thread: the loop's thread; see ProtocolJobManager for lifetime and re-entry.
class EMailSender : public ProtocolJobManager {
public:
    EMailSender(EventLoop& loop, Logger* statusListener, const ErrorTableEntry* errorTable);

    // Ends the exchange (QUIT).
    virtual std::int32_t logout() = 0;
    // The current job when it is a sending job, else null; raises kErrUnexpected "ERR_UNEXPECTED"
    // when there is no current job at all.
    virtual EmailSenderJob* getSendingJob();
    // Starts the transfer of one message to the recipients. The sender reads the recipients at
    // once; the data must stay unchanged until the sending job hears messageSent or resetDone,
    // or until the chain ends. `option` is the sending job's send option.
    virtual void sendMessage(const StringList& recipients, DataSource& data, std::int32_t option) = 0;
    // The server accepted the message.
    virtual void messageSent();
    // The server accepted RSET after a message without data.
    virtual void resetDone();
    // A command of the step was just sent.
    virtual void commandSent(std::int32_t step);

    void requestLogout() override { logout(); }
};

} // namespace pelrano
