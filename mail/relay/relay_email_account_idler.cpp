#include "mail/relay/relay_email_account_idler.h"

#include <memory>

#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "mail/imap/imap_reader.h"
#include "mail/relay/relay_idle_email_manager_status_ui_settings.h"
#include "net/sockets/tcp_connection.h"
#include "printing/queue_clock.h"

namespace pelrano {

ProxyEmailAccountIdler::ProxyEmailAccountIdler(EventLoop& loop, EmailAccountInfo& account,
                                               Logger& applicationLog, const QueueClock& clock)
    : EmailAccountReader(loop, account,
                         std::make_unique<ProxyIdleEmailManagerStatusUISettings>(applicationLog)),
      m_applicationLog(applicationLog), m_clock(clock)
{
    setQuiet(true);
}

ProxyEmailAccountIdler::~ProxyEmailAccountIdler()
{
    m_applicationLog.log("Proxy idler stopping");
    // The account manager's part deletes the engine with its chain after this object's own
    // part is gone: the job must not reach back into it then.
    if (m_job != nullptr)
        m_job->m_idler = nullptr;
}

void ProxyEmailAccountIdler::idle()
{
    if (m_job != nullptr && m_job->m_idleStartTime != 0.0 &&
        m_clock.nowAbsoluteTime() - m_job->m_idleStartTime >= kRefreshSeconds) {
        m_applicationLog.log("Proxy Idler restarting");
        m_job->m_idleStartTime = 0.0;
        // The job started on an IMAPReader (its start refuses any other manager).
        static_cast<IMAPReader*>(m_job->reader())->stopIdle();
    }
    if (hasJobManager() || m_starting)
        return;
    if (m_errorCount > kErrorLimit) {
        if (!m_stopped) {
            m_stopped = true;
            m_applicationLog.log("Too many Proxy idler errors. Stopping idler");
        }
        return;
    }
    UString line("Proxy Idler starting. errorCount=");
    line += m_errorCount;
    m_applicationLog.log(line);
    m_starting = true;
    ++m_errorCount;
    auto job = std::make_unique<ProxyIMAPIdleJob>(*this);
    m_job = job.get();
    // A refusal (incomplete settings) deletes the job, which clears m_job; starting stays set, so
    // the watcher waits until the relay manager replaces it.
    runJob(std::move(job));
}

bool ProxyEmailAccountIdler::isIdling() const
{
    return m_job != nullptr && m_job->m_idleStartTime != 0.0;
}

void ProxyEmailAccountIdler::idleStarted()
{
    m_starting = false;
    if (m_errorCount > 0)
        --m_errorCount;
}

void ProxyEmailAccountIdler::reportError(const UString& message, const AppException* error)
{
    UString line("Proxy Idler error: : ");
    line += message;
    m_applicationLog.log(line);
    // The count goes up after the base has run: it may call out (its event hooks) but never
    // deletes the watcher, which only the relay manager does.
    EmailAccountReader::reportError(message, error);
    ++m_errorCount;
}

void ProxyEmailAccountIdler::managerFinished(ProtocolJobManager& finished)
{
    if (&finished == engine()) {
        m_job = nullptr;
        m_starting = false;
    }
    EmailAccountReader::managerFinished(finished);
}

ProxyIMAPIdleJob::~ProxyIMAPIdleJob()
{
    if (m_idler != nullptr && m_idler->m_job == this)
        m_idler->m_job = nullptr;
}

void ProxyIMAPIdleJob::start(ProtocolJobManager& manager)
{
    auto* imap = dynamic_cast<IMAPReader*>(&manager);
    if (imap == nullptr)
        throwAppException(AppException(kErrUnexpected, UString("Wrong manager type"), ""));
    EmailReaderJob::start(manager);
    // Only the connection waits longer; the reader's own time-out setting stays.
    if (TCPConnection* connection = imap->getConnection())
        connection->setTimeout(kInactivitySeconds);
    imap->startIdle();
}

void ProxyIMAPIdleJob::idleStarted()
{
    if (m_idler == nullptr)
        return;
    m_idleStartTime = m_idler->m_clock.nowAbsoluteTime();
    m_idler->idleStarted();
}

void ProxyIMAPIdleJob::idleStopped()
{
    m_idleStartTime = 0.0;
    static_cast<IMAPReader*>(reader())->startIdle();
}

} // namespace pelrano
