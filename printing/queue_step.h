#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/text/ustring.h"
#include "core/threads/life_token.h"
#include "platform/event_loop.h"
#include "printing/created_jobs_record.h"
#include "printing/cups/guarded_spooler.h"
#include "printing/cups/spooler.h"
#include "printing/printer.h"
#include "printing/printer_manager_context.h"
#include "printing/queue_document.h"

namespace pelrano {

class AppException;
class PrinterList;
class PrintRequest;
class QueueFiles;

// What prints next and how a print ends: the idle task's step over the printers' queues (which
// head document of a complete batch starts, the job time limit, the authorisation wait, the
// sweep of old error documents), the hand-over check of a document read back with a print that
// may have come out, the waits before a document the printing system could not take tries
// again, and the ends a print controller reports (finished, failed, held for manual printing).
//
// It owns the document in work and the job's start time. The printer list and the queue files
// it works on must outlive it. Loop thread; the ends may come from the thread a controller
// prints on, under the printer list's queue lock.
class QueueStep {
public:
    // Nothing is owned of the context; its logger is required.
    QueueStep(const PrinterManagerContext& context, PrinterList& printers, QueueFiles& files);
    QueueStep(const QueueStep&) = delete;
    QueueStep& operator=(const QueueStep&) = delete;

    // The pause of every start after a try found no printing system to connect to (it is not
    // running), and the longest: the pause doubles from one to the other with each try that finds
    // it so, and starts from the first again once it has answered. It ends sooner once the
    // printing system takes a connection again (looked at every kComeBackLookMillis).
    static constexpr std::int64_t kFirstRetryMillis = 30000;
    static constexpr std::int64_t kLongestRetryMillis = 600000;
    static constexpr std::int64_t kComeBackLookMillis = 1000;
    // The wait of a document's own next try after the printing system, which could be reached,
    // failed it (a lost answer, a job it could not take for now), and the longest: doubling with
    // each of its tries that fails so. The other documents go on meanwhile; where its printer's
    // line keeps its place (Spooler::keepsPlaceFor), the ones behind it on its printer too, their
    // jobs held behind that place.
    static constexpr std::int64_t kFirstOwnRetryMillis = 2000;
    static constexpr std::int64_t kLongestOwnRetryMillis = 30000;
    // How often error documents past the settings' serverLimits.errorDocumentDays are looked for.
    static constexpr std::int64_t kErrorSweepMillis = 60000;
    // How many print starts, of documents queued one behind the other, are written and synced
    // together when the first of them starts.
    static constexpr std::size_t kStartsSyncedTogether = 32;
    // How long the printing system's answers about its printers stand while the passes that
    // their time cut short go on with one walk over the queue.
    static constexpr std::int64_t kKeptAnswersMillis = 10000;
    // How long after a walk began a pass goes on with it, even after a pass that ended.
    static constexpr std::int64_t kFreshAnswersMillis = 100;
    // The most starts without a clean end after which a document whose job the printing system
    // does not hold waits in the error state instead of printing again.
    static constexpr std::int32_t kUnendedPrintsCeiling = 4;
    // The most documents whose hand-overs go on after their prints ended: one worker of the
    // spooler stays free for the questions and the job of the next document. The printers that
    // have documents to start or hand-overs going on share them (takesAHandOver).
    static constexpr std::size_t kMostHandOversAtOnce = GuardedSpooler::kWorkers - 1;
    // How many jobs are added to the record of created jobs before it is cut to those of the
    // documents still queued.
    static constexpr std::size_t kMostCreatedJobsAdded = 1024;

    // One step of the idle task: drops invitations older than 3600 s; gives up a job running
    // longer than 120,000 ms (error kErrTimeout, state 3); unless printing is paused or a step is
    // already running (the print call may run the event loop), empties the temporary folders
    // an hour after the last job started, deletes documents awaiting authorisation for more
    // than 300 s and starts the queued head documents of complete batches in queue order (never
    // one behind a document of its printer that waits to start: Stepped::waits), each
    // printer's while it takes a hand-over (takesAHandOver: a printer's documents are sent side by
    // side; the spooler keeps its jobs in their order of creation). A pass begins
    // a new walk (Spooler::beginQueuePass) unless the walk began less than kFreshAnswersMillis
    // ago, or it began at most kKeptAnswersMillis ago and the pass before was cut short by its
    // time, hand-overs go on, or the end of one began the pass. An error of
    // one document puts it in state 3 and the walk goes on; a print stopped by the program's
    // quit (-1 while the application no longer runs) stays queued, and once the application has
    // stopped running the walk starts nothing more.
    void processQueue();
    // Whether a controller prints the request: false for none. In service mode raises
    // kErrServiceMode for a request no allowed controller takes (PreviewManager::controllerFor)
    // and when the settings ask for manual ("Manual not available") or compatibility printing.
    bool canPrintDocument(const PrintRequest& request);
    // Why documents wait although printing runs ("Waiting for the printing system: <n>
    // documents wait to try again (<last failure>)"), for the status file, after "The printing
    // system is not answering; its printers are looked for again" while its latest survey went
    // unanswered, or "The printing system (CUPS) is not running; its printers are looked for
    // again" while it found no printing system to connect to; empty when neither holds.
    UString retryNote();

    // --- A document's end ----------------------------------------------------------------------
    // Manual queue (state 5) with its data emptied; brings the printers view forward. Raises
    // AppException kErrServiceMode "Manual not available" in service mode before touching
    // anything.
    void holdForManualPrint(QueueDocument* document);
    // Logs the error and puts the document in the error state (3), its data emptied; it stays
    // queued with its queue file, which records the state. When the printing system could not
    // be reached during this print (Spooler::unreachableCount grew since it started), the
    // document goes back to the queued state instead and waits for retryLater's time.
    // A print that the program's quit stopped before it printed anything (the error is -1 and
    // the application no longer runs) is no failure: the document goes back to the queued
    // state, its start uncounted, and prints again at the next start.
    void docProcessedWithError(QueueDocument* document, const AppException& error);
    // Back to the manual queue when it was released from there or keepInManual is set and the
    // settings keep manual documents; otherwise removed with its queue file. A document whose
    // print ends while the hand-over of its job goes on (Spooler::handOverEnd: sending) stops
    // being the one in work, so the next document may start, and stays printing in the queue
    // with its file until the hand-over ends: finished then, or, when it failed, back to the
    // queue to try again later (retryLater) when the printing system could not be reached, else
    // in the error state.
    void documentFinished(QueueDocument* document, std::int32_t keepInManual);
    // Removes the document with its queue file, whatever the settings say.
    void deleteDocument(QueueDocument* document);
    // Documents whose hand-over goes on after their print ended, of every printer and of one.
    std::size_t handOversGoingOn() const { return m_handingOver.size(); }
    std::size_t handOversGoingOn(const Printer& printer) const;
    // Whether the printer's next document may start while hand-overs go on. A printer with none
    // of its own going on always may: a job that waits for its turn holds no worker of the
    // spooler (SpoolJob::onWaitingTurn), so one printer's line never holds up another printer.
    // Beyond that, while fewer than kMostHandOversAtOnce go on, a printer may go up to its share
    // of them (kMostHandOversAtOnce among the printers that have documents to start or hand-overs
    // going on, at least one each), and past its share only while no other printer below its
    // share has a document to start: the one waiting gets the next worker.
    bool takesAHandOver(Printer& printer);
    // Ends the documents whose hand-overs have ended (each queue step does it first). The
    // spooler tells each end as it comes (Spooler::setHandOverEndNotice): a task posted to the
    // loop then ends them at once, or, while a step runs, the step does before it starts the next
    // document and once it is over, so a document whose hand-over ended leaves the queue with its
    // file without waiting for a later pass.
    void endHandOvers();
    // How the ends of hand-overs reach the loop's thread; unset: the application's event loop
    // (none without an application: the queue steps find them).
    void setPoster(EventLoop::Poster post) { m_post = std::move(post); }
    // A pass from the loop's next turn (none without a poster: the idle task's comes).
    void passAgainSoon();
    // The poster set, or else the application's event loop's; empty without either.
    const EventLoop::Poster& loopPoster();
    // The document, whose print failed with `error` because the printing system could not be
    // reached, waits queued for its own next try (postponeOwnRetry) while the others go on; when
    // there was no printing system to connect to at all (`notRunning`), every other document waits
    // with it: the printing system pauses (postponeRetry), and when the pause ends the documents
    // go in queue order. Its print start is taken back (nothing came out) and
    // its file rewritten; the log says why and when. When the printing system had created the
    // document's job before the hand-over was given up (Spooler::handOverGivenUpAfterCreation),
    // its document may have printed: the start stays counted and the next try asks for the job
    // by the hand-over name first. False when the document is not queued.
    bool retryLater(QueueDocument* document, const AppException& error, bool notRunning = false);
    // The current document's job made progress (a text's print made a page): its time limit,
    // which ends jobs that hang, counts from now.
    void jobProgressed();
    // A question of the current document's print waits for the user (the first print's check):
    // the job's time limit stands still from the first beginUserWait to its endUserWait and then
    // goes on from where it stood, since the time the question stays open is the user's, not the
    // job's. Calls nest, each begin followed by one end.
    void beginUserWait();
    void endUserWait();

    // The document now printing (null: none), the interval clock's time its job started (0 once
    // the temporary folders were emptied after it), and 1 while a step runs.
    QueueDocument* currentDocument = nullptr;
    std::int64_t jobStartTime = 0;
    std::int32_t queueBusy = 0;

private:
    // beginUserWait's depth, and the interval clock's time the outermost one began.
    std::int32_t m_userWaits = 0;
    std::int64_t m_userWaitStart = 0;
    struct HandingOver {
        QueueDocument* document = nullptr;
        // Its document's printer (printers stay for the whole run).
        const Printer* printer = nullptr;
        UString name;
        std::int32_t keepInManual = 0;
    };
    // Whether the document's end waits for its hand-over; a hand-over that failed already is
    // dealt with here (true).
    bool waitsForHandOver(QueueDocument* document, std::int32_t keepInManual);
    // A hand-over that went on without the document's print ended badly.
    void handOverFailed(QueueDocument* document, const HandOverEnd& end);
    void finishDocument(QueueDocument* document, std::int32_t keepInManual);

    const QueueClock& clock() const { return queueClockOf(m_context); }
    // Whether the printing system could not be reached since the document now printing started.
    bool printSystemFailedSinceStart() const;
    // A document read back with a print that may have come out, or whose hand-over was given up
    // after its job was created: true when the printing system holds no job of its hand-over
    // name, so it prints again (unless it has kUnendedPrintsCeiling starts without an end: then
    // it goes to the error state). A job found means it has printed: it leaves the queue with
    // its group, as after a clean end. No answer within the printing system's time leaves it
    // queued, still to be asked at its own next try (postponeOwnRetry), or after the pause of
    // every start (postponeRetry) when the question found no printing system to connect to.
    // Logs which.
    bool mayPrintAgain(Printer& printer, QueueDocument& document);
    // Counts a try that found the printing system unreachable and pauses every start until the
    // next try: kFirstRetryMillis, doubled with each try, at most kLongestRetryMillis. A try
    // during the pause (a hand-over that was on its way) shares it. Returns the wait.
    std::int64_t postponeRetry();
    // Whether the pause after an unreachable printing system goes on: no document starts.
    bool printSystemWaits() const;
    // While that pause goes on, looks every kComeBackLookMillis whether the printing system takes
    // a connection again, and ends the pause when it does.
    void lookWhetherBack();
    // Sets the document's own next try: kFirstOwnRetryMillis, doubled with each of its tries in a
    // row that failed, at most kLongestOwnRetryMillis. Returns the wait.
    std::int64_t postponeOwnRetry(QueueDocument& document);
    // Whether the document's own next try is still to come.
    bool waitsOwnRetry(const QueueDocument& document) const;
    // Whether a call since the document now printing started found no printing system to connect to.
    bool printSystemStoppedSinceStart() const;
    // The printing system answered (a hand-over arrived, a question was answered): the next
    // failure pauses from kFirstRetryMillis again.
    void printSystemAnswered();
    // Whether the printer has a queued head document of a complete batch: one the walk would start.
    bool hasDocumentToStart(Printer& printer);
    // What the queue step's handling of one head document came to: passed (started, or not one
    // to start), removed from the queue, or waiting: queued with its batch complete, it did not
    // start (the pause after an unreachable printing system, or a question about its last start
    // that got no answer). No document behind a waiting one on its printer starts in that walk.
    enum class Stepped { passed, removed, waits };
    // The batches of the documents a walk over a printer's queue went past because their
    // conversations were still open, and the printer list's count of completions when it last
    // looked at them.
    struct OpenBatchesPassed {
        std::uint64_t completionsSeen = 0;
        std::unordered_set<std::int32_t> batches;
        // Whether one of them completed since the last look (looked at only when a batch
        // completed meanwhile).
        bool completedSince(const PrinterList& printers);
    };
    Stepped stepDocument(Printer& printer, QueueDocument& document);
    // How the walk goes on past a document that waits for its own next try: the documents behind
    // it on its printer wait too, unless its printer's line keeps its place (their jobs then wait
    // held behind it, in queue order).
    Stepped pastOwnRetry(const QueueDocument& document);
    void startDocument(Printer& printer, QueueDocument& document);
    // The documents behind `document` on its printer that the queue step would start next, at
    // most kStartsSyncedTogether less one: their starts are recorded with its own, marked as
    // written ahead. Only documents that never started are taken. A start read back with that
    // mark is never counted as a hand-over (QueueDocument::startReadAhead), and a restored
    // document records its next start itself, so starts that never happened cannot add up to a
    // print that "may have come out".
    std::vector<QueueDocument*> startsAhead(Printer& printer, QueueDocument& document);
    // The spooler's send gate while a document prints: its print start's sync, begun as the
    // print started, has reached the disk before any of its jobs goes; one that did not is
    // written again whole, and when that fails too the job is refused with kErrFileSave
    // ("ERR_CANT_SAVE_TO_DISC") and the start taken back. Jobs of no document in work pass.
    void awaitStartOnDisk();
    // Removes, with a log line each, the error documents older than the settings'
    // serverLimits.errorDocumentDays.
    void removeOldErrorDocuments();
    // The document goes to the error state now (its errorTime), which the failed documents'
    // share counts at the end of the step.
    void markFailed(QueueDocument& document);
    // Finds the document; a found document stops being the one in work. The queue lock must be
    // held (checked).
    bool releaseDocument(QueueDocument* document, Printer*& printer, std::int32_t& index);
    // The document stays queued in the state given, without its body data; the queue's
    // listeners hear of it. The queue lock must be held (checked).
    void keepDocument(Printer& printer, QueueDocument& document, QueueStatus status);
    // Releases the document, keeps it in the state given with this start uncounted (nothing was
    // printed) and records that in its queue file; false when it is not queued.
    bool keepUnprinted(QueueDocument* document, QueueStatus status);

    PrinterManagerContext m_context;
    PrinterList& m_printers;
    QueueFiles& m_files;
    // The last pass was cut short by its time: the next goes on with its walk, begun at
    // m_walkStart (interval clock).
    bool m_walkGoesOn = false;
    std::int64_t m_walkStart = 0;
    // A walk has begun since the step was made (m_walkStart holds its start).
    bool m_walkBegun = false;
    // Spooler::unreachableCount and Spooler::notRunningCount when the document now printing started.
    std::uint64_t m_unreachableAtStart = 0;
    std::uint64_t m_notRunningAtStart = 0;
    // The latest own next try set (interval clock): no document waits for its own past it.
    std::int64_t m_lastOwnRetryAt = 0;
    // When (interval clock) lookWhetherBack last asked.
    std::int64_t m_lastComeBackLook = 0;
    // A document went to the error state (or the queue was read back) since the failed
    // documents were last kept within their share (QueueFiles::trimFailedDocuments).
    bool m_failuresAdded = true;
    // The interval clock's time of the last removeOldErrorDocuments.
    std::int64_t m_lastErrorSweep = 0;
    // Tries in a row that found the printing system unreachable, and when (interval clock) the
    // pause after the latest ends; memory only: a restart tries at once.
    std::int32_t m_unreachableTries = 0;
    std::int64_t m_retryAtMillis = 0;
    // The failure of the latest try that could not reach the printing system.
    UString m_lastUnreachable;
    // The name the jobs of the print now running go under (empty outside startDocument's print).
    UString m_printName;
    // Whether the print start of the document in work is on disk yet (awaitStartOnDisk).
    enum class StartOnDisk { yes, syncing, failed };
    struct StartRecord {
        QueueDocument* document = nullptr;
        LifeWatch life;
        StartOnDisk state = StartOnDisk::yes;
    };
    StartRecord m_startRecord;
    // Print starts begun (startDocument), the serial of the latest: each start of a document takes
    // the next (QueueDocument::startSerial), and a job's id is recorded only for its document's
    // start that made it.
    std::uint64_t m_startsBegun = 0;
    // Oldest first.
    std::vector<HandingOver> m_handingOver;
    EventLoop::Poster m_post;
    // The spooler tells this step of the ends of hand-overs.
    bool m_endNoticeSet = false;
    // A hand-over has ended since endHandOvers last ran.
    bool m_handOversEnded = false;
    CreatedJobsRecord m_createdJobs;
    // Whether the record's held jobs that nothing claims were looked at in this run, and when
    // (interval clock) a look that got no answer is tried again.
    bool m_unclaimedLooked = false;
    std::int64_t m_unclaimedLookAt = 0;
    LifeToken m_life;

    // How the printing system was asked for the document's job, for the log: by the id its
    // start recorded, or by the hand-over's mark without one.
    static UString askedBy(const QueueDocument& document);
    // Has the spooler tell the id of each job the document's start creates, which is recorded in
    // its queue file on the loop (QueueFiles::recordPrintJob) and in the record of created jobs.
    void noteCreatedJobs(QueueDocument& document);
    // The first pass of a run (and, while the printing system does not answer, one a retry pause
    // later): the held jobs of the record of created jobs that no queued document claims by its
    // hand-over name are cancelled (Spooler::cancelUnclaimedJobs); the record keeps the rest.
    void cancelUnclaimedJobs();
    // The record of created jobs cut to the jobs of documents still queued, every
    // kMostCreatedJobsAdded jobs and once the queue has emptied: the others have ended their
    // hand-overs. Not before the record's jobs of the run before were looked at.
    void cutCreatedJobs();
    // The hand-over names of every queued document.
    std::vector<std::string> claimedNames();
    // Asks the spooler to tell the ends of hand-overs (once, on the loop thread).
    void askForHandOverEnds();
    // A hand-over has ended: its documents end now and the next ones start (a step of their own),
    // unless a step runs (it ends them itself).
    void handOversEnded();
    // The walk of a step over a printer's queue, at position `index`: the documents whose
    // hand-overs ended leave the queue, and `index` is moved back by those that stood before it.
    void endHandOversInWalk(Printer& printer, std::int32_t& index);
    // One step's work (processQueue).
    void processQueuePass();
};

} // namespace pelrano
