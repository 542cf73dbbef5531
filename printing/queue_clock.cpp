/*
 * Serves one shared clock object that forwards to core's time functions.
 */
#include "printing/queue_clock.h"

#include "core/time/date_time.h"

namespace pelrano {

namespace {

class SystemQueueClock : public QueueClock {
public:
    // Without the qualifier this would call itself endlessly.
    std::int64_t nowMillis() const override { return pelrano::nowMillis(); }
    double nowAbsoluteTime() const override { return pelrano::nowAbsoluteTime(); }
};

} // namespace

QueueClock& systemQueueClock()
{
    static SystemQueueClock clock;
    return clock;
}

} // namespace pelrano
