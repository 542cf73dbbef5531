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
    // Empty since then; a forgotten empty place goes at the next walk.
    std::chrono::steady_clock::time_point emptySince;
    bool forgotten = false;
};

struct HeldLine::Line {
    std::deque<std::shared_ptr<Place>> places;
    // A thread releases its front now.
    bool releasing = false;
    // Jobs released from the line that an older job still in it could pass: their ids and owners.
    std::vector<std::pair<int, std::string>> released;
    // The front waits for the printer to take a newer job released before it (logged once for
    // that job); it is looked at again from then on.
    int waitingFor = 0;
    // Whether the last look at it got an answer: only then is the wait the printer's.
    bool lookAnswered = false;
    std::chrono::steady_clock::time_point nextLook;
};

HeldLine::HeldLine(Release release, Log log, StillWaiting stillWaiting)
    : m_release(std::move(release)), m_log(std::move(log)), m_stillWaiting(std::move(stillWaiting))
{
}

HeldLine::~HeldLine()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    if (m_watcher.joinable())
        m_watcher.join();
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
        // A sender that gave up leaves its job whole and held in its place: the document's next
        // try finds it by its name.
        if (place->stage == Place::Stage::arrived && job.givenUp && job.givenUp->load()) {
            place->stage = Place::Stage::empty;
            place->emptySince = std::chrono::steady_clock::now();
            break;
        }
        m_changed.wait_for(lock, kTurnLook);
        const std::uint64_t now = ahead();
        if (now != seen && place->progress)
            place->progress->fetch_add(1);
        seen = now;
        // An empty place before it may be over by now. A wait for a newer job to print is the
        // printer's, not a silence of the printing system (the line's watcher looks at it).
        const auto line = m_lines.find(place->printer);
        if (line != m_lines.end() && line->second.waitingFor != 0 && line->second.lookAnswered &&
            place->progress)
            place->progress->fetch_add(1);
        if (line != m_lines.end() && !line->second.places.empty() &&
            line->second.places.front()->stage == Place::Stage::empty) {
            lock.unlock();
            releaseFront(place->printer);
            lock.lock();
        }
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
            // Its own sender still waits for it, or it is being released: nothing to add.
            if (place->stage != Place::Stage::empty)
                return;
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
        place->forgotten = false;
        place->progress.reset();
        m_ends.erase(name.text8());
    }
    releaseFront(printer);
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

bool HeldLine::behindANewerJob(Line& line, std::unique_lock<std::mutex>& lock,
                               std::vector<std::string>& logLines, const std::string& printer)
{
    const int front = line.places.front()->id;
    // A released job older than every job left in the line can be passed by none of them.
    const auto oldest = std::min_element(line.places.begin(), line.places.end(),
                                         [](const auto& a, const auto& b) { return a->id < b->id; });
    std::erase_if(line.released, [&](const auto& job) { return job.first < (*oldest)->id; });
    std::vector<std::pair<int, std::string>> newer;
    for (const auto& job : line.released)
        if (job.first > front)
            newer.push_back(job);
    if (newer.empty()) {
        line.waitingFor = 0;
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (line.waitingFor != 0 && now < line.nextLook)
        return true;
    lock.unlock();
    int waiting = 0;
    bool answered = true;
    for (const auto& [id, owner] : newer) {
        const JobLook look = m_stillWaiting(id, owner);
        if (look == JobLook::taken)
            continue;
        waiting = id;
        answered = look == JobLook::waiting;
        break;
    }
    lock.lock();
    line.lookAnswered = answered;
    std::erase_if(line.released, [&](const auto& job) {
        return job.first > front && (waiting == 0 || job.first < waiting);
    });
    if (waiting != 0 && waiting != line.waitingFor)
        logLines.push_back("The held jobs of printer " + printer + " wait for job " +
                           std::to_string(waiting) + ", newer than they are, to start printing");
    line.waitingFor = waiting;
    // The watcher wakes a look's time after the last; its look must not fall short of this.
    line.nextLook = now + kTurnLook / 2;
    if (waiting != 0 && !m_watching && !m_stopping) {
        // A thread that ended its watch lets go of the mutex before its end.
        if (m_watcher.joinable())
            m_watcher.join();
        m_watching = true;
        m_watcher = std::thread([this] { watch(); });
    }
    return waiting != 0;
}

void HeldLine::watch()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_changed.wait_for(lock, kTurnLook, [this] { return m_stopping; }))
            break;
        std::vector<std::string> waiting;
        for (const auto& [printer, line] : m_lines)
            if (line.waitingFor != 0)
                waiting.push_back(printer);
        if (waiting.empty())
            break;
        lock.unlock();
        for (const std::string& printer : waiting)
            releaseFront(printer);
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
    if (place.stage == Place::Stage::refused) {
        end = HandOverEnd{HandOverEnd::Stage::failed, releaseFailure(place.reason), false};
    } else if (place.stage == Place::Stage::empty) {
        end = HandOverEnd{HandOverEnd::Stage::failed, releaseFailure(place.reason), true};
    }
    m_ends[place.name.text8()] = end;
    if (m_endNotice)
        notices.push_back(*m_endNotice);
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
            // An empty place whose document will not try again, or that waited too long for it,
            // holds up no job any more.
            while (!line.places.empty() && line.places.front()->stage == Place::Stage::empty) {
                const Place& front = *line.places.front();
                const bool over = front.forgotten ||
                                  std::chrono::steady_clock::now() - front.emptySince > kLongestEmptyPlace;
                if (!over)
                    break;
                if (line.places.size() > 1)
                    logLines.push_back(
                        "The held jobs of printer " + printer + " behind document " + front.name.text8() +
                        " are released in order: " +
                        (front.forgotten ? "it does not try again" : "its next try did not come"));
                line.places.pop_front();
            }
            if (line.places.empty() || line.places.front()->stage != Place::Stage::arrived) {
                line.waitingFor = 0;
                break;
            }
            if (behindANewerJob(line, lock, logLines, printer))
                break;
            const std::shared_ptr<Place> front = line.places.front();
            front->stage = Place::Stage::releasing;
            lock.unlock();
            const ReleaseAnswer answer = m_release(front->id, front->owner);
            lock.lock();
            front->reason = answer.reason;
            if (answer.kind == ReleaseAnswer::Kind::noAnswer) {
                // Whole and held, it keeps its place: the document asks for it by its name.
                front->stage = Place::Stage::empty;
                front->emptySince = std::chrono::steady_clock::now();
                tellEnd(*front, notices);
                break;
            }
            front->stage =
                answer.kind == ReleaseAnswer::Kind::refused ? Place::Stage::refused : Place::Stage::released;
            if (answer.kind == ReleaseAnswer::Kind::notHeld)
                logLines.push_back("Job " + std::to_string(front->id) + " of printer " + printer +
                                   " was released already");
            line.places.pop_front();
            // Kept while an older job in the line could pass it.
            if (answer.kind != ReleaseAnswer::Kind::refused &&
                std::any_of(line.places.begin(), line.places.end(),
                            [&front](const auto& p) { return p->id < front->id; }))
                line.released.emplace_back(front->id, front->owner);
            tellEnd(*front, notices);
            m_changed.notify_all();
        }
        line.releasing = false;
        if (line.places.empty())
            m_lines.erase(found);
        m_changed.notify_all();
    }
    for (const std::string& text : logLines)
        m_log(text);
    for (const auto& notice : notices)
        notice();
}

} // namespace pelrano
