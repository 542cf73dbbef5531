#include "platform/support/loop_helpers.h"

namespace pelrano::test {

bool stepUntil(EventLoop& loop, const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds step)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        loop.processStep(step);
    }
    return true;
}

void stepFor(EventLoop& loop, std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
        loop.processStep(std::chrono::milliseconds(10));
}

} // namespace pelrano::test
