#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/text/app_hooks.h"
#include "printing/cups/held_line.h"
#include "printing/cups/spooler.h"

namespace pelrano {

struct KeptDestination;

// The printing system through libcups: the server named by CUPS_SERVER (or the client
// configuration), its destinations and the IPP attributes each one reports. The calls of one
// thread share one connection to the server, kept from call to call and opened again when the
// server closed it (or after a job failed on it, or once libcups authenticated on it: the
// credentials it keeps there would make later jobs their user's; a cancel that the server's policy
// may refuse goes on a connection of its own). Each call frees what else it asked for before
// returning, apart from the destination jobs are sent to (its IPP information, two questions to
// the server): that is kept for the jobs of one queue pass (beginQueuePass drops it) and dropped
// when a job to it fails. A document goes from its file into the connection's socket by
// sendfile, so its bytes are copied once on their way (through libcups's buffer on an encrypted
// connection). Every wait on the kept connection (a write the socket does not take, an answer
// that does not come) is looked at again each second: a send ends once its caller has given up
// (SpoolJob::givenUp), and any call once nothing has moved for a minute, so a connection that
// stops answering never holds its thread for good.
//
// A printer's jobs print in the order they were created although their documents are sent side
// by side: each is created held (job-hold-until "indefinite"), so the server never picks it, and
// released (Release-Job, as its owner) once its document and the
// document of every job created before it for that printer arrived whole (HeldLine). A job whose
// send failed (cancelled, or kept to be asked for by its name) keeps its document's place: the jobs
// behind it stay held until the document's next try is released first, or until the document
// will not try again (forgetHandOver). The send of a job answers only once its job was released,
// so a hand-over that succeeded leaves no held job behind; a release that got no answer is asked
// for by the name like a send without one. The kept
// destinations are under a lock and the count of unreachable failures is atomic, so any thread may use it.
class CupsSpooler : public Spooler {
public:
    bool listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error) override;
    UString defaultPrinterName() override;
    bool describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error) override;
    bool findMedia(const UString& printer, double widthMm, double lengthMm, PrinterMedia& out) override;
    std::int32_t submitDocument(const SpoolJob& job) override;
    // Asks for the one job (Get-Job-Attributes): the answer does not grow with the jobs the
    // printer keeps.
    UString jobOwner(const UString* printer, std::int32_t jobId) override;
    // Asks for the "document-name-supplied" of every job (Get-Jobs of all printers, which-jobs
    // all, one part after another from its first-index): that attribute is not among those
    // Debian's stock job privacy hides from other users. A job of the hand-over whose document
    // never arrived whole (left by a send that got no answer, a restart of the server) is
    // cancelled as its owner, the one the document's jobs go as (`owner`); where the server's
    // policy refuses that (another owner's job for an unprivileged service), the refusal is logged
    // once with the job's id and the job left to the server. A job of the name whose document
    // arrived whole but that is still held (the service stopped before its turn came) is released
    // as that owner, in the turn of its place in its printer's line: the document's hand-over ends
    // with that release (handOverEnd). With the id recorded for the start (`recordedJob`), only the
    // job of that id counts. Without one, only jobs with the hand-over's mark count, and of those
    // only the ones whose owner, where the server shows it, is the expected one: a job nobody
    // marked names no one, and the owner is never written into an attribute every user may read.
    // One walk of the jobs answers every name asked after it (a restart's documents) once, for at
    // most kLongestWalkUse, unless a job of the name may have been created or changed since it began.
    JobSearch findDocumentJob(const UString& documentName, const UString& owner,
                              std::int32_t recordedJob) override;
    std::uint64_t unreachableCount() const override { return m_unreachable.load(); }
    std::uint64_t notRunningCount() const override { return m_notRunning.load(); }
    // A connection to the server made and closed within kBackLookMillis.
    bool answers() override;
    // A hand-over under the name whose job was created but whose send got no answer (the
    // connection failed or stopped answering; the printing system may hold the whole document):
    // until findDocumentJob has answered for the name, at most kMostUnanswered names. Asks
    // nothing of the server.
    bool handOverGivenUpAfterCreation(const UString& documentName) override;
    static constexpr std::size_t kMostUnanswered = 64;
    // Drops the kept destinations; asks nothing of the server.
    void beginQueuePass() override;
    // The release of a job found held by findDocumentJob, from the printers' lines (HeldLine::end);
    // asks nothing of the server. A release that got no answer is asked for by its name again
    // (handOverGivenUpAfterCreation).
    HandOverEnd handOverEnd(const UString& documentName) override;
    void setHandOverEndNotice(std::function<void()> notice) override;
    // The document's empty places in the printers' lines go (HeldLine::forget).
    void forgetHandOver(const UString& documentName) override;
    // Whether a printer's line keeps an empty place for the document's next try
    // (HeldLine::keepsPlaceFor); asks nothing of the server.
    bool keepsPlaceFor(const UString& documentName) override { return m_line.keepsPlaceFor(documentName); }
    bool keepsPlaces() override { return m_line.keepsPlaces(); }
    // Each job is asked for as its recorded owner (who is shown its attributes under job privacy).
    bool cancelUnclaimedJobs(std::vector<CreatedJob>& created,
                             const std::vector<std::string>& claimed) override;

    // Whether an IPP status says the system or the printer cannot be reached for now.
    static bool isUnreachableStatus(int status);
    // Whether a failed request's status says that no answer came for it (rather than a refusal
    // the server answered): the request may have been carried out.
    static bool isLostAnswerStatus(int status);

    // Whether the released job still waits to print on the printer, was taken (printing, ended,
    // unknown, moved to another printer), or no answer came; with its priority. Asked as `owner`
    // on the calling thread's connection.
    static HeldLine::JobLook jobStillWaiting(int jobId, const std::string& owner, const std::string& printer);

    // How long one walk of the server's jobs answers findDocumentJob for the names it saw.
    static constexpr std::chrono::seconds kLongestWalkUse{120};

    // One of the server's jobs that carries the hand-over's mark, as a walk of the jobs saw it.
    struct MarkedJob {
        int id = 0;
        // Its "document-name-supplied", which the server gives once the document arrived whole.
        std::string documentName;
        bool named = false;
        int state = 0;
        // Its "job-priority" (0: not told).
        int priority = 0;
        // Its owner where the server shows it (job privacy hides it from an unprivileged service).
        std::string owner;
        // The printer's queue name.
        std::string printer;
    };
    struct JobWalk {
        // By the mark's value, the hand-over name.
        std::map<std::string, std::vector<MarkedJob>> jobs;
        // It reached the server's last job.
        bool complete = false;
    };

protected:
    // What cancelAsOwner answers when no connection to the server could be opened.
    static constexpr int kNoConnection = -1;
    // Cancels the job as `owner` (Cancel-Job, requesting-user-name) on a connection of its own;
    // the server's IPP status, kNoConnection when it could not be reached.
    virtual int cancelAsOwner(int jobId, const std::string& owner);
    // Walks the server's jobs (Get-Jobs of all printers, which-jobs all, one part after another
    // from its first-index) and keeps the marked ones; nothing when the server does not answer.
    virtual std::optional<JobWalk> walkJobs();
    // The job of the id as the server shows it (Get-Job-Attributes), with the hand-over name it
    // is marked with; a job the server no longer keeps is one of id 0; nothing when the server
    // does not answer.
    virtual std::optional<std::pair<MarkedJob, std::string>> askJob(int id);
    // A job of the name may have been created or changed by this process (its document sent, its
    // release or cancel): a walk that began before does not answer for the name.
    void noteJobChanged(const UString& documentName);

private:
    enum class Failure { refused, unreachable, notRunning };
    // Counts the failure when the last libcups status is one of isUnreachableStatus, or when
    // the server cannot be connected to (notRunning); says which.
    Failure noteFailure();
    [[noreturn]] void raiseSpoolError(const char* step);
    // The same for a step after the job was created: the job is cancelled first, so that no
    // half job waits in the server while the caller tries again (cancelLeftJob).
    [[noreturn]] void raiseSpoolError(const char* step, const char* printer, int jobId,
                                      const UString& documentName);
    // A job given up by its caller: cancelled (cancelLeftJob) when it was created.
    [[noreturn]] void raiseGivenUp(const char* printer, int jobId, const UString& documentName);
    // Cancels a job left without its document. When the server does not take the cancel (it is
    // restarting, or refuses), the job is named in the log, and a named hand-over is kept to be
    // asked for by its name (handOverGivenUpAfterCreation), whose question cancels it then.
    void cancelLeftJob(const char* printer, int jobId, const UString& documentName);
    // The printer is not there: raises as submitDocument does.
    [[noreturn]] void raiseNoPrinter(const SpoolJob& job);
    struct JobSend;
    // Starts the job's document, sends it from `file` and reads the server's answer; raises as
    // submitDocument does, the job cancelled or kept to be asked for by its name.
    void sendWhole(const JobSend& send, int file, std::int64_t size);
    // Waits for the job's release in its printer's line; raises when it did not come.
    void awaitReleased(const JobSend& send, const std::shared_ptr<HeldLine::Place>& held);

    // The kept destination of the printer, looked up now when none is kept (a destination that
    // cannot be found is not kept).
    std::shared_ptr<const KeptDestination> jobDestination(const std::string& printer);
    void forgetDestination(const std::string& printer);
    // A step after the job was created that got no answer: counted as unreachable, the hand-over
    // kept to be asked for by its name (a job without one is cancelled), and the reason says so.
    [[noreturn]] void raiseNoAnswer(const char* step, const char* printer, int jobId, const SpoolJob& job,
                                    int error);
    // A step after the job was created that the server refused with the reason (counted as
    // unreachable when the reason says it cannot take jobs for now): the job is cancelled.
    [[noreturn]] void raiseRefused(const char* step, const char* printer, int jobId, const SpoolJob& job,
                                   const UString& reason, bool unreachable);
    // The marked jobs of the name, from the kept walk where it answers for the name, else from a
    // new walk, which is kept for the names that follow; nothing when the server does not answer.
    std::optional<std::pair<std::vector<MarkedJob>, bool>> markedJobs(const std::string& name);
    // The same for a document whose start recorded its job's id: that job alone, when it carries
    // the name's mark (askJob).
    std::optional<std::pair<std::vector<MarkedJob>, bool>> recordedJobs(const std::string& name, int id);
    // A job of the name by its id and printer's queue name.
    struct LeftJob {
        int id = 0;
        std::string printer;
        int priority = 0;
    };
    // Of the marked jobs of the name, those that are ours (by `recordedJob` when it is not 0, else
    // by the owner where the server shows it): whether one counts as the document's print, the
    // ones whose document arrived whole but that are still held, the ones released that still wait
    // to print, and the ones whose document never arrived.
    struct OurJobs {
        bool found = false;
        std::vector<LeftJob> held;
        std::vector<LeftJob> waiting;
        std::vector<LeftJob> unfinished;
    };
    static OurJobs ourJobs(const std::vector<MarkedJob>& candidates, const std::string& wanted,
                           const std::string& expected, std::int32_t recordedJob);
    // Cancels each job as `owner`, a refusal logged once with the job's id; false, counted as a
    // failure, when the server could not be reached.
    bool cancelUnfinished(const std::vector<LeftJob>& jobs, const std::string& owner);
    void keepUnanswered(const UString& documentName);
    void forgetUnanswered(const UString& documentName);
    // True the first time a cancel of the job was refused.
    bool noteCancelRefused(int jobId);
    // Sends the job to the destination, its document from `file` (open, of `size` bytes); raises
    // as submitDocument does.
    std::int32_t submitTo(const KeptDestination& destination, const SpoolJob& job, int file,
                          std::int64_t size);

    // Releases the job as its owner, given the priority first unless it is 0, and says how that
    // ended.
    HeldLine::ReleaseAnswer releaseHeld(int jobId, const std::string& owner, int priority);

    std::atomic<std::uint64_t> m_unreachable{0};
    std::atomic<std::uint64_t> m_notRunning{0};
    HeldLine m_line{[this](int jobId, const std::string& owner, int priority) {
                        return releaseHeld(jobId, owner, priority);
                    },
                    [](const std::string& line) { logCoreLine(line); },
                    [](int jobId, const std::string& owner, const std::string& printer) {
                        return jobStillWaiting(jobId, owner, printer);
                    }};
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<const KeptDestination>> m_destinations;
    // Oldest first.
    std::vector<UString> m_unanswered;
    // Jobs whose cancel was refused, said once each; oldest first.
    std::vector<int> m_cancelRefused;

    // The last walk of the server's jobs: one walk serves every document a restart asks for, the
    // marked jobs of each name handed out once (a name asked again walks again), for at most
    // kLongestWalkUse.
    std::mutex m_walkMutex;
    std::optional<JobWalk> m_walk;
    std::chrono::steady_clock::time_point m_walkTaken;
    // Counts the walks begun and the changes; a walk answers for no name changed after it began.
    std::uint64_t m_walkStep = 0;
    std::uint64_t m_walkBegun = 0;
    int m_walksUnderWay = 0;
    // The names changed since the kept walk began (only while one is kept or under way), and the
    // names it answered for already.
    std::map<std::string, std::uint64_t> m_changedSinceWalk;
    std::set<std::string> m_askedOfWalk;
};

} // namespace pelrano
