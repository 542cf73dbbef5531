#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/text/ustring.h"
#include "printing/cups/spooler.h"

namespace pelrano {

// The printers' lines of held jobs: each job is created held, so that the printing system never
// picks it, and released in the order the jobs of its printer were created, once its document
// and the documents of every job before it arrived whole.
//
// A place in a line is kept for a document (its hand-over name) until the document's job is
// released. A job whose document arrived whole is released by the line in its turn, whatever its
// sender does: a release that gets no answer is tried again, and a sender that stops waiting
// leaves it to the line (its document's next try finds it by its name). When its send fails, the
// place stays, empty, and the jobs behind it stay held until the document's next try takes the
// place again (a job of the name joins, or the job of the name is found whole and held), or until
// the document will not try again (forget), or until the place was empty for its longest wait
// (longestEmptyPlace, counted from the document's last failure): the jobs behind are then released
// in order and the log says why. The line looks at its empty places by itself (a thread of its own
// runs while one waits), so a place goes in time whoever waits behind it; the senders behind a
// place still within its wait count that wait as moving (its next try is on its way). A release
// answered "not held" (its owner or an administrator released it) is a release. A refused release
// is the job's end: its place goes and the jobs behind it go on.
//
// The printing system prints the released jobs of a printer by their priority and then by their
// ids, whatever the order of their releases: a document's next try is a job newer than the ones
// behind it, so when it still waits to print as the job behind it is released (the printer busy
// or paused), that job and every one released after it go with a priority below the next try's
// (the line's floor): they print after it, and the line waits for no job. The floor is lifted
// once the printer took every job released with it. Where the printing system does not take a
// job's priority, or the floor reached the lowest one, the older jobs stay held until the printer
// took the newer one (looked at once a second); a look that gets no answer keeps them held, and
// their senders' waits then count as silence. A job that is no longer on the line's printer (moved
// to another) is no job to wait for.
//
// One thread at a time releases a line's jobs, without a lock held across the printing system's
// answer; the others only wait, each looking once a second whether its sender gave up
// (SpoolJob::givenUp). Any thread.
class HeldLine {
public:
    // How a release ended.
    struct ReleaseAnswer {
        // keptPriority: the printing system did not take the job's priority; the job is still held.
        enum class Kind { released, notHeld, refused, noAnswer, keptPriority };
        Kind kind = Kind::released;
        UString reason;
    };
    // Releases the job as its owner (on the calling thread's connection), given the priority first
    // unless it is 0 (the job keeps its own).
    using Release = std::function<ReleaseAnswer(int jobId, const std::string& owner, int priority)>;
    // Writes a line to the log.
    using Log = std::function<void(const std::string& line)>;
    // Where a released job stands (asked on the calling thread's connection): still waiting to
    // print on the printer; taken (printing, ended, no such job, or moved to another printer); or
    // no answer came. With the priority it waits with.
    enum class JobStand { waiting, taken, noAnswer };
    struct JobLook {
        JobStand stand = JobStand::taken;
        int priority = 0;
    };
    using StillWaiting =
        std::function<JobLook(int jobId, const std::string& owner, const std::string& printer)>;

    // The priority a job has when none was given (the printing system's default), and the lowest.
    static constexpr int kDefaultPriority = 50;
    static constexpr int kLowestPriority = 1;
    // How long an empty place holds the jobs behind it after its document's last failure: past the
    // printing system's first pause of a document that could not reach it, and its next try.
    static constexpr std::chrono::milliseconds kLongestEmptyPlace{std::chrono::minutes(2)};
    // How often a job waiting for its release looks whether its sender gave up and whether the
    // jobs before it still move.
    static constexpr std::chrono::milliseconds kTurnLook{1000};
    // How long after a release that got no answer the line tries it again.
    static constexpr std::chrono::milliseconds kReleaseRetry{1000};

    HeldLine(Release release, Log log, StillWaiting stillWaiting,
             std::chrono::milliseconds longestEmptyPlace = kLongestEmptyPlace);
    ~HeldLine();
    HeldLine(const HeldLine&) = delete;
    HeldLine& operator=(const HeldLine&) = delete;

    struct Place;
    // The job, just created held for the printer, takes the place its document's name keeps in
    // the printer's line, or one at its end.
    std::shared_ptr<Place> join(const std::string& printer, int jobId, const std::string& owner,
                                const UString& name, std::shared_ptr<std::atomic<std::uint64_t>> progress);
    // The job's send failed before its release: a named document keeps its place for its next try,
    // a job without a name leaves the line (the jobs behind go on).
    void sendFailed(const std::shared_ptr<Place>& place);

    enum class Outcome { released, refused, noAnswer };
    // The job's document arrived whole: releases the line's jobs in order as far as they have
    // arrived, and waits for this one's release (telling job.onWaitingTurn meanwhile, and counting
    // progress while the jobs before it move). A release that got no answer is tried again by the
    // line (kReleaseRetry) while the sender waits. noAnswer once its sender gave up: the job stays
    // whole and held in its place, released in its turn by the line, and found by its name by the
    // document's next try; refused with the printing system's reason.
    Outcome awaitRelease(const std::shared_ptr<Place>& place, const SpoolJob& job, UString& reason);

    // A job of ours found whole and held for the document of the name (its sender stopped before
    // its turn): released in the turn of the place its name keeps, or at the end of the printer's
    // line. Its end is told by end(name) and the notice.
    void foundHeld(const std::string& printer, int jobId, const std::string& owner, const UString& name);
    // How the release of a job found held for the name stands: sending while it waits for its turn,
    // failed when it was refused or got no answer (told once), done otherwise.
    HandOverEnd end(const UString& name);
    // A job of ours found released and still waiting to print on the printer, with its priority
    // (a restart's walk, its document's job by the id its start recorded): the jobs of the
    // printer's line older than it go behind it, as jobs released after it.
    void foundWaiting(const std::string& printer, int jobId, const std::string& owner, int priority);
    // The document of the name will try again on the printer (its job was left without its
    // document, and cancelled): an empty place at the end of the printer's line waits for that
    // try, unless the line keeps one for the name already.
    void keepPlace(const std::string& printer, const UString& name);
    // Whether a place is kept, empty, for the document's next try in a printer's line.
    bool keepsPlaceFor(const UString& name);
    // Whether such a place is kept for any document.
    bool keepsPlaces();
    // Called, on the thread that released it, once a job found held has been released or failed.
    void setEndNotice(std::function<void()> notice);

    // The document of the name will not try again (it waits in the error state, or left the
    // queue): its empty places go, and the jobs behind them are released in order.
    void forget(const UString& name);
    // Whether the job is in a line.
    bool holds(int jobId);

private:
    struct Line;
    // Releases the front of the printer's line as far as its jobs have arrived, unless another
    // thread does already; drops the empty places that are over (forgotten or too old).
    void releaseFront(const std::string& printer);
    // The mutex is held.
    void tellEnd(Place& place, std::vector<std::function<void()>>& notices);
    // Drops the empty places at the line's front that are over (forgotten or past their wait);
    // true when one went. The mutex is held.
    bool dropOverPlaces(Line& line, const std::string& printer, std::vector<std::string>& logLines);
    // The priority the line's front is released with (0: its own), so that it prints after the
    // jobs released before it that are newer than it and still wait to print; false when it must
    // stay held meanwhile (no priority serves, or a look got no answer). The mutex is held by
    // `lock`; it is let go while asking.
    bool frontPriority(Line& line, std::unique_lock<std::mutex>& lock, std::vector<std::string>& logLines,
                       const std::string& printer, int& priority);
    // The line's floor goes once the printer took every job released with it (looked at here).
    void liftFloor(const std::string& printer);
    // Whether the line needs the watcher's looks: an empty place at its front, a wait for a newer
    // job, or a floor to lift. The mutex is held.
    static bool needsWatch(const Line& line);
    // Starts the watcher unless it runs. The mutex is held.
    void watchLines();
    // The looks at the lines that need them, once a second, until none does.
    void watch();

    Release m_release;
    Log m_log;
    StillWaiting m_stillWaiting;
    std::chrono::milliseconds m_longestEmptyPlace;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Line> m_lines;
    // The ends of jobs found held, by name, not yet asked for.
    std::map<std::string, HandOverEnd> m_ends;
    std::shared_ptr<const std::function<void()>> m_endNotice;
    // The thread of watch(), while m_watching.
    std::thread m_watcher;
    bool m_watching = false;
    bool m_stopping = false;
};

} // namespace pelrano
