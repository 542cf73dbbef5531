#include "net/protocol/protocol_job_manager.h"

#include <algorithm>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/protocol/completion_checkers.h"

namespace pelrano {

ProtocolJobManager::ProtocolJobManager(EventLoop& loop, Logger* statusListener,
                                       const ErrorTableEntry* errorTable, bool createConnection)
    : ClientProtocolTalker(loop, statusListener, errorTable, createConnection)
{
}

ProtocolJobManager::~ProtocolJobManager()
{
    std::unique_ptr<ProtocolJob> chain = std::move(m_currentJob);
    chain.reset();
    m_listener = nullptr;
}

ProtocolJob& ProtocolJobManager::getCurrentJobChecked()
{
    if (!m_currentJob)
        throwAppException(
            AppException(kErrUnexpected, AppLanguage::lookup("ERR_UNEXPECTED"), "getCurrentJobChecked"));
    return *m_currentJob;
}

void ProtocolJobManager::setCurrentJob(std::unique_ptr<ProtocolJob> job)
{
    const LifeWatch life = lifeWatch();
    if (m_currentJob && m_listener != nullptr)
        m_listener->jobCompleted(*m_currentJob);
    std::unique_ptr<ProtocolJob> old = std::move(m_currentJob);
    old.reset();
    m_currentJob = std::move(job);
    if (m_currentJob)
        m_chainActive = true;
    if (!m_currentJob) {
        if (!life.ended())
            finishCurrentJob();
        return;
    }
    if (life.ended())
        return;
    try {
        // The job may complete (and so be deleted) inside start: it is not touched afterwards.
        m_currentJob->start(*this);
    } catch (const AppException& failure) {
        if (!life.ended() && m_listener != nullptr && failure.code != kErrAborted) {
            UString text = AppLanguage::lookup("ERROR_PROCESSING_JOB");
            text += "\r\n";
            text += failure.message;
            if (!failure.codeText.isEmpty()) {
                text += " ";
                text += failure.codeText;
            }
            const AppException copy(failure);
            m_listener->showMessage(text, &copy);
        }
        throw;
    }
}

void ProtocolJobManager::finishCurrentJob()
{
    const LifeWatch life = lifeWatch();
    // A processing error closes the connection, and that close ends the chain too: the chain
    // ends once, and a close after its end ends nothing.
    if (!m_chainActive)
        return;
    m_chainActive = false;
    if (m_listener == nullptr) {
        delete this; // a manager nobody listens to ends with its chain
        return;
    }
    if (std::unique_ptr<ProtocolJob> job = std::move(m_currentJob)) {
        m_listener->jobFinished(*job);
        job.reset();
    }
    if (!life.ended() && m_listener != nullptr)
        m_listener->allJobsDone(*this);
}

ProtocolJob* ProtocolJobManager::getLastJob()
{
    return m_currentJob ? m_currentJob->getLastJob(true) : nullptr;
}

bool ProtocolJobManager::hasJobs()
{
    return hasConnection() && getLastJob() != nullptr;
}

bool ProtocolJobManager::addJob(std::unique_ptr<ProtocolJob> job)
{
    ProtocolJob* last = getLastJob();
    if (last == nullptr || !job)
        return false;
    last->insertAfter(std::move(job));
    return true;
}

bool ProtocolJobManager::moveJobToEnd(ProtocolJob* job)
{
    if (job == nullptr || job->isStarted() || job->getNext() == nullptr)
        return false;
    ProtocolJob* last = getLastJob();
    if (last == nullptr || last == job)
        return false;
    for (ProtocolJob* walk = m_currentJob.get(); walk != nullptr && walk != job && walk != last;
         walk = walk->getNext()) {
        if (walk->getNext() == job) {
            last->insertAfter(walk->unlinkNext());
            return true;
        }
    }
    return false;
}

bool ProtocolJobManager::appendJobs(std::unique_ptr<ProtocolJob> chain)
{
    if (!m_currentJob)
        return false;
    m_currentJob->appendJob(std::move(chain), true);
    return true;
}

ProtocolJob* ProtocolJobManager::findJob(ProtocolJob::Predicate predicate, void* argument)
{
    return m_currentJob ? m_currentJob->findInChain(predicate, argument) : nullptr;
}

ProtocolJob* ProtocolJobManager::removeJob(ProtocolJob* job)
{
    if (!m_currentJob)
        return nullptr;
    if (job == m_currentJob.get() && job->isStarted())
        return m_currentJob.get();
    m_currentJob = ProtocolJob::removeFromChain(std::move(m_currentJob), job);
    return m_currentJob.get();
}

void ProtocolJobManager::loggedIn(bool showStatus)
{
    if (showStatus)
        setStatus(AppLanguage::lookup("USER_LOGGED_IN"), false);
    getCurrentJobChecked().loggedIn();
}

void ProtocolJobManager::continueCurrentJob()
{
    getCurrentJobChecked().continueJob();
}

void ProtocolJobManager::notImplemented(const char* requestName)
{
    UString text = AppLanguage::lookup("NOT_IMPLEMENTED");
    text += ": ";
    text += requestName;
    throwAppException(AppException(kErrNotImplementedOperation, text, ""));
}

void ProtocolJobManager::notifyListenerValue(std::int32_t value)
{
    if (m_listener != nullptr)
        m_listener->listenerValue(value);
}

void ProtocolJobManager::progress(std::int64_t received, std::int64_t expected)
{
    ProtocolTalker::handleReadProgress(received);
    if (m_listener != nullptr)
        m_listener->readProgress(received, expected);
    if (m_currentJob)
        m_currentJob->handleReadProgress(received, expected);
}

void ProtocolJobManager::handleReadProgress(std::int64_t received)
{
    const std::int64_t expected = m_expectedResponseSize != 0
                                      ? m_expectedResponseSize
                                      : std::max(received + kExpectedSizeMargin, kMinimumExpectedSize);
    progress(received, expected);
}

void ProtocolJobManager::handleWriteProgress(std::int64_t written, std::int64_t total)
{
    ProtocolTalker::handleWriteProgress(written, total);
    if (m_listener != nullptr)
        m_listener->writeProgress(written, total);
    if (m_currentJob)
        m_currentJob->handleWriteProgress(written, total);
}

void ProtocolJobManager::handleConnected()
{
    ProtocolTalker::handleConnected();
    if (m_listener != nullptr)
        m_listener->connected();
}

void ProtocolJobManager::handleConnectionClosed()
{
    const LifeWatch life = lifeWatch();
    const bool closeCompletesResponse =
        getCompletionChecker() != nullptr && getCompletionChecker()->isWaitingForClose();
    ProtocolTalker::handleConnectionClosed();
    // A response that ended with the connection was processed: the chain goes on from there.
    if (closeCompletesResponse || life.ended())
        return;
    finishCurrentJob();
}

void ProtocolJobManager::handleProcessingError(const AppException& error)
{
    const LifeWatch life = lifeWatch();
    ProtocolTalker::handleProcessingError(error);
    if (!life.ended())
        finishCurrentJob();
}

void ProtocolJobManager::handleError(const AppException& error)
{
    const LifeWatch life = lifeWatch();
    if (m_listener != nullptr) {
        m_listener->errorOccurred(error.message, error);
        if (life.ended())
            return;
    }
    if (m_listener != nullptr && !m_loggingOut)
        m_listener->showMessage(error.message, &error);
    ProtocolTalker::handleError(error);
}

void ProtocolJobManager::setStatus(const UString& text, bool isError)
{
    const LifeWatch life = lifeWatch();
    ProtocolTalker::setStatus(text, isError);
    if (life.ended())
        return;
    if (isError && m_currentJob)
        m_currentJob->handleFailure(text, UString());
    if (life.ended() || m_listener == nullptr)
        return;
    if (isError)
        m_listener->showMessage(text, nullptr);
    else
        m_listener->showStatus(text);
}

bool ProtocolJobManager::reportFailure(const UString& text, const UString& detail)
{
    if (m_currentJob && m_currentJob->handleFailure(text, detail))
        return true;
    return ProtocolTalker::reportFailure(text, detail);
}

void ProtocolJobManager::abort()
{
    if (m_listener != nullptr)
        m_listener->aborted();
    ProtocolTalker::abort();
}

} // namespace pelrano
