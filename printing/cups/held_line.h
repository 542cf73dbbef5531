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
// released: when its send fails, or its release gets no answer, or its sender stops waiting, the
// place stays, empty, and the jobs behind it stay held until the document's next try takes the
// place again (a job of the name joins, or the job of the name is found whole and held), or until
// the document will not try again (forget; a place empty for kLongestEmptyPlace goes too): the
// jobs behind are then released in order and the log says why. A release answered "not held"
// (its owner or an administrator released it) is a release. A refused release is the job's end:
// its place goes and the jobs behind it go on.
//
// The printing system prints the released jobs of a printer by their ids, whatever the order of
// their releases: a document's next try is a job newer than the ones behind it, so while the
// printer is busy (or paused) and that job still waits to print, the jobs behind it with older
// ids stay held; they are released once the printer took it (it prints, or is done), looked at
// once a second by a thread of the line's own while some line waits so. A look that gets no
// answer keeps them held, and their senders' waits then count as silence.
//
// One thread at a time releases a line's jobs, without a lock held across the printing system's
// answer; the others only wait, each looking once a second whether its sender gave up
// (SpoolJob::givenUp). Any thread.
class HeldLine {
public:
    // How a release ended.
    struct ReleaseAnswer {
        enum class Kind { released, notHeld, refused, noAnswer };
        Kind kind = Kind::released;
        UString reason;
    };
    // Releases the job as its owner (on the calling thread's connection).
    using Release = std::function<ReleaseAnswer(int jobId, const std::string& owner)>;
    // Writes a line to the log.
    using Log = std::function<void(const std::string& line)>;
    // Where a released job stands (asked on the calling thread's connection): still waiting to
    // print; taken (printing, ended, or no such job); or no answer came.
    enum class JobLook { waiting, taken, noAnswer };
    using StillWaiting = std::function<JobLook(int jobId, const std::string& owner)>;

    static constexpr std::chrono::minutes kLongestEmptyPlace{20};
    // How often a job waiting for its release looks whether its sender gave up and whether the
    // jobs before it still move.
    static constexpr std::chrono::milliseconds kTurnLook{1000};

    HeldLine(Release release, Log log, StillWaiting stillWaiting);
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
    // progress while the jobs before it move). noAnswer when its release got none or its sender
    // gave up (the job stays whole and held in its place, to be found by its name); refused with
    // the printing system's reason.
    Outcome awaitRelease(const std::shared_ptr<Place>& place, const SpoolJob& job, UString& reason);

    // A job of ours found whole and held for the document of the name (its sender stopped before
    // its turn): released in the turn of the place its name keeps, or at the end of the printer's
    // line. Its end is told by end(name) and the notice.
    void foundHeld(const std::string& printer, int jobId, const std::string& owner, const UString& name);
    // How the release of a job found held for the name stands: sending while it waits for its turn,
    // failed when it was refused or got no answer (told once), done otherwise.
    HandOverEnd end(const UString& name);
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
    // Whether a job released before, newer than the line's front, still waits to print, so that
    // the front would print before it. The mutex is held by `lock`; it is let go while asking.
    bool behindANewerJob(Line& line, std::unique_lock<std::mutex>& lock, std::vector<std::string>& logLines,
                         const std::string& printer);
    // The looks at the lines that wait for a newer job, once a second, until none waits.
    void watch();

    Release m_release;
    Log m_log;
    StillWaiting m_stillWaiting;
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
