// The queue step's tries again: a document's own next try after the printing system, which could
// be reached, failed it (a lost answer, a job it could not take for now), and the pause of every
// start while there is no printing system to connect to, which ends as soon as it is back.
#include <algorithm>

#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "printing/conditional_logger.h"
#include "printing/cups/spooler.h"
#include "printing/printer_list.h"
#include "printing/queue_clock.h"
#include "printing/queue_files.h"
#include "printing/queue_step.h"

namespace pelrano {

std::int64_t QueueStep::postponeRetry()
{
    const std::int64_t now = clock().nowMillis();
    // Documents that find it unreachable during one pause (hand-overs that were on their way
    // together) share it: the pause grows once per try, not once per document.
    if (printSystemWaits())
        return m_retryAtMillis - now;
    ++m_unreachableTries;
    m_lastComeBackLook = now;
    std::int64_t wait = kFirstRetryMillis;
    for (std::int32_t i = 1; i < m_unreachableTries && wait < kLongestRetryMillis; ++i)
        wait *= 2;
    wait = std::min(wait, kLongestRetryMillis);
    m_retryAtMillis = now + wait;
    return wait;
}

bool QueueStep::printSystemWaits() const
{
    if (m_unreachableTries == 0)
        return false;
    const std::int64_t left = m_retryAtMillis - clock().nowMillis();
    // A clock set back ends the pause rather than stretching it.
    return left > 0 && left <= kLongestRetryMillis;
}

void QueueStep::printSystemAnswered()
{
    m_unreachableTries = 0;
    m_retryAtMillis = 0;
}

void QueueStep::lookWhetherBack()
{
    if (!printSystemWaits() || m_context.spooler == nullptr)
        return;
    const std::int64_t now = clock().nowMillis();
    if (now >= m_lastComeBackLook && now - m_lastComeBackLook < kComeBackLookMillis)
        return;
    m_lastComeBackLook = now;
    if (!m_context.spooler->answers())
        return;
    m_context.logger->log(UString("The printing system takes connections again; the queue goes on"));
    // The pause ends and the documents go in queue order; until one goes through, a next failure
    // pauses longer.
    m_retryAtMillis = now;
}

std::int64_t QueueStep::postponeOwnRetry(QueueDocument& document)
{
    std::int64_t wait = kFirstOwnRetryMillis;
    for (std::int32_t i = 0; i < document.failedTries && wait < kLongestOwnRetryMillis; ++i)
        wait *= 2;
    wait = std::min(wait, kLongestOwnRetryMillis);
    ++document.failedTries;
    document.retryAtMillis = clock().nowMillis() + wait;
    m_lastOwnRetryAt = std::max(m_lastOwnRetryAt, document.retryAtMillis);
    return wait;
}

bool QueueStep::waitsOwnRetry(const QueueDocument& document) const
{
    if (document.retryAtMillis == 0)
        return false;
    const std::int64_t left = document.retryAtMillis - clock().nowMillis();
    // A clock set back ends the wait rather than stretching it.
    return left > 0 && left <= kLongestOwnRetryMillis;
}

QueueStep::Stepped QueueStep::pastOwnRetry(const QueueDocument& document)
{
    const bool placeKept = m_context.spooler != nullptr && !document.handOverName.isEmpty() &&
                           m_context.spooler->keepsPlaceFor(document.handOverName);
    return placeKept ? Stepped::passed : Stepped::waits;
}

bool QueueStep::printSystemFailedSinceStart() const
{
    return m_context.spooler != nullptr && m_context.spooler->unreachableCount() != m_unreachableAtStart;
}

bool QueueStep::printSystemStoppedSinceStart() const
{
    return m_context.spooler != nullptr && m_context.spooler->notRunningCount() != m_notRunningAtStart;
}

bool QueueStep::retryLater(QueueDocument* document, const AppException& error, bool notRunning)
{
    const auto guard = m_printers.queueLock();
    Printer* printer = nullptr;
    std::int32_t index = 0;
    if (!releaseDocument(document, printer, index))
        return false;
    m_context.logger->endStatus();
    const std::int64_t wait = notRunning ? postponeRetry() : postponeOwnRetry(*document);
    // Given up after the printing system created its job, the document may have reached it (a
    // late answer is no failure): its start stays counted, on disk too, and the printing system
    // is asked for its job before it goes again. Otherwise nothing came out: this start does
    // not count as a print that may have happened.
    const bool mayHavePrinted = m_context.spooler != nullptr && !document->handOverName.isEmpty() &&
                                m_context.spooler->handOverGivenUpAfterCreation(document->handOverName);
    if (mayHavePrinted) {
        document->askBeforePrinting = true;
        document->handOverGivenUp = true;
    } else {
        document->printStarts = std::max(document->printStarts - 1, 0);
        document->printJobId = 0;
    }
    keepDocument(*printer, *document, QueueStatus::queued);
    // The file says queued already: only the count changed.
    if (!mayHavePrinted && !m_files.recordPrintStarts(document))
        m_files.saveDocStatus(document);

    m_lastUnreachable = error.message;
    m_lastUnreachable += " ";
    m_lastUnreachable += error.codeText;
    UString line("Printing system unreachable, batch=");
    line += document->batch;
    line += " \"";
    line += escapeForLog(document->getFilename());
    line += "\" tries again in ";
    line += static_cast<std::int32_t>(wait / 1000);
    line += " s";
    if (mayHavePrinted)
        line += ", asking first whether it holds the job";
    if (notRunning)
        line += "; every document waits for the printing system";
    line += ": ";
    line += escapeForLog(m_lastUnreachable);
    m_context.logger->log(line);
    return true;
}

UString QueueStep::retryNote()
{
    std::int32_t waiting = 0;
    const bool everyOneWaits = printSystemWaits();
    // The queue is walked only while documents wait: the note is asked for often.
    const std::int64_t now = clock().nowMillis();
    const bool someWait = now < m_lastOwnRetryAt && m_lastOwnRetryAt - now <= kLongestOwnRetryMillis;
    if (everyOneWaits || someWait)
        m_printers.walkDocuments([&](Printer&, std::int32_t, QueueDocument& document) {
            if (Printer::isFirstPart(document) && document.printStatus() == QueueStatus::queued &&
                m_printers.hasCompletedBatch(document.batch) && (everyOneWaits || waitsOwnRetry(document)))
                ++waiting;
            return false;
        });
    UString silent;
    if (m_printers.printSystemSilent())
        silent = "The printing system is not answering; its printers are looked for again";
    else if (m_printers.printSystemNotRunning())
        silent = "The printing system (CUPS) is not running; its printers are looked for again";
    if (waiting == 0)
        return silent;
    UString note(silent);
    if (!note.isEmpty())
        note += ". ";
    note += "Waiting for the printing system: ";
    note += waiting;
    note += waiting == 1 ? " document waits to try again (" : " documents wait to try again (";
    note += m_lastUnreachable;
    note += ")";
    return note;
}

} // namespace pelrano
