#pragma once

#include <cstdint>
#include <memory>

#include "core/text/core_class.h"
#include "core/text/ustring.h"

namespace pelrano {

class ProtocolJobManager;

// One unit of work of a client protocol engine (log in, list a folder, fetch a file, log out),
// run by a ProtocolJobManager as one link of a chain of jobs. The job asks the engine for its
// requests; the engine calls it back (loggedIn, continueJob, step and the protocol's own
// completions); the job calls complete() when it is done, and the manager then deletes it and
// starts the next job.
//
// Ownership: a job owns the rest of its chain (`next`); the manager owns the current job. The
// manager pointer is not owned. Re-entry: complete() deletes the job before it returns; nothing
// may touch the job after calling complete() or start().
//
// Thread: the engine's loop thread.
class ProtocolJob : public CoreClass {
public:
    using Predicate = bool (*)(ProtocolJob& job, void* argument);

    ProtocolJob() = default;
    // Deletes the rest of the chain one job at a time (no recursion along the chain).
    ~ProtocolJob() override;
    ProtocolJob(const ProtocolJob&) = delete;
    ProtocolJob& operator=(const ProtocolJob&) = delete;

    // Marks the job started under the manager; subclasses call this first, then ask the manager
    // for their first request.
    virtual void start(ProtocolJobManager& manager);
    // The first job from this one on for which the predicate holds, or null.
    virtual ProtocolJob* findInChain(Predicate predicate, void* argument);
    // Replaces the rest of the chain (the old rest is deleted).
    virtual void setNext(std::unique_ptr<ProtocolJob> job);
    // Puts the job (with its own chain) right after this one, the old rest after it (before a
    // LogoutJob of the inserted chain).
    virtual void insertAfter(std::unique_ptr<ProtocolJob> job);
    // Takes the following job out of the chain and hands it back (not deleted).
    virtual std::unique_ptr<ProtocolJob> unlinkNext();
    // Replaces whatever follows getLastJob(stopBeforeLogout) by the job; false for a null job or
    // when there is no such last job.
    virtual bool appendJob(std::unique_ptr<ProtocolJob> job, bool stopBeforeLogout);
    // The last job of the chain; with the flag, the last before the first LogoutJob (null when
    // this job is a LogoutJob).
    virtual ProtocolJob* getLastJob(bool stopBeforeLogout);
    virtual ProtocolJob* getNext() const { return m_next.get(); }
    // Deletes the head and hands back the rest of its chain.
    static std::unique_ptr<ProtocolJob> releaseNextAndDelete(std::unique_ptr<ProtocolJob> head);
    // Deletes the job from the chain of `head` and hands back the new head (the rest when the
    // job was the head, else the head; also when the job was not found).
    static std::unique_ptr<ProtocolJob> removeFromChain(std::unique_ptr<ProtocolJob> head, ProtocolJob* job);

    // Engine callbacks; by default step().
    virtual void loggedIn() { step(); }
    virtual void continueJob() { step(); }
    // A failure was reported while this job ran; true when the job dealt with it.
    virtual bool handleFailure(const UString& /*text*/, const UString& /*detail*/) { return false; }
    virtual void handleWriteProgress(std::int64_t /*written*/, std::int64_t /*total*/) {}
    virtual void handleReadProgress(std::int64_t /*received*/, std::int64_t /*expected*/) {}
    // Marks the job done and hands the rest of the chain to the manager, which deletes this job
    // and starts the next. A job that never started only marks itself done.
    virtual void complete();
    virtual std::int32_t queryValue() { return 0; }
    // The job's own driving; raises AppException kErrUnexpected "ERR_UNEXPECTED" unless
    // overridden.
    virtual void step();
    virtual bool isLogout() const { return false; }

    bool isStarted() const { return m_started; }
    bool isDone() const { return m_done; }
    ProtocolJobManager* manager() const { return m_manager; }

private:
    ProtocolJobManager* m_manager = nullptr;
    std::unique_ptr<ProtocolJob> m_next;
    bool m_started = false;
    bool m_done = false;
};

// The last job of a chain: asks the manager to log out (requestLogout); the engine's
// continueJob after the logout completes it.
class LogoutJob : public ProtocolJob {
public:
    void start(ProtocolJobManager& manager) override;
    void continueJob() override { complete(); }
    bool isLogout() const override { return true; }
};

// A job that completes as soon as it starts: a chain that only connects, logs in and logs out.
class NothingJob : public ProtocolJob {
public:
    void start(ProtocolJobManager& manager) override;
};

} // namespace pelrano
