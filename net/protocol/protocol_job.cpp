#include "net/protocol/protocol_job.h"

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/protocol/protocol_job_manager.h"

namespace pelrano {

ProtocolJob::~ProtocolJob()
{
    std::unique_ptr<ProtocolJob> rest = std::move(m_next);
    while (rest)
        rest = std::move(rest->m_next);
}

void ProtocolJob::start(ProtocolJobManager& manager)
{
    m_started = true;
    m_manager = &manager;
}

ProtocolJob* ProtocolJob::findInChain(Predicate predicate, void* argument)
{
    for (ProtocolJob* job = this; job != nullptr; job = job->m_next.get()) {
        if (predicate(*job, argument))
            return job;
    }
    return nullptr;
}

void ProtocolJob::setNext(std::unique_ptr<ProtocolJob> job)
{
    m_next = std::move(job);
}

void ProtocolJob::insertAfter(std::unique_ptr<ProtocolJob> job)
{
    std::unique_ptr<ProtocolJob> oldRest = std::move(m_next);
    ProtocolJob* inserted = job.get();
    setNext(std::move(job));
    inserted->appendJob(std::move(oldRest), true);
}

std::unique_ptr<ProtocolJob> ProtocolJob::unlinkNext()
{
    std::unique_ptr<ProtocolJob> removed = std::move(m_next);
    if (removed)
        m_next = std::move(removed->m_next);
    return removed;
}

bool ProtocolJob::appendJob(std::unique_ptr<ProtocolJob> job, bool stopBeforeLogout)
{
    if (!job)
        return false;
    ProtocolJob* last = getLastJob(stopBeforeLogout);
    if (last == nullptr)
        return false;
    last->setNext(std::move(job));
    return true;
}

ProtocolJob* ProtocolJob::getLastJob(bool stopBeforeLogout)
{
    if (stopBeforeLogout && isLogout())
        return nullptr;
    ProtocolJob* job = this;
    while (job->m_next && !(stopBeforeLogout && job->m_next->isLogout()))
        job = job->m_next.get();
    return job;
}

std::unique_ptr<ProtocolJob> ProtocolJob::releaseNextAndDelete(std::unique_ptr<ProtocolJob> head)
{
    if (!head)
        return nullptr;
    return std::move(head->m_next);
}

std::unique_ptr<ProtocolJob> ProtocolJob::removeFromChain(std::unique_ptr<ProtocolJob> head, ProtocolJob* job)
{
    if (!head || head.get() == job)
        return releaseNextAndDelete(std::move(head));
    for (ProtocolJob* before = head.get(); before->m_next; before = before->m_next.get()) {
        if (before->m_next.get() == job) {
            before->unlinkNext().reset();
            break;
        }
    }
    return head;
}

void ProtocolJob::complete()
{
    m_done = true;
    std::unique_ptr<ProtocolJob> rest = std::move(m_next);
    if (m_manager != nullptr)
        m_manager->setCurrentJob(std::move(rest)); // deletes this job
}

void ProtocolJob::step()
{
    throwAppException(
        AppException(kErrUnexpected, AppLanguage::lookup("ERR_UNEXPECTED"), "ProtocolJob::step"));
}

void LogoutJob::start(ProtocolJobManager& manager)
{
    ProtocolJob::start(manager);
    manager.requestLogout();
}

void NothingJob::start(ProtocolJobManager& manager)
{
    ProtocolJob::start(manager);
    complete();
}

} // namespace pelrano
