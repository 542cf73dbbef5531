// The printing system's jobs as CupsSpooler asks for them: a job's owner, the job of a hand-over
// by its document name (and the cancel of one left without its document), and what the spooler
// keeps of hand-overs that got no answer.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cups/cups.h>

#include "core/text/app_hooks.h"
#include "framework/text/text_conversion.h"
#include "printing/cups/cups_connection.h"
#include "printing/cups/cups_spooler.h"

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

// Names `user` as the request's user, the one the server weighs it for (none: the thread's user).
std::function<void(ipp_t*)> asUser(const std::string& user)
{
    return [user](ipp_t* request) {
        if (user.empty())
            return;
        ipp_attribute_t* requesting = ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME);
        ippSetString(request, &requesting, 0, user.c_str());
    };
}

// The most answers one search of the server's jobs asks for (each holds up to 500 jobs in CUPS).
constexpr int kMostJobPages = 1000;
// How long the connection of a cancel may take to open.
constexpr int kCancelConnectMillis = 30000;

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
            asUser(user != nullptr ? user : ""));
    return cupsLastError();
}

namespace {

// Gives the held job the priority as `user` on the thread's kept connection (Set-Job-Attributes);
// the status of the answer.
ipp_status_t cupsSetJobPriority(int jobId, const char* user, int priority)
{
    if (cupsThreadConnection() == nullptr)
        return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    ipp_t* request = ippNewRequest(IPP_OP_SET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 user != nullptr && *user != '\0' ? user : cupsUser());
    // The job's group follows the operation's: the server refuses groups out of order.
    ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-priority", priority);
    ippDelete(cupsDoRequest(cupsThreadConnection(), request, "/jobs/"));
    return cupsLastError();
}

// Whether the job's "job-printer-uri" names the printer (a printer or a class).
bool onPrinter(const char* uri, const std::string& printer)
{
    const std::string path = uri != nullptr ? std::string(uri) : std::string();
    const auto endsWith = [&path](const std::string& tail) {
        return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith("/printers/" + printer) || endsWith("/classes/" + printer);
}

// The attributes a question about jobs asks for, and what they say of a job: takes one of them
// into `job`, its hand-over mark into `mark`.
const char* const kMarkedJobAttributes[] = {"job-id",      "document-name-supplied",    kHandOverAttribute,
                                            "job-state",   "job-originating-user-name", "job-printer-uri",
                                            "job-priority"};
void takeJobAttribute(ipp_attribute_t* attribute, const char* name, CupsSpooler::MarkedJob& job,
                      std::string& mark)
{
    const char* value = ippGetString(attribute, 0, nullptr);
    if (std::strcmp(name, "job-id") == 0) {
        job.id = ippGetInteger(attribute, 0);
    } else if (std::strcmp(name, "job-state") == 0) {
        job.state = ippGetInteger(attribute, 0);
    } else if (std::strcmp(name, "job-priority") == 0) {
        job.priority = ippGetInteger(attribute, 0);
    } else if (value != nullptr && std::strcmp(name, "job-originating-user-name") == 0) {
        job.owner = value;
    } else if (value != nullptr && std::strcmp(name, "job-printer-uri") == 0) {
        const char* slash = std::strrchr(value, '/');
        job.printer = slash != nullptr ? slash + 1 : value;
    } else if (value != nullptr && std::strcmp(name, kHandOverAttribute) == 0) {
        mark = value;
    } else if (std::strcmp(name, "document-name-supplied") == 0) {
        // The server names a document once it has arrived whole.
        job.named = true;
        if (value != nullptr)
            job.documentName = value;
    }
}

} // namespace

HeldLine::ReleaseAnswer CupsSpooler::releaseHeld(int jobId, const std::string& owner, int priority)
{
    HeldLine::ReleaseAnswer answer;
    if (priority != 0) {
        const ipp_status_t set = cupsSetJobPriority(jobId, owner.c_str(), priority);
        if (set > IPP_STATUS_OK_CONFLICTING) {
            answer.reason = ustringOfUtf8(cupsLastErrorString());
            answer.kind = isUnreachableStatus(set) || isLostAnswerStatus(set)
                              ? HeldLine::ReleaseAnswer::Kind::noAnswer
                              : HeldLine::ReleaseAnswer::Kind::keptPriority;
            // A job that is not held (any more) is released already, whatever its priority.
            if (set == IPP_STATUS_ERROR_NOT_POSSIBLE)
                answer.kind = HeldLine::ReleaseAnswer::Kind::keptPriority;
            return answer;
        }
    }
    const ipp_status_t status = cupsReleaseJob(jobId, owner.c_str());
    if (status <= IPP_STATUS_OK_CONFLICTING)
        return answer;
    answer.reason = ustringOfUtf8(cupsLastErrorString());
    // The server answers so only for a job that is not held (any more): its owner or an
    // administrator released it, which is what this release was for.
    if (status == IPP_STATUS_ERROR_NOT_POSSIBLE)
        answer.kind = HeldLine::ReleaseAnswer::Kind::notHeld;
    else if (isUnreachableStatus(status) || isLostAnswerStatus(status))
        answer.kind = HeldLine::ReleaseAnswer::Kind::noAnswer;
    else
        answer.kind = HeldLine::ReleaseAnswer::Kind::refused;
    return answer;
}

HeldLine::JobLook CupsSpooler::jobStillWaiting(int jobId, const std::string& owner,
                                               const std::string& printer)
{
    using Stand = HeldLine::JobStand;
    if (cupsThreadConnection() == nullptr)
        return HeldLine::JobLook{Stand::noAnswer, 0};
    const char* const wanted[] = {"job-state", "job-printer-uri", "job-priority"};
    const IppResponse answer =
        askJobs(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", "ipp://localhost/jobs/" + std::to_string(jobId), wanted,
                asUser(owner));
    const ipp_status_t status = cupsLastError();
    if (!answer || isUnreachableStatus(status) || isLostAnswerStatus(status))
        return HeldLine::JobLook{Stand::noAnswer, 0};
    // A refusal or an unknown job: nothing to wait for.
    if (ippGetStatusCode(answer.get()) > IPP_STATUS_OK_CONFLICTING)
        return HeldLine::JobLook{Stand::taken, 0};
    ipp_attribute_t* state = ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM);
    ipp_attribute_t* priority = ippFindAttribute(answer.get(), "job-priority", IPP_TAG_INTEGER);
    const int its = priority != nullptr ? ippGetInteger(priority, 0) : 0;
    // A job moved to another printer prints there: it is no job of this printer's to wait for.
    const char* uri =
        ippGetString(ippFindAttribute(answer.get(), "job-printer-uri", IPP_TAG_URI), 0, nullptr);
    if (!onPrinter(uri, printer))
        return HeldLine::JobLook{Stand::taken, its};
    const bool waits = state != nullptr && ippGetInteger(state, 0) == IPP_JSTATE_PENDING;
    return HeldLine::JobLook{waits ? Stand::waiting : Stand::taken, its};
}

HandOverEnd CupsSpooler::handOverEnd(const UString& documentName)
{
    const HandOverEnd end = m_line.end(documentName);
    // A job found held whose release got no answer is asked for by its name again.
    if (end.stage == HandOverEnd::Stage::failed && end.unreachable)
        keepUnanswered(documentName);
    return end;
}

void CupsSpooler::setHandOverEndNotice(std::function<void()> notice)
{
    m_line.setEndNotice(std::move(notice));
}

void CupsSpooler::forgetHandOver(const UString& documentName)
{
    m_line.forget(documentName);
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
        if (!onPrinter(uri, utf8Of(*printer)))
            return UString();
    }
    // Under job privacy cupsd leaves the owner of other users' jobs out.
    const char* user =
        ippGetString(ippFindAttribute(response.get(), "job-originating-user-name", IPP_TAG_NAME), 0, nullptr);
    if (user == nullptr || std::strcmp(user, "unknown") == 0)
        return UString();
    return ustringOfUtf8(user);
}

std::optional<CupsSpooler::JobWalk> CupsSpooler::walkJobs()
{
    JobWalk walk;
    // The server answers a part of its jobs at a time (CUPS: 500, the oldest first), so the
    // question goes on from the first job the last answer did not hold until an answer holds
    // no job beyond those seen (a server that does not know first-index answers the same part).
    int first = 1;
    int highest = 0;
    const auto askPart = [](int from) {
        return askJobs(
            IPP_OP_GET_JOBS, "printer-uri", "ipp://localhost/", kMarkedJobAttributes, [from](ipp_t* request) {
                ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
                ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-index", from);
            });
    };
    const auto failed = [](const IppResponse& response) {
        return !response || cupsLastError() > IPP_STATUS_OK_CONFLICTING;
    };
    for (int asked = 0; asked < kMostJobPages && !walk.complete; ++asked) {
        IppResponse response = askPart(first);
        // A part that got no answer is asked once more (on a connection opened again when the
        // server closed the kept one): the walk so far is not thrown away for one lost answer.
        if (failed(response) && (isUnreachableStatus(cupsLastError()) || isLostAnswerStatus(cupsLastError())))
            response = askPart(first);
        if (failed(response)) {
            noteFailure();
            return std::nullopt;
        }
        int jobs = 0;
        bool beyond = false;
        MarkedJob job;
        std::string mark;
        // A job's attributes end at the next job's group or at the answer's end.
        const auto endJob = [&] {
            if (!mark.empty())
                walk.jobs[mark].push_back(std::move(job));
            job = MarkedJob();
            mark.clear();
        };
        for (ipp_attribute_t* attribute = ippFirstAttribute(response.get()); attribute != nullptr;
             attribute = ippNextAttribute(response.get())) {
            const char* name = ippGetName(attribute);
            if (name == nullptr) {
                endJob();
                continue;
            }
            takeJobAttribute(attribute, name, job, mark);
            if (std::strcmp(name, "job-id") == 0) {
                ++jobs;
                beyond = beyond || job.id > highest;
                highest = std::max(highest, job.id);
            }
        }
        endJob();
        walk.complete = !beyond;
        first += jobs;
    }
    return walk;
}

std::optional<std::pair<CupsSpooler::MarkedJob, std::string>> CupsSpooler::askJob(int id)
{
    const auto ask = [id] {
        return askJobs(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", "ipp://localhost/jobs/" + std::to_string(id),
                       kMarkedJobAttributes);
    };
    IppResponse response = ask();
    // An answer lost on the kept connection is asked for once more, as a walk's part is.
    if ((!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) &&
        (isUnreachableStatus(cupsLastError()) || isLostAnswerStatus(cupsLastError())))
        response = ask();
    std::pair<MarkedJob, std::string> found;
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        // A job the server no longer keeps has ended; anything else tells nothing.
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            return found;
        noteFailure();
        return std::nullopt;
    }
    for (ipp_attribute_t* attribute = ippFirstAttribute(response.get()); attribute != nullptr;
         attribute = ippNextAttribute(response.get())) {
        const char* name = ippGetName(attribute);
        if (name != nullptr && ippGetGroupTag(attribute) == IPP_TAG_JOB)
            takeJobAttribute(attribute, name, found.first, found.second);
    }
    return found;
}

std::optional<std::pair<std::vector<CupsSpooler::MarkedJob>, bool>>
CupsSpooler::recordedJobs(const std::string& name, int id)
{
    const std::optional<std::pair<MarkedJob, std::string>> job = askJob(id);
    if (!job)
        return std::nullopt;
    std::vector<MarkedJob> jobs;
    if (job->first.id == id && job->second == name)
        jobs.push_back(job->first);
    return std::make_pair(std::move(jobs), true);
}

void CupsSpooler::noteJobChanged(const UString& documentName)
{
    std::lock_guard lock(m_walkMutex);
    // With no walk kept or under way there is nothing it could answer wrongly for.
    if (m_walksUnderWay == 0 && !m_walk)
        return;
    m_changedSinceWalk[utf8Of(documentName)] = ++m_walkStep;
}

std::optional<std::pair<std::vector<CupsSpooler::MarkedJob>, bool>>
CupsSpooler::markedJobs(const std::string& name)
{
    std::unique_lock lock(m_walkMutex);
    const auto now = std::chrono::steady_clock::now();
    if (m_walk && now - m_walkTaken >= kLongestWalkUse) {
        m_walk.reset();
        m_changedSinceWalk.clear();
        m_askedOfWalk.clear();
    }
    const auto created = m_changedSinceWalk.find(name);
    const bool answers = m_walk && m_askedOfWalk.count(name) == 0 &&
                         (created == m_changedSinceWalk.end() || created->second <= m_walkBegun);
    if (!answers) {
        const std::uint64_t begun = ++m_walkStep;
        ++m_walksUnderWay;
        lock.unlock();
        std::optional<JobWalk> walk = walkJobs();
        lock.lock();
        --m_walksUnderWay;
        if (!walk)
            return std::nullopt;
        const auto marked = walk->jobs.find(name);
        std::vector<MarkedJob> jobs;
        if (marked != walk->jobs.end()) {
            jobs = std::move(marked->second);
            walk->jobs.erase(marked);
        }
        const bool complete = walk->complete;
        // Kept unless a walk that began later is kept already.
        if (!m_walk || begun > m_walkBegun) {
            m_walk = std::move(walk);
            m_walkBegun = begun;
            m_walkTaken = now;
            m_askedOfWalk.clear();
            std::erase_if(m_changedSinceWalk, [begun](const auto& c) { return c.second <= begun; });
            m_askedOfWalk.insert(name);
        }
        return std::make_pair(std::move(jobs), complete);
    }
    std::vector<MarkedJob> jobs;
    const auto marked = m_walk->jobs.find(name);
    if (marked != m_walk->jobs.end()) {
        jobs = std::move(marked->second);
        m_walk->jobs.erase(marked);
    }
    m_askedOfWalk.insert(name);
    return std::make_pair(std::move(jobs), m_walk->complete);
}

CupsSpooler::OurJobs CupsSpooler::ourJobs(const std::vector<MarkedJob>& candidates, const std::string& wanted,
                                          const std::string& expected, std::int32_t recordedJob)
{
    // A job of ours of the name that was cancelled or aborted printed nothing: only one that was
    // not counts as the document's print. A job is ours by the id the start recorded when there is
    // one: the document name and the mark are there for every local user to read and to give a
    // job of their own. Without it, by the hand-over's mark, which the service sets at the job's
    // creation, and its owner, where the server shows it, the expected one.
    OurJobs ours;
    for (const MarkedJob& candidate : candidates) {
        const bool shown = !candidate.owner.empty() && candidate.owner != "unknown";
        if (recordedJob != 0 ? candidate.id != recordedJob : shown && candidate.owner != expected)
            continue;
        const bool itsDocument = candidate.named && candidate.documentName == wanted;
        if (itsDocument && candidate.state != IPP_JSTATE_CANCELED && candidate.state != IPP_JSTATE_ABORTED)
            ours.found = true;
        if (itsDocument && candidate.state == IPP_JSTATE_HELD)
            ours.held.push_back(LeftJob{candidate.id, candidate.printer});
        if (itsDocument && candidate.state == IPP_JSTATE_PENDING)
            ours.waiting.push_back(LeftJob{candidate.id, candidate.printer, candidate.priority});
        if (!candidate.named && candidate.state < IPP_JSTATE_CANCELED)
            ours.unfinished.push_back(LeftJob{candidate.id, candidate.printer});
    }
    return ours;
}

int CupsSpooler::cancelAsOwner(int jobId, const std::string& owner)
{
    // A refusal makes libcups authenticate as this process's user, and the kept connection would
    // carry that user into the jobs that follow on it: the cancel goes on a connection of its own.
    http_t* own = cupsOwnConnection(kCancelConnectMillis);
    if (own == nullptr)
        return kNoConnection;
    const char* const none[] = {"job-id"};
    askJobs(
        IPP_OP_CANCEL_JOB, "job-uri", "ipp://localhost/jobs/" + std::to_string(jobId), none,
        [&owner](ipp_t* request) {
            ipp_attribute_t* user = ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME);
            ippSetString(request, &user, 0, owner.c_str());
        },
        own);
    httpClose(own);
    return cupsLastError();
}

bool CupsSpooler::cancelUnfinished(const std::vector<LeftJob>& jobs, const std::string& owner)
{
    for (const LeftJob& job : jobs) {
        // As its owner, the one the document's jobs go as, whom the server allows to cancel it. A
        // job that cannot be cancelled has no document to print all the same.
        const int cancelled = cancelAsOwner(job.id, owner);
        if (cancelled == kNoConnection ||
            (cancelled > IPP_STATUS_OK_CONFLICTING && isUnreachableStatus(cancelled))) {
            noteFailure();
            return false;
        }
        // The server's policy may refuse this process the cancel of a job owned by another user
        // (Debian's stock policy does for an unprivileged service): the job holds no document and
        // is left to the server, said once.
        if (cancelled > IPP_STATUS_OK_CONFLICTING && noteCancelRefused(job.id)) {
            const char* reason = cupsLastErrorString();
            std::string line =
                "A job left without its document could not be cancelled, job " + std::to_string(job.id) +
                ": " + (reason != nullptr ? reason : ippErrorString(static_cast<ipp_status_t>(cancelled))) +
                "; the printing system keeps it";
            logCoreLine(line);
        }
    }
    return true;
}

bool CupsSpooler::cancelUnclaimedJobs(std::vector<CreatedJob>& created,
                                      const std::vector<std::string>& claimed)
{
    std::vector<CreatedJob> left;
    for (std::size_t i = 0; i < created.size(); ++i) {
        const CreatedJob& job = created[i];
        const std::string owner = job.owner.isEmpty() ? std::string(cupsUser()) : utf8Of(job.owner);
        const char* const attributes[] = {"job-state", kHandOverAttribute};
        const IppResponse response =
            askJobs(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", "ipp://localhost/jobs/" + std::to_string(job.id),
                    attributes, asUser(owner));
        if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
            // A job the server no longer keeps has ended.
            if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
                continue;
            noteFailure();
            left.insert(left.end(), created.begin() + static_cast<std::ptrdiff_t>(i), created.end());
            created = std::move(left);
            return false;
        }
        const char* mark =
            ippGetString(ippFindAttribute(response.get(), kHandOverAttribute, IPP_TAG_ZERO), 0, nullptr);
        const int state = ippGetInteger(ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM), 0);
        const std::string name = utf8Of(job.name);
        if (mark == nullptr || name != mark || state >= IPP_JSTATE_CANCELED)
            continue;
        if (state != IPP_JSTATE_HELD || std::find(claimed.begin(), claimed.end(), name) != claimed.end()) {
            left.push_back(job);
            continue;
        }
        // Held, and no queued document will ever ask for it: nothing would release it.
        const int cancelled = cancelAsOwner(job.id, owner);
        if (cancelled == kNoConnection ||
            (cancelled > IPP_STATUS_OK_CONFLICTING && isUnreachableStatus(cancelled))) {
            noteFailure();
            left.insert(left.end(), created.begin() + static_cast<std::ptrdiff_t>(i), created.end());
            created = std::move(left);
            return false;
        }
        const char* reason = cupsLastErrorString();
        logCoreLine(cancelled <= IPP_STATUS_OK_CONFLICTING
                        ? "A held job that no queued document claims was cancelled, job " +
                              std::to_string(job.id)
                        : "A held job that no queued document claims could not be cancelled, job " +
                              std::to_string(job.id) + ": " + (reason != nullptr ? reason : "refused") +
                              "; the printing system keeps it");
    }
    created = std::move(left);
    return true;
}

Spooler::JobSearch CupsSpooler::findDocumentJob(const UString& documentName, const UString& owner,
                                                std::int32_t recordedJob)
{
    const std::string wanted = utf8Of(documentName);
    // The user the document's jobs went as: the only owner a job of it can have.
    const std::string expected = owner.isEmpty() ? std::string(cupsUser()) : utf8Of(owner);
    // Only the job of a recorded id counts (ourJobs): it is asked for alone, where a walk of the
    // server's whole list (thousands of kept jobs) takes seconds.
    const auto marked = recordedJob != 0 ? recordedJobs(wanted, recordedJob) : markedJobs(wanted);
    if (!marked)
        return JobSearch::unknown;
    const auto& [candidates, complete] = *marked;
    const OurJobs ours = ourJobs(candidates, wanted, expected, recordedJob);
    if (ours.found) {
        // Released in the turn of its place in its printer's line, behind the jobs before it;
        // the document's hand-over ends with the release (handOverEnd).
        // One released and still waiting to print goes before the printer's older jobs found held
        // after it, as in the line that released it.
        for (const LeftJob& waiting : ours.waiting)
            m_line.foundWaiting(waiting.printer, waiting.id, expected, waiting.priority);
        for (const LeftJob& kept : ours.held)
            m_line.foundHeld(kept.printer, kept.id, expected, documentName);
        forgetUnanswered(documentName);
        return JobSearch::found;
    }
    // A server that never runs out of jobs tells nothing.
    if (!complete)
        return JobSearch::unknown;
    // A job created for the hand-over whose document never arrived whole (the sender stopped
    // midway) cannot print: it is cancelled before the document goes again, so that it does not
    // wait in the server beside the job that does.
    if (!cancelUnfinished(ours.unfinished, expected))
        return JobSearch::unknown;
    // The document goes again: its printer's line keeps its place for that try, so that the jobs
    // of the documents after it found held meanwhile (a restart asks in queue order) go after it.
    for (const LeftJob& left : ours.unfinished)
        m_line.keepPlace(left.printer, documentName);
    forgetUnanswered(documentName);
    return JobSearch::none;
}

} // namespace pelrano
