#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace pelrano {

class Endpoint;
class EventLoop;

// Holds the answers of refused printer authorisations until the longest their check could have
// taken has passed since it was asked, however soon the wrong password was known (the user list
// at once, the account service soon or late). So the app cannot tell by the time its answer takes
// how long its check took. (A check the server did not run is answered "Server busy" at once.) The
// wait is kPause, or the longest the check in use may take (the account service's time limit)
// and kPastCheck more, whichever is longer; only a check that runs past its own time limit (one
// that no limit ends) is answered later, when it ends. An accepted one is answered at once. The
// service keeps serving meanwhile: the answers wait on the loop's timer, not in a call.
//
// Main thread only. What it holds is the callers' (each watches the life of its conversation);
// answers still held when it goes are dropped.
class RefusalPause {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Asks for one call of answerDue after `wait` (a later ask replaces an earlier one).
    using Wake = std::function<void(std::chrono::milliseconds wait)>;
    // Longer than the account helper's check of a wrong password takes (about 2 s, PAM's own
    // delay), so that a checked refusal and one refused unrun go out alike.
    static constexpr std::chrono::milliseconds kPause{3000};
    // How long after its time limit the answer of a check may reach the loop: the worker that ran
    // it ends, and the loop picks the answer up.
    static constexpr std::chrono::milliseconds kPastCheck{1000};

    RefusalPause(Clock clock, Wake wake);
    // The monotonic clock and a timer of the loop.
    explicit RefusalPause(EventLoop& loop);
    ~RefusalPause();
    RefusalPause(const RefusalPause&) = delete;
    RefusalPause& operator=(const RefusalPause&) = delete;

    std::chrono::steady_clock::time_point now() const;
    // How long after its request a refusal is answered when the check may take `longestCheck`.
    static std::chrono::milliseconds pauseFor(std::chrono::milliseconds longestCheck);
    // Runs `answer` pauseFor(longestCheck) after `asked`: later from answerDue, or at once when
    // that has passed.
    void answerAfterPause(std::chrono::steady_clock::time_point asked, std::chrono::milliseconds longestCheck,
                          std::function<void()> answer);
    // Runs the answers whose time has come, in the order of their time; asks to be woken for
    // the next.
    void answerDue();
    std::size_t held() const { return m_held.size(); }

private:
    void wakeForNext();

    Clock m_clock;
    Wake m_wake;
    std::unique_ptr<Endpoint> m_endpoint;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_held;
};

} // namespace pelrano
