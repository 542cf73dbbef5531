#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace pelrano {

// Keeps the time of the latest mouse activity (a move, press, wheel turn or entry) over any
// widget of the program, on a clock the caller gives (milliseconds), by watching the
// application's events while it lives. Main thread; one at a time.
class MouseActivity {
public:
    explicit MouseActivity(std::function<std::int64_t()> clock);
    ~MouseActivity();
    MouseActivity(const MouseActivity&) = delete;
    MouseActivity& operator=(const MouseActivity&) = delete;

    // Whether any activity was seen since it was made.
    bool seen() const { return m_seen; }
    // The time of the latest activity; 0 when none was seen.
    std::int64_t lastMillis() const { return m_last; }
    // Records an activity now (the event watch calls it).
    void note();

private:
    class Watch;
    std::function<std::int64_t()> m_clock;
    std::unique_ptr<Watch> m_watch;
    bool m_seen = false;
    std::int64_t m_last = 0;
};

} // namespace pelrano
