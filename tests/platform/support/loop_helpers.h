#pragma once

#include <chrono>
#include <functional>

#include "platform/event_loop.h"

namespace pelrano::test {

// Steps the loop until `done` answers true; false when `limit` passed first. The limit is only a
// guard against a hang, far beyond what any case needs. Each step waits at most `step` for an
// event of the loop: a short one suits a `done` that polls something the loop does not watch.
bool stepUntil(EventLoop& loop, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10),
               std::chrono::milliseconds step = std::chrono::milliseconds(20));

// Steps the loop for about `duration`, to let events that should not come show up.
void stepFor(EventLoop& loop, std::chrono::milliseconds duration);

} // namespace pelrano::test
