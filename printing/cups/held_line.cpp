#include "printing/cups/held_line.h"

#include <algorithm>
#include <vector>

namespace pelrano {

namespace {

UString releaseFailure(const UString& reason)
{
    UString text("Release job: ");
    text += reason;
    return text;
}

} // namespace

struct HeldLine::Place {
    enum class Stage { sending, arrived, releasing, released, refused, empty };
    std::string printer;
    int id = 0;
    // The user the job went as, whom the printing system lets release it.
    std::string owner;
    UString name;
    Stage stage = Stage::sending;
    std::shared_ptr<std::atomic<std::uint64_t>> progress;
    UString reason;
    // A job found whole and held: no sender waits for it, its end is kept for end().
    bool found = false;
    // Its sender stopped waiting: the line releases it in its turn all the same.
    bool abandoned = false;
    // Empty since then; a forgotten empty place goes at the next walk.
    std::chrono::steady_clock::time_point emptySince;
    bool forgotten = false;
    // A release that got no answer is tried again from then on.
    std::chrono::steady_clock::time_point nextTry;
};

struct HeldLine::Line {
    std::deque<std::shared_ptr<Place>> places;
    // A thread releases its front now.
    bool releasing = false;
    // Jobs released from the line (or found released) that an older job still in it could pass:
    // their ids, owners and the priorities they were released with (0: their own).
    struct Released {
        int id = 0;
        std::string owner;
        int priority = 0;
    };
    std::vector<Released> released;
    // The priority the line's jobs are released with now (0: their own), and the jobs released
    // with a priority of the line's, oldest first, until the printer took them.
    int floor = 0;
    std::deque<std::pair<int, std::string>> lowered;
    // The newer job the front is released below (for the log).
    int passing = 0;
    // The printing system did not take a job's priority: the line waits for newer jobs instead.
    bool keepsPriorities = false;
    // The front waits for the printer to take a newer job released before it (logged once for
    // that job); it is looked at again from then on.
    int waitingFor = 0;
    // Whether the last look at it got an answer: only then is the wait the printer's.
    bool lookAnswered = false;
    std::chrono::steady_clock::time_point nextLook;
};

HeldLine::HeldLine(Release release, Log log, StillWaiting stillWaiting,
                   std::chrono::milliseconds longestEmptyPlace)
    : m_release(std::move(release)), m_log(std::move(log)), m_stillWaiting(std::move(stillWaiting)),
      m_longestEmptyPlace(longestEmptyPlace)
{
}

HeldLine::~HeldLine()
{
    std::thread watcher;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
        watcher = std::move(m_watcher);
    }
    if (watcher.joinable())
        watcher.join();
}

std::shared_ptr<HeldLine::Place> HeldLine::join(const std::string& printer, int jobId,
                                                const std::string& owner, const UString& name,
                                                std::shared_ptr<std::atomic<std::uint64_t>> progress)
{
    std::lock_guard lock(m_mutex);
    Line& line = m_lines[printer];
    std::shared_ptr<Place> place;
    if (!name.isEmpty()) {
        const auto kept = std::find_if(line.places.begin(), line.places.end(), [&name](const auto& p) {
            return p->name == name && p->stage == Place::Stage::empty;
        });
        if (kept != line.places.end())
            place = *kept;
    }
    if (!place) {
        place = std::make_shared<Place>();
        place->printer = printer;
        place->name = name;
        line.places.push_back(place);
    }
    place->id = jobId;
    place->owner = owner;
    place->stage = Place::Stage::sending;
    place->progress = std::move(progress);
    place->found = false;
    place->abandoned = false;
    place->forgotten = false;
    return place;
}

void HeldLine::sendFailed(const std::shared_ptr<Place>& place)
{
    {
        std::lock_guard lock(m_mutex);
        if (place->stage != Place::Stage::sending && place->stage != Place::Stage::arrived)
            return;
        if (!place->name.isEmpty()) {
            place->stage = Place::Stage::empty;
            place->emptySince = std::chrono::steady_clock::now();
            m_changed.notify_all();
            watchLines();
            return;
        }
        place->stage = Place::Stage::released;
        const auto line = m_lines.find(place->printer);
        if (line != m_lines.end()) {
            auto& places = line->second.places;
            places.erase(std::remove(places.begin(), places.end(), place), places.end());
        }
        m_changed.notify_all();
    }
    releaseFront(place->printer);
}

HeldLine::Outcome HeldLine::awaitRelease(const std::shared_ptr<Place>& place, const SpoolJob& job,
                                         UString& reason)
{
    {
        std::lock_guard lock(m_mutex);
        place->stage = Place::Stage::arrived;
    }
    releaseFront(place->printer);
    // The progress of the jobs before this one: while they move, this one's wait is no silence.
    const auto ahead = [&] {
        std::uint64_t sum = 0;
        const auto line = m_lines.find(place->printer);
        if (line == m_lines.end())
            return sum;
        for (const auto& before : line->second.places) {
            if (before == place)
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
    const auto waits = [&place] {
        return place->stage == Place::Stage::arrived || place->stage == Place::Stage::releasing;
    };
    std::unique_lock lock(m_mutex);
    if (waits()) {
        lock.unlock();
        waitingTurn.set(true);
        lock.lock();
    }
    std::uint64_t seen = ahead();
    while (waits()) {
        // A sender that gave up leaves its job whole and held in its place: the line releases it
        // in its turn, and the document's next try finds it by its name.
        if (job.givenUp && job.givenUp->load()) {
            place->abandoned = true;
            reason = place->reason;
            return Outcome::noAnswer;
        }
        m_changed.wait_for(lock, kTurnLook);
        const std::uint64_t now = ahead();
        if (now != seen && place->progress)
            place->progress->fetch_add(1);
        seen = now;
        const auto line = m_lines.find(place->printer);
        if (line == m_lines.end() || !place->progress)
            continue;
        // A wait for a newer job to print is the printer's, and a wait for the next try of a
        // document whose send failed is that try's: neither is a silence of the printing system
        // (the line's watcher looks at both).
        const Line& mine = line->second;
        const bool printerWaits = mine.waitingFor != 0 && mine.lookAnswered;
        const bool nextTryComes =
            !mine.places.empty() && mine.places.front() != place &&
            mine.places.front()->stage == Place::Stage::empty && !mine.places.front()->forgotten &&
            std::chrono::steady_clock::now() - mine.places.front()->emptySince <= m_longestEmptyPlace;
        if (printerWaits || nextTryComes)
            place->progress->fetch_add(1);
    }
    reason = place->reason;
    if (place->stage == Place::Stage::released)
        return Outcome::released;
    return place->stage == Place::Stage::refused ? Outcome::refused : Outcome::noAnswer;
}

void HeldLine::foundHeld(const std::string& printer, int jobId, const std::string& owner, const UString& name)
{
    {
        std::lock_guard lock(m_mutex);
        Line& line = m_lines[printer];
        const auto same = std::find_if(line.places.begin(), line.places.end(), [&](const auto& p) {
            return p->id == jobId || (p->name == name && p->stage == Place::Stage::empty);
        });
        std::shared_ptr<Place> place;
        if (same != line.places.end()) {
            place = *same;
            // Its own sender still waits for it: nothing to add. One whose sender gave up is the
            // document's now, which asks for its end.
            if (place->stage != Place::Stage::empty) {
                if (place->abandoned && !place->found) {
                    place->found = true;
                    place->name = name;
                    m_ends.erase(name.text8());
                }
                return;
            }
        } else {
            place = std::make_shared<Place>();
            place->printer = printer;
            line.places.push_back(place);
        }
        place->id = jobId;
        place->owner = owner;
        place->name = name;
        place->stage = Place::Stage::arrived;
        place->found = true;
        place->abandoned = false;
        place->forgotten = false;
        place->progress.reset();
        m_ends.erase(name.text8());
    }
    releaseFront(printer);
}

void HeldLine::foundWaiting(const std::string& printer, int jobId, const std::string& owner, int priority)
{
    std::lock_guard lock(m_mutex);
    Line& line = m_lines[printer];
    if (std::none_of(line.released.begin(), line.released.end(),
                     [jobId](const Line::Released& r) { return r.id == jobId; }))
        line.released.push_back(Line::Released{jobId, owner, priority});
}

void HeldLine::keepPlace(const std::string& printer, const UString& name)
{
    if (name.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    Line& line = m_lines[printer];
    if (std::any_of(line.places.begin(), line.places.end(),
                    [&name](const auto& p) { return p->name == name; }))
        return;
    auto place = std::make_shared<Place>();
    place->printer = printer;
    place->name = name;
    place->stage = Place::Stage::empty;
    place->emptySince = std::chrono::steady_clock::now();
    line.places.push_back(place);
    watchLines();
}

bool HeldLine::keepsPlaceFor(const UString& name)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [printer, line] : m_lines)
        for (const auto& place : line.places)
            if (place->name == name && place->stage == Place::Stage::empty && !place->forgotten)
                return true;
    return false;
}

bool HeldLine::keepsPlaces()
{
    std::lock_guard lock(m_mutex);
    for (const auto& [printer, line] : m_lines)
        for (const auto& place : line.places)
            if (place->stage == Place::Stage::empty && !place->forgotten)
                return true;
    return false;
}

HandOverEnd HeldLine::end(const UString& name)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [printer, line] : m_lines)
        for (const auto& place : line.places)
            if (place->found && place->name == name &&
                (place->stage == Place::Stage::arrived || place->stage == Place::Stage::releasing))
                return HandOverEnd{HandOverEnd::Stage::sending, UString(), false};
    const auto kept = m_ends.find(name.text8());
    if (kept == m_ends.end())
        return HandOverEnd{};
    const HandOverEnd end = kept->second;
    m_ends.erase(kept);
    return end;
}

void HeldLine::setEndNotice(std::function<void()> notice)
{
    std::lock_guard lock(m_mutex);
    m_endNotice = notice ? std::make_shared<const std::function<void()>>(std::move(notice)) : nullptr;
}

void HeldLine::forget(const UString& name)
{
    std::vector<std::string> printers;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [printer, line] : m_lines)
            for (const auto& place : line.places)
                if (place->name == name && place->stage == Place::Stage::empty) {
                    place->forgotten = true;
                    printers.push_back(printer);
                }
    }
    for (const std::string& printer : printers)
        releaseFront(printer);
}

bool HeldLine::frontPriority(Line& line, std::unique_lock<std::mutex>& lock,
                             std::vector<std::string>& logLines, const std::string& printer, int& priority)
{
    const int front = line.places.front()->id;
    priority = line.keepsPriorities ? 0 : line.floor;
    // A released job older than every job left in the line can be passed by none of them.
    const auto oldest = std::min_element(line.places.begin(), line.places.end(),
                                         [](const auto& a, const auto& b) { return a->id < b->id; });
    std::erase_if(line.released, [&](const Line::Released& job) { return job.id < (*oldest)->id; });
    std::vector<Line::Released> newer;
    for (const Line::Released& job : line.released)
        if (job.id > front)
            newer.push_back(job);
    if (newer.empty()) {
        line.waitingFor = 0;
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (line.waitingFor != 0 && now < line.nextLook)
        return false;
    lock.unlock();
    int waiting = 0;
    int lowest = 0;
    bool answered = true;
    std::vector<int> taken;
    for (const Line::Released& job : newer) {
        const JobLook look = m_stillWaiting(job.id, job.owner, printer);
        if (look.stand == JobStand::taken) {
            taken.push_back(job.id);
            continue;
        }
        if (waiting == 0)
            waiting = job.id;
        if (look.stand == JobStand::noAnswer) {
            answered = false;
            break;
        }
        const int its = look.priority > 0  ? look.priority
                        : job.priority > 0 ? job.priority
                                           : kDefaultPriority;
        lowest = lowest == 0 ? its : std::min(lowest, its);
    }
    lock.lock();
    std::erase_if(line.released, [&](const Line::Released& job) {
        return std::find(taken.begin(), taken.end(), job.id) != taken.end();
    });
    if (waiting == 0) {
        line.waitingFor = 0;
        return true;
    }
    // Released with a priority below theirs, the front and the jobs after it print after them:
    // nothing waits.
    if (answered && !line.keepsPriorities && lowest - 1 >= kLowestPriority) {
        const int below = lowest - 1;
        if (line.floor == 0 || below < line.floor)
            line.floor = below;
        priority = line.floor;
        line.passing = waiting;
        line.waitingFor = 0;
        return true;
    }
    line.lookAnswered = answered;
    if (waiting != line.waitingFor)
        logLines.push_back("The held jobs of printer " + printer + " wait for job " +
                           std::to_string(waiting) + ", newer than they are, to start printing");
    line.waitingFor = waiting;
    // The watcher wakes a look's time after the last; its look must not fall short of this.
    line.nextLook = now + kTurnLook / 2;
    watchLines();
    return false;
}

void HeldLine::liftFloor(const std::string& printer)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto found = m_lines.find(printer);
        if (found == m_lines.end() || found->second.lowered.empty())
            return;
        const auto [id, owner] = found->second.lowered.front();
        lock.unlock();
        const JobLook look = m_stillWaiting(id, owner, printer);
        lock.lock();
        if (look.stand != JobStand::taken)
            return;
        const auto again = m_lines.find(printer);
        if (again == m_lines.end())
            return;
        Line& line = again->second;
        if (!line.lowered.empty() && line.lowered.front().first == id)
            line.lowered.pop_front();
        // The printer took every job released with the floor: the jobs after them go with their own
        // priority again.
        if (line.lowered.empty()) {
            line.floor = 0;
            if (line.places.empty() && line.released.empty())
                m_lines.erase(again);
            return;
        }
    }
}

bool HeldLine::needsWatch(const Line& line)
{
    if (line.waitingFor != 0 || !line.lowered.empty())
        return true;
    if (line.places.empty())
        return false;
    const Place& front = *line.places.front();
    return front.stage == Place::Stage::empty ||
           (front.stage == Place::Stage::arrived && front.nextTry != std::chrono::steady_clock::time_point());
}

void HeldLine::watchLines()
{
    if (m_watching || m_stopping)
        return;
    // A thread that ended its watch lets go of the mutex before its end.
    if (m_watcher.joinable())
        m_watcher.join();
    m_watching = true;
    m_watcher = std::thread([this] { watch(); });
}

void HeldLine::watch()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_changed.wait_for(lock, kTurnLook, [this] { return m_stopping; }))
            break;
        std::vector<std::string> watched;
        std::vector<std::string> floors;
        for (const auto& [printer, line] : m_lines) {
            if (needsWatch(line))
                watched.push_back(printer);
            if (!line.lowered.empty())
                floors.push_back(printer);
        }
        if (watched.empty())
            break;
        lock.unlock();
        for (const std::string& printer : watched)
            releaseFront(printer);
        for (const std::string& printer : floors)
            liftFloor(printer);
        lock.lock();
    }
    m_watching = false;
}

bool HeldLine::holds(int jobId)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [printer, line] : m_lines)
        if (std::any_of(line.places.begin(), line.places.end(),
                        [jobId](const auto& p) { return p->id == jobId; }))
            return true;
    return false;
}

void HeldLine::tellEnd(Place& place, std::vector<std::function<void()>>& notices)
{
    if (!place.found)
        return;
    HandOverEnd end;
    if (place.stage == Place::Stage::refused)
        end = HandOverEnd{HandOverEnd::Stage::failed, releaseFailure(place.reason), false};
    m_ends[place.name.text8()] = end;
    if (m_endNotice)
        notices.push_back(*m_endNotice);
}

bool HeldLine::dropOverPlaces(Line& line, const std::string& printer, std::vector<std::string>& logLines)
{
    // An empty place whose document will not try again, or that waited too long for it, holds up
    // no job any more.
    bool dropped = false;
    while (!line.places.empty() && line.places.front()->stage == Place::Stage::empty) {
        const Place& front = *line.places.front();
        const bool over =
            front.forgotten || std::chrono::steady_clock::now() - front.emptySince > m_longestEmptyPlace;
        if (!over)
            break;
        if (line.places.size() > 1)
            logLines.push_back("The held jobs of printer " + printer + " behind document " +
                               front.name.text8() + " are released in order: " +
                               (front.forgotten ? "it does not try again" : "its next try did not come"));
        line.places.pop_front();
        dropped = true;
    }
    return dropped;
}

void HeldLine::releaseFront(const std::string& printer)
{
    std::vector<std::function<void()>> notices;
    std::vector<std::string> logLines;
    {
        std::unique_lock lock(m_mutex);
        const auto found = m_lines.find(printer);
        if (found == m_lines.end() || found->second.releasing)
            return;
        Line& line = found->second;
        line.releasing = true;
        for (;;) {
            if (dropOverPlaces(line, printer, logLines))
                m_changed.notify_all();
            if (line.places.empty() || line.places.front()->stage != Place::Stage::arrived) {
                line.waitingFor = 0;
                break;
            }
            const std::shared_ptr<Place> front = line.places.front();
            if (std::chrono::steady_clock::now() < front->nextTry)
                break;
            int priority = 0;
            if (!frontPriority(line, lock, logLines, printer, priority))
                break;
            front->stage = Place::Stage::releasing;
            lock.unlock();
            const ReleaseAnswer answer = m_release(front->id, front->owner, priority);
            lock.lock();
            front->reason = answer.reason;
            if (answer.kind == ReleaseAnswer::Kind::keptPriority) {
                // Asked again with the job's own priority; the line waits for newer jobs from now on.
                line.keepsPriorities = true;
                line.floor = 0;
                front->stage = Place::Stage::arrived;
                continue;
            }
            if (answer.kind == ReleaseAnswer::Kind::noAnswer) {
                // Whole and held, it keeps its place and is tried again: its sender waits meanwhile.
                front->stage = Place::Stage::arrived;
                front->nextTry = std::chrono::steady_clock::now() + kReleaseRetry;
                watchLines();
                break;
            }
            front->stage =
                answer.kind == ReleaseAnswer::Kind::refused ? Place::Stage::refused : Place::Stage::released;
            if (answer.kind == ReleaseAnswer::Kind::notHeld)
                logLines.push_back("Job " + std::to_string(front->id) + " of printer " + printer +
                                   " was released already");
            line.places.pop_front();
            if (answer.kind != ReleaseAnswer::Kind::refused) {
                if (priority != 0) {
                    // Below every job released before it, it passes none of them: they need no
                    // look for the jobs after it, which go with the floor too.
                    if (std::erase_if(line.released,
                                      [&front](const Line::Released& job) { return job.id > front->id; }) > 0)
                        logLines.push_back("The held jobs of printer " + printer + " go after job " +
                                           std::to_string(line.passing) +
                                           ", newer than they are, with priority " +
                                           std::to_string(priority));
                    line.lowered.emplace_back(front->id, front->owner);
                    watchLines();
                }
                // Kept while an older job in the line could pass it.
                if (std::any_of(line.places.begin(), line.places.end(),
                                [&front](const auto& p) { return p->id < front->id; }))
                    line.released.push_back(Line::Released{front->id, front->owner, priority});
            }
            tellEnd(*front, notices);
            m_changed.notify_all();
        }
        line.releasing = false;
        if (line.places.empty() && line.released.empty() && line.lowered.empty())
            m_lines.erase(found);
        else if (needsWatch(line))
            watchLines();
        m_changed.notify_all();
    }
    for (const std::string& text : logLines)
        m_log(text);
    for (const auto& notice : notices)
        notice();
}

} // namespace pelrano
