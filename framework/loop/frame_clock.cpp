/*
 * Routes time reads and loop steps through one replaceable pointer, which starts at the real clock
 * and returns to it when null is installed; the pointer owns nothing.
 */
#include "framework/loop/frame_clock.h"

#include "platform/event_loop.h"

namespace pelrano {
namespace {

class RealClock : public FrameClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    bool step(EventLoop& loop, std::chrono::milliseconds timeout) override
    {
        return loop.processStep(timeout);
    }
};

RealClock g_realClock;
FrameClock* g_clock = &g_realClock;

} // namespace

FrameClock& frameClock()
{
    return *g_clock;
}

void setFrameClock(FrameClock* clock)
{
    g_clock = clock != nullptr ? clock : &g_realClock;
}

} // namespace pelrano
