// The queue step of the idle task (its tries again are in queue_retries.cpp),
// the removal of old error documents, the printability check and the ends of a print.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "core/errors/contract.h"
#include "core/system/file_tests.h"
#include "core/system/file_utils.h"
#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/loop/framework_hooks.h"
#include "framework/windows/c_application.h"
#include "printing/conditional_logger.h"
#include "printing/cups/guarded_spooler.h"
#include "printing/cups/spooler.h"
#include "printing/preview_manager.h"
#include "printing/printer_list.h"
#include "printing/queue_clock.h"
#include "printing/queue_files.h"
#include "printing/queue_step.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

constexpr double kInviteLifetimeSeconds = 3600;
constexpr std::int64_t kJobTimeLimitMillis = 120000;
constexpr double kAuthorisationWaitSeconds = 300;
constexpr std::int64_t kTempFileDelayMillis = 3600000;
// How long one queue pass goes on starting documents; the next pass goes on from there.
constexpr std::int64_t kPassMillis = 500;

// The name the jobs of a print go under, for as long as it runs.
struct PrintName {
    PrintName(UString& kept, const UString& name) : kept(kept) { kept = name; }
    ~PrintName() { kept = UString(); }
    PrintName(const PrintName&) = delete;
    PrintName& operator=(const PrintName&) = delete;
    UString& kept;
};

// Appends ` <label>"<value>"` when the document carries the print option (its English name).
void appendOption(UString& line, const QueueDocument& document, const char* label, const char* key)
{
    UString value;
    if (!document.getFormatAttribute(value, AppLanguage::lookup(key, true).text8()))
        return;
    line += label;
    line += "\"";
    line += escapeForLog(value);
    line += "\"";
}

// Clears queueBusy however the walk ends.
class BusyGuard {
public:
    explicit BusyGuard(std::int32_t& busy) : m_busy(busy) { m_busy = 1; }
    ~BusyGuard() { m_busy = 0; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    std::int32_t& m_busy;
};

} // namespace

QueueStep::QueueStep(const PrinterManagerContext& context, PrinterList& printers, QueueFiles& files)
    : m_context(context), m_printers(printers), m_files(files),
      m_createdJobs([&files](UString& folder) { return files.getQueueFolder(folder); })
{
}

void QueueStep::processQueue()
{
    processQueuePass();
    // Ends told while the step ran are taken now that it is over.
    if (queueBusy == 0 && m_handOversEnded)
        endHandOvers();
    // A queue that has emptied leaves no job to look after.
    if (queueBusy == 0 && m_createdJobs.added() > 0 &&
        !m_printers.walkDocuments([](Printer&, std::int32_t, QueueDocument&) { return true; }))
        cutCreatedJobs();
    // Outside any walk over the queues, failures past their share leave the queue.
    if (queueBusy == 0 && m_failuresAdded) {
        m_failuresAdded = false;
        const auto guard = m_printers.queueLock();
        m_files.trimFailedDocuments(currentDocument);
    }
}

void QueueStep::markFailed(QueueDocument& document)
{
    document.errorTime = clock().nowAbsoluteTime();
    m_failuresAdded = true;
    // It does not try again by itself: jobs the printing system holds behind its place go on.
    if (m_context.spooler != nullptr && !document.handOverName.isEmpty())
        m_context.spooler->forgetHandOver(document.handOverName);
}

const EventLoop::Poster& QueueStep::loopPoster()
{
    if (!m_post && CApplication::instance() != nullptr)
        m_post = CApplication::instance()->GetEventLoop().poster();
    return m_post;
}

void QueueStep::askForHandOverEnds()
{
    if (m_endNoticeSet || m_context.spooler == nullptr)
        return;
    if (!loopPoster())
        return;
    m_endNoticeSet = true;
    m_context.spooler->setHandOverEndNotice([this, post = m_post, life = m_life.watch()] {
        post([this, life] {
            if (!life.ended())
                handOversEnded();
        });
    });
}

void QueueStep::passAgainSoon()
{
    if (loopPoster())
        m_post([this, life = m_life.watch()] {
            if (!life.ended())
                processQueue();
        });
}

void QueueStep::handOversEnded()
{
    m_handOversEnded = true;
    if (queueBusy != 0)
        return;
    // The printer's next document goes on with the walk its hand-over was part of.
    if (!m_handingOver.empty())
        m_walkGoesOn = true;
    endHandOvers();
    // A printer whose hand-over ended starts its next document now rather than at the idle
    // task's next pass: one printer's documents go one after another, and a pass for each would
    // hold a long queue to the idle task's pace.
    processQueue();
}

void QueueStep::endHandOversInWalk(Printer& printer, std::int32_t& index)
{
    std::unordered_set<const QueueDocument*> passed;
    for (std::int32_t i = 0; i < index && i < printer.documentCount(); ++i)
        passed.insert(printer.getDocument(i));
    endHandOvers();
    std::int32_t still = 0;
    for (std::int32_t i = 0; i < printer.documentCount(); ++i)
        if (passed.count(printer.getDocument(i)) != 0)
            ++still;
    index = still;
}

void QueueStep::processQueuePass()
{
    const double now = clock().nowAbsoluteTime();
    // A printer's hand-overs follow one another: what the printing system told of its printers
    // for the one on its way serves the next (endHandOvers may end it below).
    const bool handOversGoOn = !m_handingOver.empty();
    m_printers.expireInvites(now, kInviteLifetimeSeconds);
    if (queueBusy == 0)
        m_printers.surveyWhenDue();

    if (queueBusy == 0)
        endHandOvers();
    if (currentDocument != nullptr) {
        if (m_userWaits > 0)
            return;
        const std::int64_t running = clock().nowMillis() - jobStartTime;
        if (running < 0 || running <= kJobTimeLimitMillis)
            return;
        const AppException error(kErrTimeout, "A print job took too long");
        QueueDocument* document = currentDocument;
        docProcessedWithError(document, error);
        currentDocument = nullptr;
    }

    if (queueBusy == 0)
        removeOldErrorDocuments();
    if (m_context.preferences != nullptr && m_context.preferences->printingPaused != 0)
        return;
    if (queueBusy != 0)
        return;
    if (jobStartTime != 0 && clock().nowMillis() - jobStartTime > kTempFileDelayMillis) {
        jobStartTime = 0;
        if (m_context.preferences != nullptr)
            m_context.preferences->programFolders().clearTempDirectories();
    }

    BusyGuard busy(queueBusy);
    lookWhetherBack();
    cancelUnclaimedJobs();
    // A pass after one that its time cut short goes on with the same walk: what the printing
    // system told of its printers then still stands, so a long queue is not held up by asking
    // again at every pass. So does a pass soon after the walk began (each completed request
    // steps the queue), so that documents arriving one by one are not each held up by the
    // questions, and a pass while hand-overs go on or that one's end began, so that a printer's
    // documents sent one after another share the answers.
    const std::int64_t started = clock().nowMillis();
    const bool sinceWalkStart =
        m_walkBegun && started >= m_walkStart && started - m_walkStart < kFreshAnswersMillis;
    if (!(m_walkGoesOn || sinceWalkStart || (handOversGoOn && m_walkBegun)) || started < m_walkStart ||
        started - m_walkStart > kKeptAnswersMillis) {
        if (m_context.spooler != nullptr)
            m_context.spooler->beginQueuePass();
        m_walkStart = started;
        m_walkBegun = true;
    }
    m_walkGoesOn = false;
    // Documents that print while the step waits go one after another in this pass, until one
    // keeps running or the pass has taken its share of the loop.
    const std::int64_t passEnd = clock().nowMillis() + kPassMillis;
    for (std::int32_t p = 0; p < m_printers.getPrinters().count() && currentDocument == nullptr; ++p) {
        Printer& printer = *m_printers.getPrinters().get(p);
        if (!printer.testFlag(PrinterFlag::installed))
            continue;
        // A printer's documents go side by side: the spooler keeps their jobs in the order they
        // were created, which is the queue's. The queue is walked by position, each document once: the
        // further parts of a multi-part document are printed with their head, never started here.
        OpenBatchesPassed passedOpen{m_printers.batchCompletions(), {}};
        for (std::int32_t i = 0; i < printer.documentCount() && currentDocument == nullptr;) {
            // A quit asked while a document printed ends the pass: nothing more starts.
            if (clock().nowMillis() > passEnd || applicationStopped()) {
                m_walkGoesOn = !applicationStopped();
                return;
            }
            // Hand-overs that ended while the last document started leave the queue before the
            // next starts.
            if (m_handOversEnded) {
                endHandOversInWalk(printer, i);
                if (i >= printer.documentCount())
                    break;
            }
            QueueDocument* document = printer.getDocument(i);
            if (!Printer::isFirstPart(*document)) {
                ++i;
                continue;
            }
            // As many hand-overs go on at once as the spooler sends side by side, each printer
            // within its share; the end of one starts the next. The next try of a document whose
            // place the spooler keeps goes past the share, wherever it stands: the hand-overs
            // holding the share may wait for it.
            if (!takesAHandOver(printer)) {
                if (m_context.spooler == nullptr || !m_context.spooler->keepsPlaces())
                    break;
                if (document->printStatus() != QueueStatus::queued ||
                    !m_context.spooler->keepsPlaceFor(document->handOverName)) {
                    ++i;
                    continue;
                }
            }
            // A document whose conversation was still open when the walk went past it starts
            // before those behind it once its conversation ended (its close read while a print
            // ran the loop): the walk ends for this printer, and the next pass begins with it.
            if (document->printStatus() == QueueStatus::queued) {
                if (!m_printers.hasCompletedBatch(document->batch)) {
                    passedOpen.batches.insert(document->batch);
                } else if (passedOpen.completedSince(m_printers)) {
                    m_walkGoesOn = true;
                    passAgainSoon();
                    break;
                }
            }
            const Stepped stepped = stepDocument(printer, *document);
            if (stepped == Stepped::removed)
                continue; // the next document now stands at i
            // A document behind one that waits never goes first: a pause that ends while the
            // walk is further on starts the printer's documents from its first waiting one, at
            // the next pass.
            if (stepped == Stepped::waits)
                break;
            // A document that printed at once has left the queue, and the next stands at i.
            if (i < printer.documentCount() && printer.getDocument(i) == document)
                ++i;
        }
    }
}

bool QueueStep::OpenBatchesPassed::completedSince(const PrinterList& printers)
{
    const std::uint64_t completions = printers.batchCompletions();
    if (batches.empty() || completions == completionsSeen)
        return false;
    completionsSeen = completions;
    return std::any_of(batches.begin(), batches.end(),
                       [&](std::int32_t batch) { return printers.hasCompletedBatch(batch); });
}

QueueStep::Stepped QueueStep::stepDocument(Printer& printer, QueueDocument& document)
{
    try {
        if (document.printStatus() == QueueStatus::authorising &&
            clock().nowAbsoluteTime() - kAuthorisationWaitSeconds > document.queuedTime) {
            UString line("Deleting queue document with no authorisation, batch=");
            line += document.batch;
            m_context.logger->log(line);
            const auto guard = m_printers.queueLock();
            const std::int32_t index = printer.indexOf(&document);
            // Its file goes too: the folder is what the next start restores.
            m_files.removeQueuedDocument(printer, index);
            return Stepped::removed;
        }
        if (document.printStatus() != QueueStatus::queued || !m_printers.hasCompletedBatch(document.batch))
            return Stepped::passed;
        // While the printing system could not be reached, no document goes before its pause ends:
        // then they go in queue order, the one that found it unreachable first.
        if (printSystemWaits())
            return Stepped::waits;
        // A document the printing system failed waits for its own next try, the others go on.
        if (waitsOwnRetry(document))
            return pastOwnRetry(document);
        // Found printed, the document may leave the queue within mayPrintAgain.
        const LifeWatch kept = document.life.watch();
        if (document.askBeforePrinting && !mayPrintAgain(printer, document)) {
            if (!kept.alive() || document.printStatus() != QueueStatus::queued)
                return Stepped::passed;
            return printSystemWaits() ? Stepped::waits : pastOwnRetry(document);
        }
        startDocument(printer, document);
    } catch (const CException& failure) {
        const AppException error(failure);
        if (applicationStopped()) {
            // Stopped by the quit before it printed: it stays queued for the next start.
            docProcessedWithError(&document, error);
            return Stepped::passed;
        }
        if (&document == currentDocument && printSystemFailedSinceStart() &&
            retryLater(&document, error, printSystemStoppedSinceStart()))
            return printSystemWaits() ? Stepped::waits : pastOwnRetry(document);
        // A controller that reported the failure before it raised has set the try again already.
        if (document.printStatus() == QueueStatus::queued && printSystemWaits())
            return Stepped::waits;
        if (document.printStatus() == QueueStatus::queued && waitsOwnRetry(document))
            return pastOwnRetry(document);
        m_context.logger->logException("Process queue document", error);
        currentDocument = nullptr;
        m_printers.setDocumentState(document, QueueStatus::error);
        markFailed(document);
        // The state goes to the file too, so a restart does not try the document again.
        if (fileExists(document.queueFilePath))
            m_files.saveDocStatus(&document);
        printer.tellQueueChanged();
        m_context.logger->endStatus();
    }
    return Stepped::passed;
}

void QueueStep::startDocument(Printer& printer, QueueDocument& document)
{
    UString line("Printing  batch=");
    line += document.batch;
    line += " \"";
    line += escapeForLog(document.getFilename());
    line += "\" to \"";
    line += escapeForLog(document.getPrinterName());
    line += "\"";
    appendOption(line, document, " paperTray=", "TEMPLATE_PRINTER_TRAY");
    appendOption(line, document, " pageFrom=", "PAGE_RANGE_FROM");
    appendOption(line, document, " pageTo=", "PAGE_RANGE_TO");

    m_context.logger->log(line);
    m_context.logger->beginStatus();
    m_unreachableAtStart = m_context.spooler != nullptr ? m_context.spooler->unreachableCount() : 0;
    m_notRunningAtStart = m_context.spooler != nullptr ? m_context.spooler->notRunningCount() : 0;
    askForHandOverEnds();
    // Its jobs carry the queue file's name for them, so that a restart can ask for them, and
    // wait for its start to be on disk.
    if (m_context.spooler != nullptr) {
        m_context.spooler->setDocumentName(document.handOverName);
        m_context.spooler->setSendGate([this, life = m_life.watch()] {
            if (life.alive())
                awaitStartOnDisk();
        });
        noteCreatedJobs(document);
    }
    currentDocument = &document;
    m_files.loadDocumentData(&document);
    m_printers.setDocumentState(document, QueueStatus::printing);
    // The start is on disk before the printer sees the document: if the program dies while it
    // prints, the next start knows that this print may have come out (see readQueueFiles). The
    // disk syncs it while the print is made; the print's jobs wait for it (awaitStartOnDisk).
    // The start has made no job yet: its write clears the id recorded for the one before.
    ++document.printStarts;
    document.printJobId = 0;
    // The marks of the documents whose starts an earlier record wrote ahead are taken in first.
    m_files.settlePrintStarts();
    m_startRecord = StartRecord{&document, document.life.watch(), StartOnDisk::yes};
    if (document.startRecorded) {
        document.startRecorded = false;
    } else if (m_files.beginPrintStarts(&document, startsAhead(printer, document))) {
        m_startRecord.state = StartOnDisk::syncing;
    } else if (!m_files.saveDocFile(&document)) {
        --document.printStarts;
        throwAppException(AppException(kErrFileSave, AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC")));
    }
    jobStartTime = clock().nowMillis();
    printer.tellQueueChanged();
    if (m_context.previewManager == nullptr)
        throwAppException(AppException(kErrUnknownTag, "Unknown print document format"));
    const PrintName printName(m_printName, document.handOverName);
    m_context.previewManager->printDocument(document);
}

UString QueueStep::askedBy(const QueueDocument& document)
{
    if (document.printJobId == 0)
        return UString(" (asked for by its mark: its start recorded no job id)");
    UString by(" (asked for by job ");
    by += document.printJobId;
    by += ")";
    return by;
}

bool QueueStep::mayPrintAgain(Printer& printer, QueueDocument& document)
{
    const std::uint64_t notRunningBefore =
        m_context.spooler != nullptr ? m_context.spooler->notRunningCount() : 0;
    const Spooler::JobSearch found =
        m_context.spooler != nullptr ? m_context.spooler->findDocumentJob(
                                           document.handOverName, document.getUserName(), document.printJobId)
                                     : Spooler::JobSearch::unknown;
    UString line(document.handOverGivenUp ? "A hand-over given up on may have printed, batch="
                                          : "Printing stopped while this document printed, batch=");
    line += document.batch;
    line += " \"";
    line += escapeForLog(document.getFilename());
    line += "\": ";
    if (found == Spooler::JobSearch::unknown) {
        // No answer tells nothing: the document keeps its place and the question is asked again
        // at its own next try, or once every document's pause is over when there was no printing
        // system to ask.
        const bool notRunning =
            m_context.spooler != nullptr && m_context.spooler->notRunningCount() != notRunningBefore;
        const std::int64_t wait = notRunning ? postponeRetry() : postponeOwnRetry(document);
        m_lastUnreachable = UString("The printing system does not answer");
        line += "the printing system does not answer; it asks again in ";
        line += static_cast<std::int32_t>(wait / 1000);
        line += " s";
        m_context.logger->log(line);
        printer.tellQueueChanged();
        return false;
    }
    document.askBeforePrinting = false;
    printSystemAnswered();
    if (found == Spooler::JobSearch::none) {
        // A hand-over given up while the program ran counted its start until now: it printed
        // nothing, so the start it kept is taken back (the next start counts it again).
        if (document.handOverGivenUp)
            document.printStarts = std::max(document.printStarts - 1, 0);
        document.handOverGivenUp = false;
        if (document.printStarts >= kUnendedPrintsCeiling) {
            // Stopped that often on its way to the printer, the document itself may be what stops
            // the program: it waits for the user instead.
            line += "the printing system holds no job of it; stopped too often, it waits in the error state";
            m_context.logger->log(line);
            m_printers.setDocumentState(document, QueueStatus::error);
            markFailed(document);
            document.addErrorMessage(AppException(
                kErrExternalPrint,
                "Printing stopped four times while this document printed; it is not printed again"));
            m_files.saveDocStatus(&document);
            printer.tellQueueChanged();
            return false;
        }
        line += "the printing system holds no job of it; it prints again";
        line += askedBy(document);
        m_context.logger->log(line);
        return true;
    }
    document.handOverGivenUp = false;
    // Its job is there: the hand-over was complete before printing stopped, so the document
    // (with the further parts that went with it) has printed.
    line += "the printing system holds its job; it has printed";
    line += askedBy(document);
    m_context.logger->log(line);
    List<QueueDocument> group;
    m_printers.collectDocumentGroup(group, &document);
    // A job found held is released in its turn, behind the printer's earlier jobs: until then the
    // group stays printing with its files, as a hand-over going on under its name.
    const PrintName printName(m_printName, document.handOverName);
    for (std::int32_t i = 0; i < group.count(); ++i) {
        m_printers.setDocumentState(*group.get(i), QueueStatus::printing);
        documentFinished(group.get(i), 0);
    }
    group.removeAll();
    return false;
}

void QueueStep::jobProgressed()
{
    if (currentDocument != nullptr)
        jobStartTime = clock().nowMillis();
}

void QueueStep::beginUserWait()
{
    if (m_userWaits++ == 0)
        m_userWaitStart = clock().nowMillis();
}

void QueueStep::endUserWait()
{
    if (m_userWaits == 0 || --m_userWaits != 0)
        return;
    const std::int64_t waited = clock().nowMillis() - m_userWaitStart;
    if (currentDocument != nullptr && jobStartTime != 0 && waited > 0)
        jobStartTime += waited;
}

void QueueStep::removeOldErrorDocuments()
{
    const std::int64_t nowMillis = clock().nowMillis();
    if (m_lastErrorSweep != 0 && nowMillis >= m_lastErrorSweep &&
        nowMillis - m_lastErrorSweep < kErrorSweepMillis)
        return;
    m_lastErrorSweep = nowMillis;
    if (m_context.preferences == nullptr || m_context.preferences->serverLimits.errorDocumentDays <= 0)
        return;
    const double limit = m_context.preferences->serverLimits.errorDocumentDays * 86400.0;
    const double now = clock().nowAbsoluteTime();
    UString line("Removing a document that failed more than ");
    line += m_context.preferences->serverLimits.errorDocumentDays;
    line += " days ago, ";
    const auto guard = m_printers.queueLock();
    m_files.removeFailedOlderThan(now, limit, currentDocument, line);
}

bool QueueStep::canPrintDocument(const PrintRequest& request)
{
    if (m_context.previewManager == nullptr || m_context.previewManager->controllerFor(request) == nullptr)
        return false;
    if (!isServiceMode())
        return true;
    if (m_context.preferences != nullptr &&
        m_context.preferences->testFlag(PreferencesFlag::printManually) != 0)
        throwAppException(AppException(kErrServiceMode, "Manual not available"));
    if (m_context.preferences != nullptr &&
        m_context.preferences->testFlag(PreferencesFlag::compatibilityPrinting) != 0)
        throwAppException(AppException(kErrServiceMode, AppLanguage::lookup("SERVICE_COMPAT_MODE")));
    return true;
}

bool QueueStep::releaseDocument(QueueDocument* document, Printer*& printer, std::int32_t& index)
{
    PELRANO_ASSERT(m_printers.holdsQueueLock());
    if (!m_printers.findDocument(document, printer, index))
        return false;
    if (currentDocument == document)
        currentDocument = nullptr;
    return true;
}

void QueueStep::keepDocument(Printer& printer, QueueDocument& document, QueueStatus status)
{
    PELRANO_ASSERT(m_printers.holdsQueueLock());
    m_printers.setDocumentState(document, status);
    document.getBodyData().clear();
    printer.tellQueueChanged();
}

void QueueStep::holdForManualPrint(QueueDocument* document)
{
    if (isServiceMode())
        throwAppException(AppException(kErrServiceMode, "Manual not available", "holdForManualPrint"));
    m_context.logger->endStatus();
    // The dispatcher holds a document instead of printing it: this start printed nothing.
    if (!keepUnprinted(document, QueueStatus::manual))
        return;
    if (m_context.showPrintersView)
        m_context.showPrintersView();
}

bool QueueStep::keepUnprinted(QueueDocument* document, QueueStatus status)
{
    const auto guard = m_printers.queueLock();
    Printer* printer = nullptr;
    std::int32_t index = 0;
    if (!releaseDocument(document, printer, index))
        return false;
    keepDocument(*printer, *document, status);
    document->printStarts = std::max(document->printStarts - 1, 0);
    m_files.saveDocStatus(document);
    return true;
}

void QueueStep::docProcessedWithError(QueueDocument* document, const AppException& error)
{
    // Whatever ended the print once the quit began (its wait for the printing system or a look
    // at its printer cut short, which report their own errors), the document prints at the next
    // start: failed here, it would never print again.
    if (applicationStopped()) {
        UString line("Print stopped by the quit; the document stays queued");
        if (error.code != kErrAborted) {
            line += ": ";
            line += escapeForLog(error.message);
            line += " ";
            line += error.codeText;
        }
        m_context.logger->log(line);
        m_context.logger->endStatus();
        keepUnprinted(document, QueueStatus::queued);
        return;
    }
    if (document == currentDocument && printSystemFailedSinceStart() &&
        retryLater(document, error, printSystemStoppedSinceStart()))
        return;
    const auto guard = m_printers.queueLock();
    m_context.logger->logException("docProcessedWithError", error);
    m_context.logger->endStatus();
    Printer* printer = nullptr;
    std::int32_t index = 0;
    if (!releaseDocument(document, printer, index))
        return;
    keepDocument(*printer, *document, QueueStatus::error);
    markFailed(*document);
    m_files.saveDocStatus(document);
}

bool QueueStep::waitsForHandOver(QueueDocument* document, std::int32_t keepInManual)
{
    // The jobs of a print go under the name of the document that started it: the one in work
    // while it runs (a print may end after its start returned), or, once that one has ended,
    // the name its start gave.
    const UString name = currentDocument != nullptr ? currentDocument->handOverName : m_printName;
    if (m_context.spooler == nullptr || name.isEmpty())
        return false;
    const HandOverEnd end = m_context.spooler->handOverEnd(name);
    if (end.stage == HandOverEnd::Stage::done) {
        printSystemAnswered();
        return false;
    }
    if (end.stage == HandOverEnd::Stage::failed) {
        handOverFailed(document, end);
        return true;
    }
    m_context.logger->endStatus();
    const auto guard = m_printers.queueLock();
    Printer* printer = nullptr;
    std::int32_t index = 0;
    if (!releaseDocument(document, printer, index))
        return true;
    m_handingOver.push_back(HandingOver{document, printer, name, keepInManual});
    return true;
}

void QueueStep::endHandOvers()
{
    if (m_context.spooler == nullptr)
        return;
    m_handOversEnded = false;
    // The documents of one print share its name: its end is asked for once, for all of them.
    const auto guard = m_printers.queueLock();
    std::vector<HandingOver> waiting;
    waiting.swap(m_handingOver);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        const UString name = waiting[i].name;
        if (name.isEmpty())
            continue;
        const HandOverEnd end = m_context.spooler->handOverEnd(name);
        for (std::size_t j = i; j < waiting.size(); ++j) {
            HandingOver& h = waiting[j];
            if (h.name != name)
                continue;
            h.name = UString();
            Printer* printer = nullptr;
            std::int32_t index = 0;
            // One deleted meanwhile has gone with its file.
            if (!m_printers.findDocument(h.document, printer, index))
                continue;
            if (end.stage == HandOverEnd::Stage::sending)
                m_handingOver.push_back(HandingOver{h.document, printer, name, h.keepInManual});
            else if (end.stage == HandOverEnd::Stage::failed)
                handOverFailed(h.document, end);
            else {
                printSystemAnswered();
                finishDocument(h.document, h.keepInManual);
            }
        }
    }
}

void QueueStep::handOverFailed(QueueDocument* document, const HandOverEnd& end)
{
    const AppException error(end.failureCode != 0 ? end.failureCode : kErrExternalPrint, end.failure);
    if (end.unreachable && retryLater(document, error, end.notRunning))
        return;
    docProcessedWithError(document, error);
}

void QueueStep::documentFinished(QueueDocument* document, std::int32_t keepInManual)
{
    if (waitsForHandOver(document, keepInManual))
        return;
    finishDocument(document, keepInManual);
}

void QueueStep::finishDocument(QueueDocument* document, std::int32_t keepInManual)
{
    m_context.logger->endStatus();
    const auto guard = m_printers.queueLock();
    Printer* printer = nullptr;
    std::int32_t index = 0;
    if (!releaseDocument(document, printer, index))
        return;
    const bool keepsManual = m_context.preferences != nullptr &&
                             m_context.preferences->testFlag(PreferencesFlag::keepManualAfterPrint) != 0;
    if ((document->releasedFromManual != 0 || keepInManual != 0) && keepsManual) {
        keepDocument(*printer, *document, QueueStatus::manual);
        document->printStarts = 0;
        // The printing system keeps this print's job: a reprint goes under a name of its own.
        document->handOverName = newHandOverName();
        m_files.saveDocStatus(document);
        return;
    }
    m_files.removeQueuedDocument(*printer, index);
}

void QueueStep::deleteDocument(QueueDocument* document)
{
    document->releasedFromManual = 0;
    {
        const auto guard = m_printers.queueLock();
        m_handingOver.erase(
            std::remove_if(m_handingOver.begin(), m_handingOver.end(),
                           [document](const HandingOver& h) { return h.document == document; }),
            m_handingOver.end());
    }
    finishDocument(document, 0);
}

} // namespace pelrano
