#pragma once

#include <cstdint>
#include <memory>

#include "net/protocol/client_protocol_talker.h"
#include "net/protocol/protocol_job.h"

namespace pelrano {

class ProtocolJobManager;

// What a job manager reports. All defaults do nothing. The listener may delete the manager only
// in allJobsDone and errorOccurred; every other call must return with the manager alive.
class ProtocolJobManagerListener {
public:
    virtual ~ProtocolJobManagerListener() = default;
    // The last call of a finished chain.
    virtual void allJobsDone(ProtocolJobManager& /*manager*/) {}
    virtual void writeProgress(std::int64_t /*written*/, std::int64_t /*total*/) {}
    virtual void readProgress(std::int64_t /*received*/, std::int64_t /*expected*/) {}
    // The job was replaced by its successor; it is deleted right after the call.
    virtual void jobCompleted(ProtocolJob& /*job*/) {}
    // The chain is being stopped while this job is current; it is deleted right after the call.
    virtual void jobFinished(ProtocolJob& /*job*/) {}
    virtual void showStatus(const UString& /*text*/) {}
    virtual void listenerValue(std::int32_t /*value*/) {}
    // A message for the user: an error status (no exception), a connection error, a job that
    // failed to start.
    virtual void showMessage(const UString& /*text*/, const AppException* /*error*/) {}
    virtual void connected() {}
    // A connection error; always before any showMessage for it.
    virtual void errorOccurred(const UString& /*text*/, const AppException& /*error*/) {}
    virtual void aborted() {}
};

// A client talker that runs its work as a chain of jobs over its one connection, one job after
// another, and reports to one listener. Chains normally end with a LogoutJob; jobs added while
// the chain runs go before it.
//
// Chain end: the normal end (complete() of the last job) gives jobCompleted(last) and then
// allJobsDone; a drop, a processing error or finishCurrentJob gives jobFinished(current), the
// rest of the chain deleted unstarted, then allJobsDone. A manager without a listener deletes
// itself when its chain ends: it must then be made with new and owned by nobody else. A chain
// ends once: a close or error after its end finishes nothing more.
//
// Thread: the loop's thread; re-entry is normal (a job's start may complete it and start the
// next before returning).
class ProtocolJobManager : public ClientProtocolTalker {
public:
    static constexpr std::int64_t kMinimumExpectedSize = 5000000;
    static constexpr std::int64_t kExpectedSizeMargin = 1000000;

    ProtocolJobManager(EventLoop& loop, Logger* statusListener, const ErrorTableEntry* errorTable,
                       bool createConnection);
    // Deletes the chain without telling the listener.
    ~ProtocolJobManager() override;

    void handleProcessingError(const AppException& error) override;
    void handleError(const AppException& error) override;
    void handleConnectionClosed() override;
    void handleConnected() override;
    void abort() override;
    void setStatus(const UString& text, bool isError) override;
    bool reportFailure(const UString& text, const UString& detail) override;
    void handleWriteProgress(std::int64_t written, std::int64_t total) override;
    // Progress with the expected size: the set one, else bytes + 1,000,000 but at least 5,000,000.
    void handleReadProgress(std::int64_t received) override;

    virtual void progress(std::int64_t received, std::int64_t expected);
    virtual void notifyListenerValue(std::int32_t value);
    // Raises AppException kErrNotImplementedOperation: "NOT_IMPLEMENTED" + ": " + the request
    // name.
    [[noreturn]] virtual void notImplemented(const char* requestName);
    // The last job before the chain's LogoutJob; null without a current job.
    virtual ProtocolJob* getLastJob();
    virtual bool hasJobs();
    // Inserts the job after all present work, before the LogoutJob; false when there is none.
    virtual bool addJob(std::unique_ptr<ProtocolJob> job);
    // Moves a job that has not started to the end (before the LogoutJob).
    virtual bool moveJobToEnd(ProtocolJob* job);
    // Replaces whatever follows the last job before the LogoutJob (the LogoutJob included).
    virtual bool appendJobs(std::unique_ptr<ProtocolJob> chain);
    // Deletes the current job (after jobCompleted) and starts the new one, or ends the chain for
    // null. A start that raises: "ERROR_PROCESSING_JOB" to the listener (not for the abort), then
    // the exception goes on to the caller.
    virtual void setCurrentJob(std::unique_ptr<ProtocolJob> job);
    virtual ProtocolJob& getCurrentJobChecked();
    virtual ProtocolJob* getCurrentJob() const { return m_currentJob.get(); }
    virtual ProtocolJob* findJob(ProtocolJob::Predicate predicate, void* argument);
    // Deletes the job from the chain (not the current job once started); the current job.
    virtual ProtocolJob* removeJob(ProtocolJob* job);
    virtual void finishCurrentJob();
    virtual void setListener(ProtocolJobManagerListener* listener) { m_listener = listener; }
    virtual void loggedIn(bool showStatus);
    virtual void continueCurrentJob();
    virtual void setExpectedResponseSize(std::int64_t size) { m_expectedResponseSize = size; }
    virtual std::int64_t getExpectedResponseSize() const { return m_expectedResponseSize; }
    // The protocol's log-out exchange, asked for by a LogoutJob.
    virtual void requestLogout() = 0;

    ProtocolJobManagerListener* listener() const { return m_listener; }
    void setLoggingOut(bool on) { m_loggingOut = on; }
    bool isLoggingOut() const { return m_loggingOut; }

private:
    std::int64_t m_expectedResponseSize = 0;
    std::unique_ptr<ProtocolJob> m_currentJob;
    ProtocolJobManagerListener* m_listener = nullptr;
    bool m_loggingOut = false;
    bool m_chainActive = false;
};

} // namespace pelrano
