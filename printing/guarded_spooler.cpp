/*
 * Puts a time limit on calls to another spooler by making them on detached threads while the
 * caller keeps stepping its cooperative wait. Lookups and submissions go through run, which shares
 * a CallState with the worker; a caller that runs out of time leaves, and the call finishes behind
 * it. Lookups then report failure, unknown or an empty answer, while submitting a job or asking
 * for its owner raises an error. A submission given up after its job was created is remembered by
 * document name, so that findDocumentJob can settle it from the late answer.
 */
#include "printing/guarded_spooler.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "core/text/app_exception.h"
#include "printing/convert/cooperative_wait.h"

namespace pelrano {

namespace {

// How long the caller waits for the worker between two steps of its cooperative wait: short, so
// the loop keeps serving, and an answer is taken as soon as it comes.
constexpr auto kAnswerPoll = std::chrono::milliseconds(5);

} // namespace

// What a call and its caller share: whether it came back, and the failure it raised.
struct GuardedSpooler::CallState {
    // Guards the fields below. As done and abandoned are both set under it, the two sides agree on
    // the outcome: either the caller takes the answer or the worker learns that nobody waits.
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    bool abandoned = false;
    // Null when the call returned normally; findDocumentJob reads it later to see whether a late
    // hand-over succeeded.
    std::exception_ptr failure;
};

namespace {

// The same with the answer.
template <typename Result> struct GuardedCall : GuardedSpooler::CallState {
    std::optional<Result> result;
};

} // namespace

GuardedSpooler::GuardedSpooler(std::shared_ptr<Spooler> system, CooperativeWait& wait, double timeoutSeconds)
    : m_system(std::move(system)), m_wait(wait), m_timeoutSeconds(timeoutSeconds)
{
}

GuardedSpooler::~GuardedSpooler() = default;

// Returns true with `result` set, false when no answer came in time, and rethrows on the caller's
// thread what the work threw. The work must own copies of its arguments, since it may still be
// running after the caller has returned.
template <typename Result, typename Work>
bool GuardedSpooler::run(Work work, Result& result, const std::shared_ptr<std::atomic<bool>>& givenUp,
                         std::shared_ptr<CallState>* givenUpCall)
{
    // With this many abandoned calls still hanging, the call fails at once instead of adding
    // another thread. It counts as a timeout, but givenUpCall stays unset because nothing was
    // started.
    if (m_stuck->load() >= kMaxStuckCalls) {
        ++m_timeouts;
        return false;
    }
    auto call = std::make_shared<GuardedCall<Result>>();
    std::thread([call, work = std::move(work), system = m_system, stuck = m_stuck, wait = &m_wait]() mutable {
        std::optional<Result> answer;
        std::exception_ptr failure;
        // An exception leaving a thread's function would end the whole process, so it is carried
        // to the caller instead.
        try {
            answer.emplace(work(*system));
        } catch (...) {
            failure = std::current_exception();
        }
        // Locked only once the work is over: a hanging call must not hold the mutex its caller
        // needs to give up.
        std::lock_guard lock(call->mutex);
        call->result = std::move(answer);
        call->failure = failure;
        call->done = true;
        // A caller that still waits is stepping its wait: the answer ends the step. One that gave
        // up may have gone with its wait.
        if (call->abandoned)
            --*stuck;
        else
            wait->wake();
        call->answered.notify_all();
    }).detach();

    const double started = m_wait.now();
    for (;;) {
        {
            // The answer is checked before the clock, so one that arrived during a long step is
            // taken even past the limit. The lock is released before the step, so the worker can
            // store its answer meanwhile.
            std::unique_lock lock(call->mutex);
            if (call->answered.wait_for(lock, kAnswerPoll, [&call] { return call->done; }))
                break;
            if (m_wait.now() - started >= m_timeoutSeconds) {
                call->abandoned = true;
                if (givenUp)
                    givenUp->store(true);
                if (givenUpCall != nullptr)
                    *givenUpCall = call;
                // Still under the lock, so the worker's matching decrement cannot come before this
                // increment.
                ++*m_stuck;
                ++m_timeouts;
                return false;
            }
        }
        m_wait.step();
    }
    if (call->failure)
        std::rethrow_exception(call->failure);
    result = std::move(*call->result);
    return true;
}

void GuardedSpooler::raiseUnreachable(const char* step)
{
    // A step of "Send job" gives "Send job: the printing system did not answer in time".
    UString message(step);
    message += ": the printing system did not answer in time";
    throwAppException(AppException(kErrExternalPrint, message, "GuardedSpooler"));
}

bool GuardedSpooler::listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error)
{
    struct Answer {
        bool listed = false;
        std::vector<SpoolerPrinter> printers;
        std::int32_t error = 0;
    };
    Answer answer;
    // Emptied first, so that a timeout or a rethrown failure leaves no old entries behind.
    out.clear();
    if (!run(
            [](Spooler& system) {
                Answer a;
                a.listed = system.listPrinters(a.printers, a.error);
                return a;
            },
            answer)) {
        error = kUnreachableStatus;
        return false;
    }
    out = std::move(answer.printers);
    error = answer.error;
    return answer.listed;
}

UString GuardedSpooler::defaultPrinterName()
{
    UString name;
    if (!run([](Spooler& system) { return system.defaultPrinterName(); }, name))
        return UString();
    return name;
}

bool GuardedSpooler::describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error)
{
    struct Answer {
        bool described = false;
        PrinterDescription description;
        std::int32_t error = 0;
    };
    Answer answer;
    if (!run(
            [name](Spooler& system) {
                Answer a;
                a.described = system.describePrinter(name, a.description, a.error);
                return a;
            },
            answer)) {
        error = kUnreachableStatus;
        return false;
    }
    error = answer.error;
    // `out` keeps its former content when the printer was not described.
    if (answer.described)
        out = std::move(answer.description);
    return answer.described;
}

bool GuardedSpooler::findMedia(const UString& printer, double widthMm, double lengthMm, PrinterMedia& out)
{
    // An empty optional means no matching media, which run keeps apart from no answer; the caller
    // gets false for both, with `out` untouched.
    std::optional<PrinterMedia> answer;
    if (!run(
            [printer, widthMm, lengthMm](Spooler& system) {
                PrinterMedia media;
                return system.findMedia(printer, widthMm, lengthMm, media)
                           ? std::optional<PrinterMedia>(media)
                           : std::nullopt;
            },
            answer))
        return false;
    if (answer)
        out = *answer;
    return answer.has_value();
}

std::int32_t GuardedSpooler::submitDocument(const SpoolJob& job)
{
    // The worker needs its own job, as the caller's may be gone before a late call ends. Both
    // flags are shared, so each side sees the other's mark after the time limit.
    SpoolJob sent = job;
    auto givenUp = std::make_shared<std::atomic<bool>>(false);
    sent.givenUp = givenUp;
    auto created = std::make_shared<std::atomic<bool>>(false);
    sent.created = created;
    std::int32_t jobId = 0;
    std::shared_ptr<CallState> call;
    if (!run([sent](Spooler& system) { return system.submitDocument(sent); }, jobId, givenUp, &call)) {
        // The give-up is marked before `created` is read, and the spooler marks `created` before
        // it reads the give-up: a job not yet created here is cancelled before its document goes.
        if (call && created->load() && !job.documentName.isEmpty())
            keepGivenUpHandOver(job.documentName, call);
        raiseUnreachable("Send job");
    }
    return jobId;
}

void GuardedSpooler::keepGivenUpHandOver(const UString& documentName, std::shared_ptr<CallState> call)
{
    std::lock_guard lock(m_handOversMutex);
    auto& kept = m_givenUpHandOvers;
    // A name is kept once: a newer hand-over of the same document replaces the older record.
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&documentName](const GivenUpHandOver& h) { return h.name == documentName; }),
               kept.end());
    // New records go to the end, so the first one is the oldest and makes room.
    if (kept.size() >= kMostGivenUpHandOvers)
        kept.erase(kept.begin());
    kept.push_back(GivenUpHandOver{documentName, std::move(call)});
}

bool GuardedSpooler::handOverGivenUpAfterCreation(const UString& documentName)
{
    // Looks at the records alone, without asking the printing system. The answer stays true after
    // the late call has ended, until findDocumentJob settles the record or it is displaced.
    std::lock_guard lock(m_handOversMutex);
    return std::any_of(m_givenUpHandOvers.begin(), m_givenUpHandOvers.end(),
                       [&documentName](const GivenUpHandOver& h) { return h.name == documentName; });
}

UString GuardedSpooler::jobOwner(const UString* printer, std::int32_t jobId)
{
    // Copies the name instead of the pointer, which may dangle once the caller has given up; a
    // null printer stays null for the system.
    std::optional<UString> name;
    if (printer != nullptr)
        name = *printer;
    UString owner;
    if (!run([name, jobId](Spooler& system) { return system.jobOwner(name ? &*name : nullptr, jobId); },
             owner))
        raiseUnreachable("Job owner");
    return owner;
}

Spooler::JobSearch GuardedSpooler::findDocumentJob(const UString& documentName)
{
    {
        std::lock_guard lock(m_handOversMutex);
        const auto kept =
            std::find_if(m_givenUpHandOvers.begin(), m_givenUpHandOvers.end(),
                         [&documentName](const GivenUpHandOver& h) { return h.name == documentName; });
        if (kept != m_givenUpHandOvers.end()) {
            std::lock_guard callLock(kept->call->mutex);
            // Still on its way: whatever the printing system answers now may change once it
            // arrives.
            if (!kept->call->done)
                return JobSearch::unknown;
            const bool taken = !kept->call->failure;
            m_givenUpHandOvers.erase(kept);
            // Its late answer took the document: the job is the printing system's.
            if (taken)
                return JobSearch::found;
        }
    }
    // Reached without a record, or when the late call failed: only the printing system can tell
    // now, and its silence leaves the search unknown.
    JobSearch found = JobSearch::unknown;
    if (!run([documentName](Spooler& system) { return system.findDocumentJob(documentName); }, found))
        return JobSearch::unknown;
    return found;
}

std::uint64_t GuardedSpooler::unreachableCount() const
{
    // Adds the calls given up or turned away here to the system's own count, which is read
    // directly, without a worker.
    return m_system->unreachableCount() + m_timeouts.load();
}

} // namespace pelrano
