#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "printing/cups/spooler.h"

namespace pelrano {

class CooperativeWait;

// The printing system kept off the caller's thread: every call of the spooler it guards runs on
// one of at most kWorkers worker threads while the caller waits cooperatively
// (CooperativeWait: on the event loop's thread the loop keeps serving), at most the time-out,
// and no longer once the application stopped running (applicationStopped), which gives it up.
// A worker keeps what its thread holds of the printing system between calls (libcups keeps one
// connection to the server per thread), so calls one after another reuse the connection; a worker that
// no call needed for kIdleWorkerSeconds leaves, and what its thread held (the connection) goes with
// it, so an idle service holds nothing open on the printing system. A call that does not
// answer in time counts as the printing system being unreachable (unreachableCount), and answers as one that
// failed: listPrinters, describePrinter and findMedia false (the error IPP service-unavailable, 0x0502),
// defaultPrinterName empty, submitDocument and jobOwner raise AppException kErrExternalPrint saying so (a
// send whose wait the program's stop ended before its job was made raises kErrAborted instead, "stopped by
// the quit", and counts as no failure of the printing system). Its
// worker goes on by itself and another takes its place, so a worker stuck in a hung printing system holds up
// no other call; a job it sends is given up (SpoolJob::givenUp) so that it does not print besides the job
// that tries again; a job whose bytes still move is not given up (the time-out counts from the
// last byte that moved, so a slow link is waited for as long as it moves). A call given up before
// a worker took it is never made. While kMaxStuckCalls calls have
// not come back, later calls fail at once.
//
// A hand-over given up after the printing system created its job may print all the same (its
// document was on its way, only the answer was late): the guarded spooler keeps it by its
// document name (handOverGivenUpAfterCreation), at most kMostGivenUpHandOvers, and until the
// name is asked for. Asked for (findDocumentJob), one still on its way is unknown, one whose
// late answer came back with its job is found, and one that failed is asked of the printing
// system.
//
// A hand-over goes on without its caller once the spooler holds its document open: the caller
// is answered with the job's id (0 when the job is not created yet) and the next hand-over may be
// made while its job is created and its document is on its way (at most kWorkers at once). Its end is asked
// for with handOverEnd (by its document name), and its end is told as it comes (setHandOverEndNotice); one
// that moves no byte and gets no answer for the time-out is given up there as above (kept by its document
// name), one that failed is failed. While one is on its way, findDocumentJob of its name is unknown. The jobs
// of a caller's calls, made one after another, are created in that order (each job waits for its turn: every
// call made before it has created its job, ended or been given up), while their documents are sent side by
// side.
//
// A call whose job waits for its turn (SpoolJob::onWaitingTurn) does not count among the workers
// meanwhile: another worker takes the calls that come, so the jobs of one printer waiting behind
// a slow send hold up no call of another printer's.
//
// The guarded spooler is shared with the workers, which may outlive this object. Thread: the
// caller's (one at a time per call); the counts are atomic.
class GuardedSpooler : public Spooler {
public:
    static constexpr int kMaxStuckCalls = 4;
    static constexpr std::int32_t kUnreachableStatus = 0x0502;
    static constexpr std::size_t kMostGivenUpHandOvers = 64;
    // The most workers that are neither stuck in a call given up on nor waiting for a job's turn.
    static constexpr int kWorkers = 8;
    static constexpr double kIdleWorkerSeconds = 10.0;
    struct CallState;
    struct Workers;
    struct CreationTurns;
    struct CreationPlace;

    GuardedSpooler(std::shared_ptr<Spooler> system, CooperativeWait& wait, double timeoutSeconds,
                   double idleWorkerSeconds = kIdleWorkerSeconds);
    ~GuardedSpooler() override;
    GuardedSpooler(const GuardedSpooler&) = delete;
    GuardedSpooler& operator=(const GuardedSpooler&) = delete;

    bool listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error) override;
    UString defaultPrinterName() override;
    bool describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error) override;
    bool findMedia(const UString& printer, double widthMm, double lengthMm, PrinterMedia& out) override;
    std::int32_t submitDocument(const SpoolJob& job) override;
    UString jobOwner(const UString* printer, std::int32_t jobId) override;
    // JobSearch::unknown when the guarded spooler does not answer in time; its answer, should it
    // come later, answers the name's next question (unknown while it is still asked). Asked in the
    // order of the calls, once the jobs of the hand-overs made before it are created, so that a job
    // it finds held goes behind theirs; its wait for them counts as moving while they move.
    JobSearch findDocumentJob(const UString& documentName, const UString& owner,
                              std::int32_t recordedJob) override;
    // Its own give-ups, and then the guarded spooler's answer (asked on the caller's thread: a
    // spooler answers it from what it keeps, without the printing system).
    bool handOverGivenUpAfterCreation(const UString& documentName) override;
    // The end of the hand-overs under the name that went on after their jobs were created: done
    // once each arrived whole (when there are none, the guarded spooler's answer, from what it
    // keeps), sending while one is on its way, failed
    // when one failed (unreachable when the printing system could not be reached for it, or it was
    // given up). The loop thread.
    HandOverEnd handOverEnd(const UString& documentName) override;
    // The guarded spooler's count and this one's time-outs together.
    std::uint64_t unreachableCount() const override;
    // The guarded spooler's count: a time-out is no printing system that is not running.
    std::uint64_t notRunningCount() const override { return m_system->notRunningCount(); }
    // The guarded spooler's answer; false when it gives none in time.
    bool answers() override;
    // Passes on at once on the caller's thread: a pass's start asks nothing of the printing
    // system.
    void beginQueuePass() override { m_system->beginQueuePass(); }
    // Called on the worker of each hand-over that went on, once handOverEnd tells its end; passed
    // on to the guarded spooler too, whose own ends (of a name with no hand-over going on here)
    // handOverEnd tells.
    void setHandOverEndNotice(std::function<void()> notice) override;
    // Passed on on a worker, without waiting for it.
    void forgetHandOver(const UString& documentName) override;
    // Asked of the guarded spooler on the caller's thread: it answers from what it keeps.
    bool keepsPlaceFor(const UString& documentName) override { return m_system->keepsPlaceFor(documentName); }
    bool keepsPlaces() override { return m_system->keepsPlaces(); }
    // On a worker; false (`created` unchanged) when it does not answer in time.
    bool cancelUnclaimedJobs(std::vector<CreatedJob>& created,
                             const std::vector<std::string>& claimed) override;

    // Calls given up on that have not come back yet.
    int stuckCalls() const { return m_stuck->load(); }

private:
    // How a call is waited for; the defaults wait for its answer.
    struct Waiting {
        // Set when the call is given up.
        std::shared_ptr<std::atomic<bool>> givenUp;
        // The caller stops waiting once this is set and the call goes on by itself.
        std::shared_ptr<const std::atomic<bool>> goesOnWhen;
        // Filled with what ends the caller's wait step (for whatever sets goesOnWhen).
        std::shared_ptr<std::function<void()>> wake;
        // Set to what the call shares with this caller when it is given up or goes on.
        std::shared_ptr<CallState>* call = nullptr;
        // Set to the caller's clock when the call was made.
        double* startedAt = nullptr;
        // Called on the worker once the call's answer is stored, when it went on by itself.
        std::shared_ptr<const std::function<void()>> ended;
        // Counted up by the call as its bytes move: the time-out counts from the last change.
        std::shared_ptr<const std::atomic<std::uint64_t>> progress;
        // Set to whether a give-up came from the program's stop rather than the time-out.
        bool* endedByQuit = nullptr;
    };
    enum class CallEnd { answered, goesOn, givenUp };
    // The caller's wait for the call (cooperatively, its time-out counted from the last progress):
    // its answer came, it went on by itself (Waiting::goesOnWhen), or it was given up (the time-out
    // passed, or the program stopped: the call is marked abandoned and counted as stuck).
    CallEnd awaitCall(CallState& call, const Waiting& waiting);
    // False when the call was given up (it keeps running); true when it answered, or went on by
    // itself (Waiting::call is set then, and `result` untouched).
    template <typename Result, typename Work> bool run(Work work, Result& result, const Waiting& waiting);
    template <typename Result, typename Work> bool run(Work work, Result& result)
    {
        return run(std::move(work), result, Waiting{});
    }
    // The worker of a call given up on while it ran may hang on: another takes its place.
    void replaceWorker();
    [[noreturn]] void raiseUnreachable(const char* step);
    void keepGivenUpHandOver(const UString& documentName, std::shared_ptr<CallState> call);
    // The answer a question of the name given up before got since: unknown while it still asks,
    // nothing when there is none to take.
    std::optional<JobSearch> lateAnswer(const UString& documentName);

    struct GivenUpHandOver {
        UString name;
        std::shared_ptr<CallState> call;
    };
    struct InFlightHandOver {
        UString name;
        std::shared_ptr<CallState> call;
        std::shared_ptr<std::atomic<bool>> givenUp;
        // Set when its failure came with one of the printing system being unreachable, and with
        // one of it not running.
        std::shared_ptr<std::atomic<bool>> unreachable;
        std::shared_ptr<std::atomic<bool>> notRunning;
        // The send's progress (SpoolJob::progress), as last seen, and when it last changed.
        std::shared_ptr<const std::atomic<std::uint64_t>> progress;
        std::uint64_t seenProgress = 0;
        double startedAt = 0;
        // Its place in the order of creation, passed when it is given up.
        std::shared_ptr<CreationPlace> place;
    };

    std::shared_ptr<Spooler> m_system;
    CooperativeWait& m_wait;
    double m_timeoutSeconds;
    std::shared_ptr<std::atomic<int>> m_stuck = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<Workers> m_workers;
    std::shared_ptr<CreationTurns> m_turns;
    std::atomic<std::uint64_t> m_timeouts{0};
    std::mutex m_handOversMutex;
    // Oldest first.
    std::vector<GivenUpHandOver> m_givenUpHandOvers;
    std::vector<InFlightHandOver> m_inFlight;
    // Questions of names (findDocumentJob) given up before their answers came; oldest first.
    std::vector<GivenUpHandOver> m_givenUpQuestions;
    // Read by the workers: replaced whole, never changed in place.
    std::shared_ptr<const std::function<void()>> m_endNotice;
};

} // namespace pelrano
