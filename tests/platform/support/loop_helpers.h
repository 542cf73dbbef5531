#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/event_loop.h"
#include "support/patience.h"

namespace pelrano::test {

// Steps the loop until `done` answers true; false when `limit` passed first. The limit is only a
// guard against a hang, the common patience by default: a loaded machine is many times slower
// than a quiet one, and a wait ends as soon as `done` holds. Each step waits at most `step` for an
// event of the loop: a short one suits a `done` that polls something the loop does not watch.
bool stepUntil(EventLoop& loop, const std::function<bool()>& done,
               std::chrono::milliseconds limit = kPatience,
               std::chrono::milliseconds step = std::chrono::milliseconds(20));

// Steps the loop without waiting until a step finds nothing to dispatch: every task already
// posted, every socket already ready and every timer already due has then been delivered, and so
// has whatever those deliveries queued in turn. A case checks after it that nothing more came.
// False when the loop never went quiet within `maxSteps` (something re-arms itself for ever).
bool stepUntilIdle(EventLoop& loop, int maxSteps = 10000);

// Steps the loop until a timer of `span`, started now, has ticked, then until idle. Timers fire in
// the order they fall due, so every timer due before it has ticked by then: a periodic timer of a
// shorter period ticked at least once, and a timer that should be stopped had its chance.
bool stepPastTimers(EventLoop& loop, std::chrono::milliseconds span);

// The calling thread's system id.
int currentThreadId();

// Waits until thread `tid` of this process is blocked in a system call that waits for
// descriptors (poll, ppoll, select, epoll_wait...): a loop on that thread then waits for its
// events, so what another thread does next must wake it. False when `limit` passed first.
bool waitUntilBlockedInPoll(int tid, std::chrono::milliseconds limit = kPatience);

// The ids of this process's threads (/proc/self/task), sorted.
std::vector<int> threadIds();

// The threads running now that `before` (a threadIds() answer) did not hold.
std::vector<int> threadsStartedSince(const std::vector<int>& before);

// Waits, without stepping any loop, until none of `threads` runs any more; false when `limit`
// passed first (a hang guard). For work a detached thread does before it ends.
bool waitForThreadsToEnd(const std::vector<int>& threads, std::chrono::milliseconds limit = kPatience);

} // namespace pelrano::test
