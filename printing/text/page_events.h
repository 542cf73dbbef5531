#pragma once

#include <cstdint>
#include <memory>

namespace pelrano {

class CooperativeWait;
class QueueStep;
class UString;

// The error a job's layout raises once it passes the pages a job holds (kMaxPrintPages).
inline constexpr std::int32_t kErrTooManyPages = 128;
// Raises kErrTooManyPages with the translated "ERR_TOO_MANY_PAGES".
[[noreturn]] void refuseTooManyPages();

// How a job that lays out and prints its pages on the event loop's thread keeps the program
// answering: at most every kServeSeconds, between pages and while its texts are laid out, the
// events waiting are served. Main thread.
class PageEvents {
public:
    static constexpr double kServeSeconds = 0.05;

    // `wait` serves the events (null: the program's own loop); borrowed, it must outlive this.
    explicit PageEvents(CooperativeWait* wait);
    ~PageEvents();

    CooperativeWait& wait() const { return *m_wait; }
    // The events count as served now (a job begins, or a step of a wait served them).
    void restart();
    // When kServeSeconds have passed since the events were last served: tells the queue's step
    // that the job moved on (when `progressed` is given: its job time limit counts from now),
    // serves the events and returns true; else does nothing and returns false.
    bool serveDue(QueueStep* progressed);

private:
    std::unique_ptr<CooperativeWait> m_ownWait;
    CooperativeWait* m_wait = nullptr;
    double m_served = 0;
};

} // namespace pelrano
