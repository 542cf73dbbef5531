// The printing system's jobs as CupsSpooler asks for them: a job's owner, the job of a hand-over
// by its document name (and the cancel of one left without its document), and what the spooler
// keeps of hand-overs that got no answer.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <cups/cups.h>

#include "core/text/app_hooks.h"
#include "framework/text/text_conversion.h"
#include "printing/cups_connection.h"
#include "printing/cups_spooler.h"

namespace pelrano {

namespace {

using IppResponse = std::unique_ptr<ipp_t, void (*)(ipp_t*)>;

// Sends the job request to the server as this thread's user, naming its target (`uriName`:
// "printer-uri" or "job-uri") and the two attributes wanted back, with `extra` added first, on
// `http` (null: the thread's kept connection); the answer (null when none came).
template <std::size_t Count>
IppResponse askJobs(ipp_op_t operation, const char* uriName, const std::string& uri,
                    const char* const (&wanted)[Count], const std::function<void(ipp_t*)>& extra = {},
                    http_t* http = nullptr)
{
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (extra)
        extra(request);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(Count), nullptr, wanted);
    return IppResponse(cupsDoRequest(http != nullptr ? http : cupsThreadConnection(), request, "/"),
                       ippDelete);
}

// The most answers one search of the server's jobs asks for (each holds up to 500 jobs in CUPS).
constexpr int kMostJobPages = 1000;
// How long the connection of a cancel may take to open.
constexpr int kCancelConnectMillis = 30000;

// How often a job waiting for its release looks whether the jobs before it still move.
constexpr auto kTurnLook = std::chrono::seconds(1);

} // namespace

ipp_status_t cupsReleaseJob(int jobId, const char* user)
{
    // On the thread's kept connection, which is idle between calls: should the server ask for
    // credentials, libcups authenticates on it, and the next call opens another (a connection
    // that authenticated is never kept).
    if (cupsThreadConnection() == nullptr)
        return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    const char* const none[] = {"job-id"};
    askJobs(IPP_OP_RELEASE_JOB, "job-uri", "ipp://localhost/jobs/" + std::to_string(jobId), none,
            [user](ipp_t* request) {
                if (user == nullptr || *user == '\0')
                    return;
                ipp_attribute_t* requesting = ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME);
                ippSetString(request, &requesting, 0, user);
            });
    return cupsLastError();
}

struct CupsSpooler::HeldJob {
    enum class Stage { sending, arrived, released, failed };
    int id = 0;
    // The user the job went as, whom the server lets release it.
    std::string owner;
    Stage stage = Stage::sending;
    std::shared_ptr<std::atomic<std::uint64_t>> progress;
    ipp_status_t status = IPP_STATUS_OK;
    UString reason;
};

std::shared_ptr<CupsSpooler::HeldJob>
CupsSpooler::joinLine(const std::string& printer, int jobId,
                      std::shared_ptr<std::atomic<std::uint64_t>> progress)
{
    auto held = std::make_shared<HeldJob>();
    held->id = jobId;
    held->owner = cupsUser();
    held->progress = std::move(progress);
    std::lock_guard lock(m_heldMutex);
    m_held[printer].push_back(held);
    return held;
}

void CupsSpooler::leaveLine(const std::string& printer, const std::shared_ptr<HeldJob>& held)
{
    {
        std::lock_guard lock(m_heldMutex);
        auto& line = m_held[printer];
        line.erase(std::remove(line.begin(), line.end(), held), line.end());
        if (line.empty())
            m_held.erase(printer);
        m_heldChanged.notify_all();
    }
    releaseArrived(printer);
}

bool CupsSpooler::inLine(int jobId)
{
    std::lock_guard lock(m_heldMutex);
    for (const auto& [printer, line] : m_held)
        if (std::any_of(line.begin(), line.end(), [jobId](const auto& held) { return held->id == jobId; }))
            return true;
    return false;
}

void CupsSpooler::releaseArrived(const std::string& printer)
{
    // One walk at a time: a job is released only after every job before it, so the server never
    // has a later job pending before an earlier one.
    std::lock_guard walk(m_releaseMutex);
    for (;;) {
        std::shared_ptr<HeldJob> front;
        {
            std::lock_guard lock(m_heldMutex);
            const auto line = m_held.find(printer);
            if (line == m_held.end() || line->second.empty() ||
                line->second.front()->stage != HeldJob::Stage::arrived)
                return;
            front = line->second.front();
        }
        const ipp_status_t status = cupsReleaseJob(front->id, front->owner.c_str());
        std::lock_guard lock(m_heldMutex);
        front->status = status;
        front->stage =
            status <= IPP_STATUS_OK_CONFLICTING ? HeldJob::Stage::released : HeldJob::Stage::failed;
        if (front->stage == HeldJob::Stage::failed)
            front->reason = ustringOfUtf8(cupsLastErrorString());
        auto& line = m_held[printer];
        line.erase(std::remove(line.begin(), line.end(), front), line.end());
        if (line.empty())
            m_held.erase(printer);
        m_heldChanged.notify_all();
    }
}

bool CupsSpooler::releaseInTurn(const std::string& printer, const std::shared_ptr<HeldJob>& held,
                                const SpoolJob& job, bool& refused, UString& reason)
{
    {
        std::lock_guard lock(m_heldMutex);
        held->stage = HeldJob::Stage::arrived;
    }
    releaseArrived(printer);
    // The progress of the jobs before this one: while they move, this one's wait is no silence.
    const auto ahead = [&] {
        std::uint64_t sum = 0;
        const auto line = m_held.find(printer);
        if (line == m_held.end())
            return sum;
        for (const auto& before : line->second) {
            if (before == held)
                break;
            if (before->progress)
                sum += before->progress->load();
        }
        return sum;
    };
    // Only a wait for the jobs before it: its thread serves nothing meanwhile.
    struct WaitingTurn {
        const SpoolJob& job;
        bool waiting = false;
        void set(bool now)
        {
            if (now != waiting && job.onWaitingTurn)
                job.onWaitingTurn(now);
            waiting = now;
        }
        ~WaitingTurn() { set(false); }
    } waitingTurn{job};
    std::unique_lock lock(m_heldMutex);
    if (held->stage == HeldJob::Stage::arrived) {
        lock.unlock();
        waitingTurn.set(true);
        lock.lock();
    }
    std::uint64_t seen = ahead();
    while (held->stage == HeldJob::Stage::arrived) {
        m_heldChanged.wait_for(lock, kTurnLook);
        const std::uint64_t now = ahead();
        if (now != seen && held->progress)
            held->progress->fetch_add(1);
        seen = now;
    }
    if (held->stage == HeldJob::Stage::released)
        return true;
    refused = !isUnreachableStatus(held->status);
    reason = held->reason;
    return false;
}

void CupsSpooler::keepUnanswered(const UString& documentName)
{
    std::lock_guard lock(m_mutex);
    m_unanswered.erase(std::remove(m_unanswered.begin(), m_unanswered.end(), documentName),
                       m_unanswered.end());
    if (m_unanswered.size() >= kMostUnanswered)
        m_unanswered.erase(m_unanswered.begin());
    m_unanswered.push_back(documentName);
}

void CupsSpooler::forgetUnanswered(const UString& documentName)
{
    std::lock_guard lock(m_mutex);
    m_unanswered.erase(std::remove(m_unanswered.begin(), m_unanswered.end(), documentName),
                       m_unanswered.end());
}

bool CupsSpooler::noteCancelRefused(int jobId)
{
    std::lock_guard lock(m_mutex);
    if (std::find(m_cancelRefused.begin(), m_cancelRefused.end(), jobId) != m_cancelRefused.end())
        return false;
    if (m_cancelRefused.size() >= kMostUnanswered)
        m_cancelRefused.erase(m_cancelRefused.begin());
    m_cancelRefused.push_back(jobId);
    return true;
}

bool CupsSpooler::handOverGivenUpAfterCreation(const UString& documentName)
{
    std::lock_guard lock(m_mutex);
    return std::find(m_unanswered.begin(), m_unanswered.end(), documentName) != m_unanswered.end();
}

UString CupsSpooler::jobOwner(const UString* printer, std::int32_t jobId)
{
    // The one job is asked for: the printer's whole list (every job it keeps, the completed ones
    // too) grows with each job sent, and so would the time of every print's look-up.
    const char* const attributes[] = {"job-originating-user-name", "job-printer-uri"};
    const IppResponse response = askJobs(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri",
                                         "ipp://localhost/jobs/" + std::to_string(jobId), attributes);
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        // A job the server no longer keeps has no owner to tell; anything else is a failure.
        if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
            noteFailure();
        return UString();
    }
    if (printer != nullptr) {
        // The job counts only when it is the named printer's (a printer or a class).
        const char* uri =
            ippGetString(ippFindAttribute(response.get(), "job-printer-uri", IPP_TAG_URI), 0, nullptr);
        const std::string name = utf8Of(*printer);
        const std::string path = uri != nullptr ? std::string(uri) : std::string();
        const auto endsWith = [&path](const std::string& tail) {
            return path.size() >= tail.size() &&
                   path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (!endsWith("/printers/" + name) && !endsWith("/classes/" + name))
            return UString();
    }
    // Under job privacy cupsd leaves the owner of other users' jobs out.
    const char* user =
        ippGetString(ippFindAttribute(response.get(), "job-originating-user-name", IPP_TAG_NAME), 0, nullptr);
    if (user == nullptr || std::strcmp(user, "unknown") == 0)
        return UString();
    return ustringOfUtf8(user);
}

Spooler::JobSearch CupsSpooler::findDocumentJob(const UString& documentName)
{
    const std::string wanted = utf8Of(documentName);
    const char* const attributes[] = {"job-id",    "document-name-supplied",    kHandOverAttribute,
                                      "job-state", "job-originating-user-name", kHandOverOwnerAttribute};
    // A job created for the hand-over whose document never arrived whole (the sender stopped
    // midway): it cannot print, and is cancelled before the document goes again, so that it
    // does not wait in the server beside the job that does.
    struct Unfinished {
        int id = 0;
        std::string owner;
    };
    std::vector<Unfinished> unfinished;
    // Jobs of the name whose document arrived whole, still held: their release was never made.
    std::vector<Unfinished> held;
    struct Job {
        int id = 0;
        bool named = false;
        bool ours = false;
        // Its document went under the name.
        bool found = false;
        int state = 0;
        std::string owner;
        // The user it went as, carried by the job itself.
        std::string handOverOwner;
    };
    // A job of the name that was cancelled or aborted printed nothing: only one that was not
    // counts as the document's print.
    bool found = false;
    // The server answers a part of its jobs at a time (CUPS: 500, the oldest first), so the
    // question goes on from the first job the last answer did not hold until an answer holds
    // no job beyond those seen (a server that does not know first-index answers the same part).
    int first = 1;
    int highest = 0;
    bool complete = false;
    for (int asked = 0; asked < kMostJobPages && !complete; ++asked) {
        const IppResponse response =
            askJobs(IPP_OP_GET_JOBS, "printer-uri", "ipp://localhost/", attributes, [first](ipp_t* request) {
                ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
                ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-index", first);
            });
        if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
            noteFailure();
            return JobSearch::unknown;
        }
        int jobs = 0;
        bool beyond = false;
        Job job;
        // A job's attributes end at the next job's group or at the answer's end.
        const auto endJob = [&] {
            if (job.found && job.state != IPP_JSTATE_CANCELED && job.state != IPP_JSTATE_ABORTED)
                found = true;
            if (job.found && job.ours && job.state == IPP_JSTATE_HELD)
                held.push_back(
                    Unfinished{job.id, !job.handOverOwner.empty() ? job.handOverOwner : job.owner});
            if (job.ours && !job.named && job.state < IPP_JSTATE_CANCELED)
                unfinished.push_back(
                    Unfinished{job.id, !job.handOverOwner.empty() ? job.handOverOwner : job.owner});
            job = Job();
        };
        for (ipp_attribute_t* attribute = ippFirstAttribute(response.get()); attribute != nullptr;
             attribute = ippNextAttribute(response.get())) {
            const char* name = ippGetName(attribute);
            if (name == nullptr) {
                endJob();
                continue;
            }
            const char* value = ippGetString(attribute, 0, nullptr);
            if (std::strcmp(name, "job-id") == 0) {
                ++jobs;
                job.id = ippGetInteger(attribute, 0);
                beyond = beyond || job.id > highest;
                highest = std::max(highest, job.id);
            } else if (std::strcmp(name, "job-state") == 0) {
                job.state = ippGetInteger(attribute, 0);
            } else if (value != nullptr && std::strcmp(name, "job-originating-user-name") == 0) {
                job.owner = value;
            } else if (value != nullptr && std::strcmp(name, kHandOverOwnerAttribute) == 0) {
                job.handOverOwner = value;
            } else if (value != nullptr && wanted == value) {
                job.found = job.found || std::strcmp(name, "document-name-supplied") == 0;
                job.ours = job.ours || std::strcmp(name, kHandOverAttribute) == 0;
            }
            // The server names a document once it has arrived whole.
            if (std::strcmp(name, "document-name-supplied") == 0)
                job.named = true;
        }
        endJob();
        if (found) {
            for (const Unfinished& job : held) {
                // One still in this spooler's line is released in its turn.
                if (inLine(job.id))
                    continue;
                const ipp_status_t released =
                    cupsReleaseJob(job.id, job.owner == "unknown" ? nullptr : job.owner.c_str());
                if (released > IPP_STATUS_OK_CONFLICTING && isUnreachableStatus(released)) {
                    noteFailure();
                    return JobSearch::unknown;
                }
                if (released > IPP_STATUS_OK_CONFLICTING) {
                    // Refused: the job never prints, so the document goes again.
                    logCoreLine("A held job of a hand-over could not be released, job " +
                                std::to_string(job.id) + ": " + cupsLastErrorString() +
                                "; the document prints again");
                    forgetUnanswered(documentName);
                    return JobSearch::none;
                }
            }
            forgetUnanswered(documentName);
            return JobSearch::found;
        }
        complete = !beyond;
        first += jobs;
    }
    // A server that never runs out of jobs tells nothing.
    if (!complete)
        return JobSearch::unknown;
    for (const Unfinished& job : unfinished) {
        // As its owner, whom the server allows to cancel it (under job privacy it may not name
        // the owner: then as this process's user). A job that cannot be cancelled has no
        // document to print all the same. The cancel goes on a connection of its own: a refusal
        // makes libcups authenticate as this process's user, and the kept connection would carry
        // that user into the jobs that follow on it.
        const char* const none[] = {"job-id"};
        http_t* own = cupsOwnConnection(kCancelConnectMillis);
        if (own == nullptr) {
            noteFailure();
            return JobSearch::unknown;
        }
        askJobs(
            IPP_OP_CANCEL_JOB, "job-uri", "ipp://localhost/jobs/" + std::to_string(job.id), none,
            [&job](ipp_t* request) {
                if (job.owner.empty() || job.owner == "unknown")
                    return;
                ipp_attribute_t* user = ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME);
                ippSetString(request, &user, 0, job.owner.c_str());
            },
            own);
        httpClose(own);
        const ipp_status_t cancelled = cupsLastError();
        if (cancelled > IPP_STATUS_OK_CONFLICTING && isUnreachableStatus(cancelled)) {
            noteFailure();
            return JobSearch::unknown;
        }
        // The server's policy may refuse this process the cancel of a job owned by another user
        // (Debian's stock policy does for an unprivileged service): the job holds no document and
        // is left to the server, said once.
        if (cancelled > IPP_STATUS_OK_CONFLICTING && noteCancelRefused(job.id)) {
            std::string line = "A job left without its document could not be cancelled, job " +
                               std::to_string(job.id) + ": " + cupsLastErrorString() +
                               "; the printing system keeps it";
            logCoreLine(line);
        }
    }
    forgetUnanswered(documentName);
    return JobSearch::none;
}

} // namespace pelrano
