#include "printing/cups/guarded_spooler.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "core/text/app_exception.h"
#include "framework/windows/c_application.h"
#include "printing/convert/cooperative_wait.h"

namespace pelrano {

namespace {

// How long the caller waits for the worker between two steps of its cooperative wait: short, so
// the loop keeps serving, and an answer is taken as soon as it comes.
constexpr auto kAnswerPoll = std::chrono::milliseconds(5);

} // namespace

// What a call and its caller share: whether a worker took it, whether it came back, and the
// failure it raised.
struct GuardedSpooler::CallState {
    std::mutex mutex;
    std::condition_variable answered;
    bool started = false;
    bool done = false;
    bool abandoned = false;
    std::exception_ptr failure;
};

// The worker threads and the calls that wait for one. Shared with the workers, which outlive the
// guarded spooler when they are stuck in a call given up on.
struct GuardedSpooler::Workers {
    std::mutex mutex;
    std::condition_variable called;
    // Each runs its call, and tells the worker's end of it (callEnded) before its answer is
    // published.
    std::deque<std::function<void(const std::function<void(bool)>&)>> calls;
    int threads = 0;
    int idle = 0;
    // Workers in a call given up on, and workers whose call waits for its job's turn
    // (SpoolJob::onWaitingTurn): they do not count towards kWorkers.
    int stuck = 0;
    int waitingTurns = 0;
    bool closing = false;
    // How long a worker waits for a call before it leaves.
    std::chrono::duration<double> idleLife{GuardedSpooler::kIdleWorkerSeconds};

    // Starts workers while calls wait that no idle worker will take and fewer than kWorkers are
    // free. The mutex is held.
    void staff(const std::shared_ptr<Workers>& self)
    {
        while (static_cast<int>(calls.size()) > idle && threads - stuck - waitingTurns < kWorkers) {
            ++threads;
            ++idle;
            std::thread([self] { self->serve(); }).detach();
        }
    }

    // A worker's call is over (`replaced`: it was given up while it ran and another worker took
    // its place): the worker counts as idle again, or leaves when the others are enough. Runs
    // before the call's answer is published, so a caller woken by the answer finds the worker
    // idle and its next call is not handed to a new thread (and a new connection). True when the
    // worker leaves.
    bool callEnded(bool replaced)
    {
        std::lock_guard lock(mutex);
        if (replaced)
            --stuck;
        if (threads - stuck - waitingTurns > kWorkers) {
            --threads;
            return true;
        }
        ++idle;
        return false;
    }

    // A worker's call waits for its job's turn (true) or goes on (false): while it waits, another
    // worker may take the calls that come.
    void waitTurn(const std::shared_ptr<Workers>& self, bool waiting)
    {
        std::lock_guard lock(mutex);
        if (!waiting) {
            --waitingTurns;
            return;
        }
        ++waitingTurns;
        staff(self);
    }

    void serve()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            called.wait_for(lock, idleLife, [this] { return closing || !calls.empty(); });
            --idle;
            // Closing, or idle long enough: the worker leaves, and its thread's end closes what
            // it kept.
            if (calls.empty())
                break;
            auto call = std::move(calls.front());
            calls.pop_front();
            lock.unlock();
            bool leaves = false;
            call([this, &leaves](bool replaced) { leaves = callEnded(replaced); });
            call = nullptr;
            if (leaves)
                return;
            lock.lock();
        }
        --threads;
    }
};

// A call's place in the order in which the calls' jobs are created, and its call's progress.
struct GuardedSpooler::CreationPlace {
    bool passed = false;
    std::shared_ptr<std::atomic<std::uint64_t>> progress;
};

namespace {

// How often a call waiting for its turn looks whether the calls before it still move.
constexpr auto kCreationTurnLook = std::chrono::milliseconds(100);

} // namespace

// The order of the calls' jobs: each call takes its place on the caller's thread, and its worker
// creates the job once every place before it has passed (its job was created, its call ended,
// or it was given up). Shared with the workers.
struct GuardedSpooler::CreationTurns {
    std::mutex mutex;
    std::condition_variable turned;
    // The places not passed yet, from the first taken; passed ones behind the first wait here
    // until those before them pass.
    std::deque<std::shared_ptr<CreationPlace>> line;
    bool closing = false;

    std::shared_ptr<CreationPlace> take(std::shared_ptr<std::atomic<std::uint64_t>> progress)
    {
        auto place = std::make_shared<CreationPlace>();
        place->progress = std::move(progress);
        std::lock_guard lock(mutex);
        line.push_back(place);
        return place;
    }
    void pass(const std::shared_ptr<CreationPlace>& place)
    {
        std::lock_guard lock(mutex);
        if (place->passed)
            return;
        place->passed = true;
        while (!line.empty() && line.front()->passed)
            line.pop_front();
        turned.notify_all();
    }
    // Until every place before this one has passed (or this one has), the call was given up, or
    // the guarded spooler has gone (nobody passes places then). While the calls before it move,
    // this one's wait counts as its progress: it is no silence.
    void awaitTurn(const std::shared_ptr<CreationPlace>& place, const std::atomic<bool>& givenUp)
    {
        const auto ahead = [&] {
            std::uint64_t sum = 0;
            for (const auto& before : line) {
                if (before == place)
                    break;
                sum += before->progress->load();
            }
            return sum;
        };
        std::unique_lock lock(mutex);
        std::uint64_t seen = ahead();
        while (!turned.wait_for(lock, kCreationTurnLook, [&] {
            return closing || givenUp.load() || place->passed || line.empty() || line.front() == place;
        })) {
            const std::uint64_t now = ahead();
            if (now != seen)
                place->progress->fetch_add(1);
            seen = now;
        }
    }
    void close()
    {
        std::lock_guard lock(mutex);
        closing = true;
        turned.notify_all();
    }
};

namespace {

// Passes the call's place in the order of creation however the call ends, so that the calls
// behind it go on.
struct TurnPasser {
    GuardedSpooler::CreationTurns& turns;
    const std::shared_ptr<GuardedSpooler::CreationPlace>& place;
    ~TurnPasser() { turns.pass(place); }
};

// The same with the answer.
template <typename Result> struct GuardedCall : GuardedSpooler::CallState {
    std::optional<Result> result;
};

} // namespace

GuardedSpooler::GuardedSpooler(std::shared_ptr<Spooler> system, CooperativeWait& wait, double timeoutSeconds,
                               double idleWorkerSeconds)
    : m_system(std::move(system)), m_wait(wait), m_timeoutSeconds(timeoutSeconds),
      m_workers(std::make_shared<Workers>()), m_turns(std::make_shared<CreationTurns>())
{
    m_workers->idleLife = std::chrono::duration<double>(idleWorkerSeconds);
}

GuardedSpooler::~GuardedSpooler()
{
    m_turns->close();
    std::lock_guard lock(m_workers->mutex);
    m_workers->closing = true;
    m_workers->called.notify_all();
}

namespace {

// The worker's side of a call: runs `work` on the guarded spooler unless the call was given up
// before a worker came to it, stores the answer (or the failure), tells the worker's end of it
// (callEnded) before the answer is published, and wakes the caller still waiting, or tells whoever
// waits for the end of a call that went on by itself.
template <typename Result, typename Work>
void serveCall(GuardedCall<Result>& call, Work& work, Spooler& system, std::atomic<int>& stuck,
               CooperativeWait& wait, const std::shared_ptr<const std::function<void()>>& ended,
               const std::function<void(bool)>& callEnded)
{
    {
        std::lock_guard lock(call.mutex);
        // Given up before a worker came to it: never made, and back at once.
        if (call.abandoned) {
            callEnded(false);
            call.done = true;
            call.failure = std::make_exception_ptr(
                AppException(kErrExternalPrint, "The call was given up", "GuardedSpooler"));
            --stuck;
            call.answered.notify_all();
            return;
        }
        call.started = true;
    }
    std::optional<Result> answer;
    std::exception_ptr failure;
    try {
        answer.emplace(work(system));
    } catch (...) {
        failure = std::current_exception();
    }
    std::unique_lock lock(call.mutex);
    call.result = std::move(answer);
    call.failure = failure;
    // A call given up while it ran had its worker replaced.
    const bool abandoned = call.abandoned;
    callEnded(abandoned);
    call.done = true;
    // A caller that still waits is stepping its wait: the answer ends the step. One that gave
    // up may have gone with its wait.
    if (abandoned)
        --stuck;
    else
        wait.wake();
    call.answered.notify_all();
    lock.unlock();
    // A call that went on by itself is over: whoever waits for its end hears of it now.
    if (!abandoned && ended && *ended)
        (*ended)();
}

} // namespace

template <typename Result, typename Work>
bool GuardedSpooler::run(Work work, Result& result, const Waiting& waiting)
{
    if (m_stuck->load() >= kMaxStuckCalls) {
        ++m_timeouts;
        return false;
    }
    auto call = std::make_shared<GuardedCall<Result>>();
    auto job = [call, work = std::move(work), system = m_system, stuck = m_stuck, wait = &m_wait,
                ended = waiting.ended](const std::function<void(bool)>& callEnded) mutable {
        serveCall(*call, work, *system, *stuck, *wait, ended, callEnded);
    };
    if (waiting.wake)
        *waiting.wake = [call, wait = &m_wait] {
            std::lock_guard lock(call->mutex);
            if (!call->abandoned)
                wait->wake();
            call->answered.notify_all();
        };
    {
        std::lock_guard lock(m_workers->mutex);
        m_workers->calls.emplace_back(std::move(job));
        m_workers->staff(m_workers);
        m_workers->called.notify_one();
    }
    const CallEnd end = awaitCall(*call, waiting);
    if (end != CallEnd::answered) {
        if (waiting.call != nullptr)
            *waiting.call = call;
        return end == CallEnd::goesOn;
    }
    if (call->failure)
        std::rethrow_exception(call->failure);
    result = std::move(*call->result);
    return true;
}

GuardedSpooler::CallEnd GuardedSpooler::awaitCall(CallState& call, const Waiting& waiting)
{
    double started = m_wait.now();
    if (waiting.startedAt != nullptr)
        *waiting.startedAt = started;
    std::uint64_t seen = waiting.progress ? waiting.progress->load() : 0;
    const auto goesOn = [&waiting] { return waiting.goesOnWhen && waiting.goesOnWhen->load(); };
    for (;;) {
        {
            std::unique_lock lock(call.mutex);
            if (call.answered.wait_for(lock, kAnswerPoll, [&] { return call.done || goesOn(); }))
                return call.done ? CallEnd::answered : CallEnd::goesOn;
            // A call whose bytes still move is waited for: only silence counts.
            if (waiting.progress && waiting.progress->load() != seen) {
                seen = waiting.progress->load();
                started = m_wait.now();
                if (waiting.startedAt != nullptr)
                    *waiting.startedAt = started;
            }
            // Once the program stops (a quit, the service's stop), nobody waits on the printing
            // system any more: a hung one must not hold the stop up past the service manager's
            // bound. That is no silence of the printing system.
            const bool quit = applicationStopped();
            if (m_wait.now() - started >= m_timeoutSeconds || quit) {
                call.abandoned = true;
                const bool running = call.started;
                if (waiting.givenUp)
                    waiting.givenUp->store(true);
                if (waiting.endedByQuit != nullptr)
                    *waiting.endedByQuit = quit;
                ++*m_stuck;
                if (!quit)
                    ++m_timeouts;
                lock.unlock();
                if (running)
                    replaceWorker();
                return CallEnd::givenUp;
            }
        }
        m_wait.step();
    }
}

void GuardedSpooler::replaceWorker()
{
    // Its worker may hang as long as the printing system does: another takes its place for the
    // calls that follow.
    std::lock_guard lock(m_workers->mutex);
    ++m_workers->stuck;
    m_workers->staff(m_workers);
}

void GuardedSpooler::raiseUnreachable(const char* step)
{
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

bool GuardedSpooler::answers()
{
    bool answered = false;
    return run([](Spooler& system) { return system.answers(); }, answered) && answered;
}

bool GuardedSpooler::cancelUnclaimedJobs(std::vector<CreatedJob>& created,
                                         const std::vector<std::string>& claimed)
{
    struct Answer {
        bool asked = false;
        std::vector<CreatedJob> left;
    };
    Answer answer;
    if (!run(
            [created, claimed](Spooler& system) {
                Answer a;
                a.left = created;
                a.asked = system.cancelUnclaimedJobs(a.left, claimed);
                return a;
            },
            answer))
        return false;
    created = std::move(answer.left);
    return answer.asked;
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
    if (answer.described)
        out = std::move(answer.description);
    return answer.described;
}

bool GuardedSpooler::findMedia(const UString& printer, double widthMm, double lengthMm, PrinterMedia& out)
{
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
    SpoolJob sent = job;
    auto givenUp = std::make_shared<std::atomic<bool>>(false);
    sent.givenUp = givenUp;
    auto created = std::make_shared<std::atomic<bool>>(false);
    sent.created = created;
    auto createdId = std::make_shared<std::atomic<std::int32_t>>(0);
    // The caller's own count, when it has one (what finishes the document counts there too).
    const std::shared_ptr<std::atomic<std::uint64_t>> progress =
        job.progress ? job.progress : std::make_shared<std::atomic<std::uint64_t>>(0);
    sent.progress = progress;
    // The job is created in the order of the calls: its place is taken now, on the caller's thread.
    const std::shared_ptr<CreationPlace> place = m_turns->take(progress);
    sent.onCreated = [createdId, turns = m_turns, place, onCreated = job.onCreated](std::int32_t id) {
        createdId->store(id);
        if (onCreated)
            onCreated(id);
        turns->pass(place);
    };
    auto opened = std::make_shared<std::atomic<bool>>(false);
    auto wake = std::make_shared<std::function<void()>>();
    sent.onOpened = [opened, wake, onOpened = job.onOpened] {
        if (onOpened)
            onOpened();
        // The caller may go on now: the document's file may go.
        opened->store(true);
        if (*wake)
            (*wake)();
    };
    sent.onCreating = [turns = m_turns, place, givenUp, onCreating = job.onCreating] {
        if (onCreating)
            onCreating();
        turns->awaitTurn(place, *givenUp);
    };
    sent.onWaitingTurn = [workers = m_workers, onWaitingTurn = job.onWaitingTurn](bool waiting) {
        workers->waitTurn(workers, waiting);
        if (onWaitingTurn)
            onWaitingTurn(waiting);
    };
    // Whether the call failed with the printing system unreachable: it may fail after its caller
    // went on.
    auto unreachable = std::make_shared<std::atomic<bool>>(false);
    auto notRunning = std::make_shared<std::atomic<bool>>(false);
    const bool goesOn = !job.documentName.isEmpty();
    std::int32_t jobId = 0;
    std::shared_ptr<CallState> call;
    Waiting waiting;
    waiting.givenUp = givenUp;
    waiting.call = &call;
    double startedAt = 0;
    waiting.startedAt = &startedAt;
    waiting.progress = progress;
    // Only a hand-over with a name can go on without its caller: its end is asked for by the name.
    if (goesOn) {
        waiting.goesOnWhen = opened;
        waiting.wake = wake;
        std::lock_guard lock(m_handOversMutex);
        waiting.ended = m_endNotice;
    }
    const auto work = [sent, unreachable, notRunning, turns = m_turns, place](Spooler& system) {
        // However the call ends, the calls behind it go on to create their jobs.
        const TurnPasser passTurn{*turns, place};
        const std::uint64_t before = system.unreachableCount();
        const std::uint64_t notRunningBefore = system.notRunningCount();
        try {
            return system.submitDocument(sent);
        } catch (...) {
            // Another call failing meanwhile may count here too: the document then tries again
            // later instead of waiting in the error state, which loses nothing.
            unreachable->store(system.unreachableCount() != before);
            notRunning->store(system.notRunningCount() != notRunningBefore);
            throw;
        }
    };
    bool endedByQuit = false;
    waiting.endedByQuit = &endedByQuit;
    if (!run(work, jobId, waiting)) {
        m_turns->pass(place);
        // The give-up is marked before `created` is read, and the spooler marks `created` before
        // it reads the give-up: a job not yet created here is cancelled before its document goes.
        const bool wasCreated = created->load();
        if (call && wasCreated && !job.documentName.isEmpty())
            keepGivenUpHandOver(job.documentName, call);
        // A quit that ended the wait before the job was made stopped the print; nothing of it
        // reached the printing system. One made already may print: it goes as a give-up.
        if (endedByQuit && !wasCreated)
            throwAppException(AppException(kErrAborted, "Send job: stopped by the quit", "GuardedSpooler"));
        raiseUnreachable("Send job");
    }
    if (call) {
        // On its way (its job created, or to be in its turn): the end is asked for by its name.
        std::lock_guard lock(m_handOversMutex);
        m_inFlight.push_back(InFlightHandOver{job.documentName, call, givenUp, unreachable, notRunning,
                                              progress, progress->load(), startedAt, place});
        return createdId->load();
    }
    return jobId;
}

HandOverEnd GuardedSpooler::handOverEnd(const UString& documentName)
{
    std::vector<InFlightHandOver> ended;
    {
        std::lock_guard lock(m_handOversMutex);
        const double now = m_wait.now();
        for (InFlightHandOver& h : m_inFlight) {
            if (h.name != documentName)
                continue;
            // Bytes that moved since the last look put its time-out off: a slow send is no
            // silent one.
            const std::uint64_t progressed = h.progress->load();
            if (progressed != h.seenProgress) {
                h.seenProgress = progressed;
                h.startedAt = now;
            }
            std::lock_guard callLock(h.call->mutex);
            if (!h.call->done && now - h.startedAt < m_timeoutSeconds)
                return HandOverEnd{HandOverEnd::Stage::sending, UString(), false};
        }
        // All of them have ended, or are given up now.
        const auto named = [&documentName](const InFlightHandOver& h) { return h.name == documentName; };
        std::copy_if(m_inFlight.begin(), m_inFlight.end(), std::back_inserter(ended), named);
        m_inFlight.erase(std::remove_if(m_inFlight.begin(), m_inFlight.end(), named), m_inFlight.end());
    }
    // None went on here: what the guarded spooler keeps of the name answers.
    if (ended.empty())
        return m_system->handOverEnd(documentName);
    HandOverEnd end;
    for (const InFlightHandOver& h : ended) {
        std::unique_lock callLock(h.call->mutex);
        if (!h.call->done) {
            h.call->abandoned = true;
            h.givenUp->store(true);
            ++*m_stuck;
            ++m_timeouts;
            callLock.unlock();
            // Its job, should it still be created, is cancelled: the jobs behind it go first.
            m_turns->pass(h.place);
            replaceWorker();
            keepGivenUpHandOver(documentName, h.call);
            end.stage = HandOverEnd::Stage::failed;
            end.failure = UString("Send job: the printing system did not answer in time");
            end.unreachable = true;
            continue;
        }
        if (!h.call->failure || end.stage == HandOverEnd::Stage::failed)
            continue;
        end.stage = HandOverEnd::Stage::failed;
        end.unreachable = h.unreachable->load();
        end.notRunning = h.notRunning->load();
        try {
            std::rethrow_exception(h.call->failure);
        } catch (const AppException& failure) {
            end.failure = failure.message;
            end.failureCode = failure.code;
        } catch (...) {
            end.failure = UString("Send job failed");
        }
    }
    return end;
}

void GuardedSpooler::setHandOverEndNotice(std::function<void()> notice)
{
    m_system->setHandOverEndNotice(notice);
    std::lock_guard lock(m_handOversMutex);
    m_endNotice = notice ? std::make_shared<const std::function<void()>>(std::move(notice)) : nullptr;
}

void GuardedSpooler::forgetHandOver(const UString& documentName)
{
    std::lock_guard lock(m_workers->mutex);
    m_workers->calls.emplace_back(
        [system = m_system, documentName](const std::function<void(bool)>& callEnded) {
            try {
                system->forgetHandOver(documentName);
            } catch (...) {
                // Nobody waits for it: what it raised is no answer anybody asked for.
            }
            callEnded(false);
        });
    m_workers->staff(m_workers);
    m_workers->called.notify_one();
}

void GuardedSpooler::keepGivenUpHandOver(const UString& documentName, std::shared_ptr<CallState> call)
{
    std::lock_guard lock(m_handOversMutex);
    auto& kept = m_givenUpHandOvers;
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&documentName](const GivenUpHandOver& h) { return h.name == documentName; }),
               kept.end());
    if (kept.size() >= kMostGivenUpHandOvers)
        kept.erase(kept.begin());
    kept.push_back(GivenUpHandOver{documentName, std::move(call)});
}

bool GuardedSpooler::handOverGivenUpAfterCreation(const UString& documentName)
{
    {
        std::lock_guard lock(m_handOversMutex);
        if (std::any_of(m_givenUpHandOvers.begin(), m_givenUpHandOvers.end(),
                        [&documentName](const GivenUpHandOver& h) { return h.name == documentName; }))
            return true;
    }
    // The guarded spooler's own record of sends that got no answer: kept in memory, asked here.
    return m_system->handOverGivenUpAfterCreation(documentName);
}

UString GuardedSpooler::jobOwner(const UString* printer, std::int32_t jobId)
{
    std::optional<UString> name;
    if (printer != nullptr)
        name = *printer;
    UString owner;
    if (!run([name, jobId](Spooler& system) { return system.jobOwner(name ? &*name : nullptr, jobId); },
             owner))
        raiseUnreachable("Job owner");
    return owner;
}

Spooler::JobSearch GuardedSpooler::findDocumentJob(const UString& documentName, const UString& owner,
                                                   std::int32_t recordedJob)
{
    {
        std::lock_guard lock(m_handOversMutex);
        // Still on its way: its job is the printing system's and its document still arriving.
        for (const InFlightHandOver& h : m_inFlight) {
            std::lock_guard callLock(h.call->mutex);
            if (h.name == documentName && !h.call->done)
                return JobSearch::unknown;
        }
        const auto kept =
            std::find_if(m_givenUpHandOvers.begin(), m_givenUpHandOvers.end(),
                         [&documentName](const GivenUpHandOver& h) { return h.name == documentName; });
        if (kept != m_givenUpHandOvers.end()) {
            // The call's state is held here for as long as its lock is: the erase below may drop
            // the kept entry's, the last one.
            const std::shared_ptr<CallState> call = kept->call;
            std::lock_guard callLock(call->mutex);
            // Still on its way: whatever the printing system answers now may change once it
            // arrives.
            if (!call->done)
                return JobSearch::unknown;
            const bool taken = !call->failure;
            m_givenUpHandOvers.erase(kept);
            // Its late answer took the document: the job is the printing system's.
            if (taken)
                return JobSearch::found;
        }
    }
    if (const std::optional<JobSearch> late = lateAnswer(documentName))
        return *late;
    // Asked once the jobs of the calls before it are created: a job it finds held is released
    // behind them (a restart's documents start in queue order, and the ones before may be on
    // their way already). While the calls before it move, its wait is no silence.
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    const std::shared_ptr<CreationPlace> place = m_turns->take(progress);
    auto givenUp = std::make_shared<std::atomic<bool>>(false);
    Waiting waiting;
    waiting.givenUp = givenUp;
    waiting.progress = progress;
    std::shared_ptr<CallState> call;
    waiting.call = &call;
    JobSearch found = JobSearch::unknown;
    const bool answered = run(
        [documentName, owner, recordedJob, turns = m_turns, place, givenUp](Spooler& system) {
            const TurnPasser passTurn{*turns, place};
            turns->awaitTurn(place, *givenUp);
            return system.findDocumentJob(documentName, owner, recordedJob);
        },
        found, waiting);
    m_turns->pass(place);
    if (answered)
        return found;
    // Its answer may come late (a long walk of the printing system's jobs): kept for the name's
    // next question, which would otherwise walk again.
    if (call) {
        std::lock_guard lock(m_handOversMutex);
        auto& kept = m_givenUpQuestions;
        std::erase_if(kept, [&documentName](const GivenUpHandOver& q) { return q.name == documentName; });
        if (kept.size() >= kMostGivenUpHandOvers)
            kept.erase(kept.begin());
        kept.push_back(GivenUpHandOver{documentName, call});
    }
    return JobSearch::unknown;
}

std::optional<Spooler::JobSearch> GuardedSpooler::lateAnswer(const UString& documentName)
{
    std::lock_guard lock(m_handOversMutex);
    const auto late =
        std::find_if(m_givenUpQuestions.begin(), m_givenUpQuestions.end(),
                     [&documentName](const GivenUpHandOver& q) { return q.name == documentName; });
    if (late == m_givenUpQuestions.end())
        return std::nullopt;
    const auto call = std::static_pointer_cast<GuardedCall<JobSearch>>(late->call);
    std::lock_guard callLock(call->mutex);
    // Still asking: a second question would only walk beside it.
    if (!call->done)
        return JobSearch::unknown;
    m_givenUpQuestions.erase(late);
    if (call->failure || !call->result || *call->result == JobSearch::unknown)
        return std::nullopt;
    return *call->result;
}

std::uint64_t GuardedSpooler::unreachableCount() const
{
    return m_system->unreachableCount() + m_timeouts.load();
}

} // namespace pelrano
