#pragma once

#include <cstdint>

#include "core/threads/life_token.h"

namespace pelrano {

class EventLoop;

// The loop's work for the conversations' backlogs, given out in rounds, so that what else comes
// to the loop (an accept and the new conversation's greeting, an app's request, the timers) is
// served between them however many conversations pipeline requests. A pass over frames that
// wait in a conversation's buffer (each at most EnvelopeManager::kFramesPerPass frames and
// kBytesPerPass bytes, one pass pending per conversation) takes a turn; a round gives
// kPassesPerRound turns, and a pass beyond them is posted again by its conversation: it runs in
// a later round, in the order the passes came. A round ends with a task posted to the loop when
// its first turn is taken: the loop serves its other events before the tasks posted after it.
// A read into an empty buffer (an app that waits for each answer, a newcomer) takes no turn.
//
// Shared by a listener and its conversations, which may outlive it. Main thread.
class ServingTurns {
public:
    static constexpr std::int32_t kPassesPerRound = 16;

    explicit ServingTurns(EventLoop& loop) : m_loop(loop) {}
    ServingTurns(const ServingTurns&) = delete;
    ServingTurns& operator=(const ServingTurns&) = delete;

    // Whether a pass may run now (it is counted); false when the round's turns are taken.
    bool takeTurn();
    // The passes the current round has given so far.
    std::int32_t passesThisRound() const { return m_passes; }

private:
    EventLoop& m_loop;
    std::int32_t m_passes = 0;
    LifeToken m_life;
};

} // namespace pelrano
