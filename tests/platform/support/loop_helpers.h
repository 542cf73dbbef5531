#pragma once

#include <chrono>
#include <functional>

#include "platform/event_loop.h"

namespace pelrano::test {

// Steps the loop until `done` answers true; false when `limit` passed first. The limit is only a
// guard against a hang, far beyond what any case needs.
bool stepUntil(EventLoop& loop, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Steps the loop for about `duration`, to let events that should not come show up.
void stepFor(EventLoop& loop, std::chrono::milliseconds duration);

} // namespace pelrano::test
