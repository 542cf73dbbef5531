#pragma once

#include <cstdint>

#include "mail/accounts/email_account_reader.h"
#include "mail/reader/email_reader_job.h"

namespace pelrano {

class EmailAccountInfo;
class EventLoop;
class Logger;
class ProxyIMAPIdleJob;
class QueueClock;

// The relay mail watcher: it keeps an IMAP IDLE command in force on the relay mail account over
// a watch connection of its own (an IMAPReader logged in by the account reader's chain). It
// neither fetches nor prints: what the server reports during IDLE changes nothing and starts no
// relay check; the relay manager's scan does that at its own interval through another reader.
//
// The relay manager calls idle() on each of its passes while the mail relay runs automatically
// on an IMAP account that asks for IDLE. A pass refreshes an IDLE accepted kRefreshSeconds ago
// or more (DONE, and the server's completion brings a new IDLE on the same login), and opens a
// new watch connection when none exists and no start is under way. Starts and reported errors
// each add 1 to the error count, an accepted IDLE takes 1 off (never below 0); when a start is
// due with the count above kErrorLimit the watcher logs "Too many Proxy idler errors. Stopping
// idler" once and starts nothing more while it lives. A start that the account reader refuses
// (incomplete settings) leaves the watcher waiting for good: the relay manager replaces it when
// the settings change.
//
// The watcher is quiet: no alert and no status reaches the user; each error is a line of the
// program's log ("Proxy Idler error: : " and the message). Deleting it logs "Proxy idler
// stopping" and drops the watch connection without DONE or LOGOUT.
//
// The account record, loop, logger and clock are not owned and must outlive the watcher. Main
// thread.
class ProxyEmailAccountIdler : public EmailAccountReader {
public:
    static constexpr double kRefreshSeconds = 1500.0;
    static constexpr std::int32_t kErrorLimit = 10;

    // `clock` gives the absolute time that refreshes are measured on; `applicationLog` is the
    // program's log.
    ProxyEmailAccountIdler(EventLoop& loop, EmailAccountInfo& account, Logger& applicationLog,
                           const QueueClock& clock);
    ~ProxyEmailAccountIdler() override;

    // One pass of the relay manager.
    void idle();
    // The idle job's news that the server accepted IDLE.
    void idleStarted();

    void reportError(const UString& message, const AppException* error) override;
    void managerFinished(ProtocolJobManager& engine) override;

    std::int32_t errorCount() const { return m_errorCount; }
    bool isStopped() const { return m_stopped; }
    bool isStarting() const { return m_starting; }
    // Whether an IDLE accepted by the server is in force on the watch connection.
    bool isIdling() const;

private:
    friend class ProxyIMAPIdleJob;

    Logger& m_applicationLog;
    const QueueClock& m_clock;
    ProxyIMAPIdleJob* m_job = nullptr;
    bool m_stopped = false;
    std::int32_t m_errorCount = 0;
    bool m_starting = false;
};

// The job that holds IDLE on the watch connection, chained after the login job. It never
// completes: it stays the reader's current job until the connection ends. start raises
// AppException kErrUnexpected ("Wrong manager type") on a manager that is not an IMAPReader,
// before anything is sent; otherwise it lets the connection wait kInactivitySeconds for the
// server (an IDLE is quiet for long) and sends IDLE. Each completed IDLE is followed at once by a
// new one. Owned by the reader's job chain; its destruction clears the watcher's pointer to it.
class ProxyIMAPIdleJob : public EmailReaderJob {
public:
    static constexpr std::int32_t kInactivitySeconds = 2100;

    explicit ProxyIMAPIdleJob(ProxyEmailAccountIdler& idler) : m_idler(&idler) {}
    ~ProxyIMAPIdleJob() override;

    void start(ProtocolJobManager& manager) override;
    void idleStarted() override;
    void idleStopped() override;

    // The absolute time at which the IDLE in force was accepted; 0.0 while none is.
    double idleStartTime() const { return m_idleStartTime; }

private:
    friend class ProxyEmailAccountIdler;

    // Null once the watcher has begun its own destruction.
    ProxyEmailAccountIdler* m_idler;
    double m_idleStartTime = 0.0;
};

} // namespace pelrano
