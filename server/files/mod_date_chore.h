#pragma once

#include <cstdint>
#include <functional>

namespace pelrano {

// Re-applies the modification time of a file just stored in the shared folder, 1 s, 3 s and
// 10 s after it was stored, and then is done: programs that touch a new file after it appears
// (indexers, sync clients) would otherwise leave it with the time of their own visit.
//
// Time comes from the caller of run (absolute time, seconds), so tests step it. Main thread.
class FileManagerModDateChore {
public:
    // Writes the date to the file; a failure is the callee's to swallow.
    using Apply = std::function<void(double date)>;

    FileManagerModDateChore(Apply apply, double date, double startTime)
        : m_apply(std::move(apply)), m_date(date), m_startTime(startTime)
    {
    }

    // One idle pass at `now`: performs every application that is due, in order. True once the
    // last one (at 10 s) has been made: the chore is finished.
    bool run(double now);
    std::int32_t stage() const { return m_stage; }

private:
    Apply m_apply;
    double m_date;
    double m_startTime;
    std::int32_t m_stage = 0;
};

} // namespace pelrano
